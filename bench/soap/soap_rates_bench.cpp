// OCPP 1.6 over SOAP on loopback, one exchange at a time each way:
// - the host's Heartbeats per second to a central system of the npm soap package (soap_peer.js);
// - the Resets per second that the library's server serves to the soap client of the charge
//   point's description (soap_peer.js call --count).
// Each must reach 200/s: no exchange may wait for the worker's 250 ms timer. The peers skip their
// schema check, which would measure the validator instead of the library. The library's log
// lines go to /dev/null while it runs; the figures go to standard output.
#include "OcppSoapManager.h"
#include "central_system.h"
#include "tidewire_bench.h"
#include "limite.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace std::chrono;

constexpr double kSeconds = 5.0;
constexpr int kServed = 2000;
constexpr double kLeast = 200.0;

std::string Wsdl(const std::string& service)
{
    return std::string(TIDEWIRE_WSDL_DIR) + "/OCPP_" + service + "Service_1.6.wsdl";
}

// The host's requests per second, one at a time.
double ChargerRate(OcppManager& manager)
{
    CentralSystem cs({"central", "--wsdl", Wsdl("CentralSystem"), "--validate", "off"}, SOAP_PEER_SCRIPT);
    Caller caller(manager, "http://127.0.0.1:" + std::to_string(cs.port()) + "/ocpp", "BENCH");
    long requests = 0;
    const auto start = steady_clock::now();
    const auto end = start + duration_cast<steady_clock::duration>(duration<double>(kSeconds));
    while (steady_clock::now() < end) {
        if (!caller.Call("Heartbeat", Json::Value(Json::objectValue)))
            throw std::runtime_error("a Heartbeat failed");
        ++requests;
    }
    return static_cast<double>(requests) / duration<double>(steady_clock::now() - start).count();
}

int AcceptReset(void*, OcppAction* action)
{
    action->GetJsonResponseParameters()["status"] = "Accepted";
    return 1;
}

// The central system's requests per second that the server serves, one at a time.
double ServedRate(OcppSoapManager& manager)
{
    const std::string output = CentralSystem::RunScript(
        {SOAP_PEER_SCRIPT, "call", "--wsdl", Wsdl("ChargePoint"), "--url",
         "http://127.0.0.1:" + std::to_string(manager.GetListenPort()) + "/", "--identity", "BENCH", "--calls",
         R"([["Reset", {"type": "Soft"}]])", "--count", std::to_string(kServed), "--validate", "off"});
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("rate ", 0) == 0)
            return std::atof(line.c_str() + 5);
    }
    throw std::runtime_error("the soap client failed: " + output);
}

}  // namespace

int main()
{
    std::FILE* figures = QuietLibrary();

    auto* manager = dynamic_cast<OcppSoapManager*>(GetOcppManagerInstance(OCPP16_SOAP));
    OcppManager::t_InCallbackParameters reset{AcceptReset, nullptr};
    manager->SetCallbackParameters("Reset", &reset);
    manager->SetSoapServerListenPort(0);
    if (manager->Init() != 1) {
        std::fprintf(figures, "the manager did not start\n");
        return 1;
    }
    const double charger = ChargerRate(*manager);
    const double served = ServedRate(*manager);
    DestroyOcppManagerInstance();

    const bool chargerEnough =
        juger("SOAP host requests to an npm soap central system", charger, false, kLeast, "/s");
    const bool servedEnough =
        juger("SOAP requests served to an npm soap client", served, false, kLeast, "/s");
    const bool enough = chargerEnough && servedEnough;
    std::fprintf(figures, "OCPP 1.6 over SOAP, loopback, one exchange at a time\n");
    std::fprintf(figures, "  host's Heartbeats to the soap central system: %8.0f/s over %.0f s (at least %.0f)\n",
                 charger, kSeconds, kLeast);
    std::fprintf(figures, "  Resets served to the soap client:             %8.0f/s over %d calls (at least %.0f)\n",
                 served, kServed, kLeast);
    std::fprintf(figures, "%s\n", enough ? "rates: at least 200/s each way" : "rates: BELOW 200/s");
    std::fclose(figures);
    return enough ? 0 : 1;
}
