// A charge point's host program on the installed library: registers with its central system,
// plays a charge started remotely and stopped by a reset, and answers the central system's
// RemoteStartTransaction and Reset.
//   tidewire_charge_host URL IDENTITY [PORT]
// A ws:// or wss:// URL speaks OCPP-J 1.6 over the one socket; an http:// or https:// URL speaks
// OCPP 1.6 over SOAP, the central system calling the host's server on PORT.
// Exit status 0 when every request was answered and both calls of the central system came.
#include "OcppManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// What the worker reports to the host's thread.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool succeeded = false;
    Json::Value response;
    std::string remoteIdTag;  // set by RemoteStartTransaction
    bool reset = false;       // set by Reset

    // The bound is for a peer that hangs: a loaded machine may take long to answer.
    template <typename Ready>
    bool Wait(Ready ready)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 120s, ready);
    }
};

int Answered(Shared& shared, OcppAction& action, bool succeeded)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.answered = true;
    shared.succeeded = succeeded;
    shared.response = action.GetJsonResponseParameters();
    shared.changed.notify_all();
    return 0;
}

int OnSuccess(void* user, OcppAction* action)
{
    return Answered(*static_cast<Shared*>(user), *action, true);
}

int OnError(void* user, OcppAction* action)
{
    std::fprintf(stderr, "charge host: %s failed (%d)\n", action->GetType().c_str(), action->GetErrorType());
    return Answered(*static_cast<Shared*>(user), *action, false);
}

int OnRemoteStart(void* user, OcppAction* action)
{
    auto& shared = *static_cast<Shared*>(user);
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.remoteIdTag = action->GetJsonRequestParameters()["idTag"].asString();
    action->GetJsonResponseParameters()["status"] = "Accepted";
    shared.changed.notify_all();
    return 0;
}

int OnReset(void* user, OcppAction* action)
{
    auto& shared = *static_cast<Shared*>(user);
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.reset = true;
    action->GetJsonResponseParameters()["status"] = "Accepted";
    shared.changed.notify_all();
    return 0;
}

// Sends one request and waits for its outcome; the response, or null when it failed.
Json::Value Request(OcppManager& manager, Shared& shared, const std::string& type, const Json::Value& parameters,
                    const std::string& identity, const std::string& url)
{
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.answered = false;
    }
    OcppAction* action = manager.CreateAction(type, identity, url);
    action->GetJsonRequestParameters() = parameters;
    OcppAction::t_OutCallbackParameters success{OnSuccess, &shared};
    OcppAction::t_OutCallbackParameters error{OnError, &shared};
    action->SetOutSuccessCallback(&success);
    action->SetOutErrorCallback(&error);
    if (manager.SendAction(action) != 1) {
        delete action;
        return Json::Value();
    }
    shared.Wait([&] { return shared.answered; });
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.answered && shared.succeeded ? shared.response : Json::Value();
}

Json::Value Status(const char* status)
{
    Json::Value parameters;
    parameters["connectorId"] = 1;
    parameters["errorCode"] = "NoError";
    parameters["status"] = status;
    return parameters;
}

Json::UInt64 Now()
{
    return static_cast<Json::UInt64>(std::time(nullptr));
}

int Fail(const char* what)
{
    std::fprintf(stderr, "charge host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return Fail("usage: tidewire_charge_host URL IDENTITY [PORT]");
    const std::string url = argv[1];
    const std::string identity = argv[2];
    const bool soap = url.rfind("http", 0) == 0;
    if (soap != (argc == 4))
        return Fail("a SOAP central system needs the host's PORT, and only it");
    Shared shared;
    OcppManager* manager = GetOcppManagerInstance(soap ? OCPP16_SOAP : OCPP16_JSON);
    if (soap)
        manager->SetSoapServerListenPort(std::atoi(argv[3]));
    OcppManager::t_InCallbackParameters remoteStart{OnRemoteStart, &shared};
    OcppManager::t_InCallbackParameters reset{OnReset, &shared};
    manager->SetCallbackParameters("RemoteStartTransaction", &remoteStart);
    manager->SetCallbackParameters("Reset", &reset);
    if (manager->Init() != 1)
        return Fail("the manager did not start");
    auto request = [&](const std::string& type, const Json::Value& parameters) {
        return Request(*manager, shared, type, parameters, identity, url);
    };

    Json::Value boot;
    boot["chargePointVendor"] = "Tidewire";
    boot["chargePointModel"] = "Host";
    if (request("BootNotification", boot)["status"] != "Accepted")
        return Fail("not registered");
    if (request("StatusNotification", Status("Available")).isNull())
        return Fail("no status");

    if (!shared.Wait([&] { return !shared.remoteIdTag.empty(); }))
        return Fail("no remote start");
    Json::Value authorize;
    authorize["idTag"] = shared.remoteIdTag;
    if (request("Authorize", authorize)["idTagInfo"]["status"] != "Accepted")
        return Fail("not authorised");
    if (request("StatusNotification", Status("Preparing")).isNull())
        return Fail("no status");
    Json::Value start;
    start["connectorId"] = 1;
    start["idTag"] = shared.remoteIdTag;
    start["meterStart"] = 1000;
    start["timestamp"] = Now();
    const Json::Value started = request("StartTransaction", start);
    if (!started.isMember("transactionId"))
        return Fail("no transaction");
    const int transaction = started["transactionId"].asInt();
    if (request("StatusNotification", Status("Charging")).isNull())
        return Fail("no status");
    for (int energy : {1500, 2250}) {
        Json::Value meter;
        meter["connectorId"] = 1;
        meter["transactionId"] = transaction;
        Json::Value& value = meter["meterValue"][0];
        value["timestamp"] = Now();
        value["sampledValue"][0]["value"] = std::to_string(energy);
        value["sampledValue"][0]["measurand"] = "Energy.Active.Import.Register";
        value["sampledValue"][0]["unit"] = "Wh";
        value["sampledValue"][1]["value"] = "16.5";
        value["sampledValue"][1]["measurand"] = "Current.Import";
        value["sampledValue"][1]["unit"] = "A";
        if (request("MeterValues", meter).isNull())
            return Fail("meter values not taken");
    }

    if (!shared.Wait([&] { return shared.reset; }))
        return Fail("no reset");
    Json::Value stop;
    stop["transactionId"] = transaction;
    stop["meterStop"] = 2250;
    stop["timestamp"] = Now();
    stop["reason"] = "SoftReset";
    if (request("StopTransaction", stop).isNull())
        return Fail("transaction not stopped");
    if (request("StatusNotification", Status("Available")).isNull())
        return Fail("no status");

    manager->Close();
    DestroyOcppManagerInstance();
    std::puts("charge host: ok");
    return 0;
}
