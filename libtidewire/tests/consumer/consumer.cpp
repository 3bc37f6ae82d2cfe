// Uses the installed library through its exported interface, in the order a host follows:
// manager, handlers, Init, actions with callbacks, Close, destroyer. Exit status 0 when every
// step answered as the library promises.
#include "OcppManager.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "tidewire consumer: %s\n", what);
    return 1;
}

int onReset(void*, OcppAction* action)
{
    action->GetJsonResponseParameters()["status"] = "Accepted";
    return 0;
}

int onAnswer(void* user, OcppAction*)
{
    ++*static_cast<int*>(user);
    return 0;
}

}  // namespace

int main()
{
    OcppManager* manager = GetOcppManagerInstance(OCPP20_JSON);
    if (!manager || GetOcppManagerInstance(OCPP16_SOAP) != manager || manager->GetProtocol() != OCPP20_JSON)
        return fail("the process-wide manager is not the first one created");

    OcppManager::t_InCallbackParameters reset{onReset, nullptr};
    manager->SetCallbackParameters("Reset", &reset);
    manager->SetSoapServerListenPort(8080);
    manager->DisplayLwsVersion();
    if (manager->Init() != 1)
        return fail("Init did not start the manager");

    // A URL the OCPP-J transport cannot use: the action is refused and stays the caller's.
    std::unique_ptr<OcppAction> action(manager->CreateAction("BootNotification", "CP1", "http://127.0.0.1:1/ocpp"));
    if (!action || action->GetType() != "BootNotification" || action->GetErrorType() != OCPP_ERROR_NONE)
        return fail("CreateAction gave no usable action");
    action->GetJsonRequestParameters()["reason"] = "PowerUp";
    int answers = 0;
    OcppAction::t_OutCallbackParameters answered{onAnswer, &answers};
    action->SetOutSuccessCallback(&answered);
    action->CreateUniqueId();
    if (action->GetUniqueId().size() != 36 || GenerateUniqueId() == action->GetUniqueId())
        return fail("unique ids are not fresh 36-character ids");
    if (action->CallOutSuccessCallback() != 1 || answers != 1 || action->CallOutErrorCallback() != 0)
        return fail("the result callbacks did not answer as promised");
    action->GetActionTimeout().SetTimeout(20);
    if (action->GetActionTimeout().IsReached())
        return fail("a 20 s deadline is already reached");
    if (manager->SendAction(action.get()) != -1)
        return fail("an action with an http URL was accepted");

    manager->Close();
    DestroyOcppManagerInstance();
    DestroyOcppManagerInstance();
    if (OcppManager::m_pOcppManager)
        return fail("the destroyer left a manager");
    std::puts("tidewire consumer: ok");
    return 0;
}
