// Runs a charge point's host program against the npm soap peers of the published service
// descriptions, over http then over https, and judges each charge from the central system's side.
//   tidewire_soap_charge_run PROGRAM
// For each scheme: starts the soap central system (for https with a certificate for localhost
// from a test authority that the station trusts, STATION_ROOT/etc/ssl/certs/), runs PROGRAM with
// the central system's URL, the identity CP1 and a free port for the host's server; once the
// charge point is available, the soap client of the charge point's description calls
// RemoteStartTransaction on that port, and Reset once meter values came. Prints "charge over
// <scheme>: ok" for each and ends with 0 when the program ended with 0 both times and every
// request of the charge reached the central system.
#include "central_system.h"
#include "port_libre.h"
#include "test_authority.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

std::string Wsdl(const std::string& service)
{
    return std::string(TIDEWIRE_WSDL_DIR) + "/OCPP_" + service + "Service_1.6.wsdl";
}

bool Requested(const Json::Value& event, const char* action)
{
    return event["event"] == "request" && event["action"] == action && event["identity"] == "CP1";
}

// Has the soap client of the charge point's description call the host's server on `port`; true
// when the host answered "Accepted".
bool CallAccepted(int port, const std::string& call)
{
    const std::string output = CentralSystem::RunScript(
        {SOAP_PEER_SCRIPT, "call", "--wsdl", Wsdl("ChargePoint"), "--url", "http://127.0.0.1:" + std::to_string(port) + "/",
         "--identity", "CP1", "--calls", "[" + call + "]"});
    Json::Value answer;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    return reader->parse(output.data(), output.data() + output.size(), &answer, nullptr) &&
           answer["result"]["status"] == "Accepted";
}

// One charge of PROGRAM over `scheme`; empty when it went as it should, else what went wrong.
std::string Charge(const std::string& program, const std::string& scheme, const TestAuthority& authority)
{
    std::vector<std::string> options{"central", "--wsdl", Wsdl("CentralSystem")};
    if (scheme == "https")
        options.insert(options.end(), {"--cert", authority.cert("localhost"), "--key", authority.key("localhost")});
    CentralSystem cs(options, SOAP_PEER_SCRIPT);
    if (!cs.port())
        return "the central system did not start";
    const int port = portLibre();
    std::string path = program;
    std::string url = scheme + "://localhost:" + std::to_string(cs.port()) + "/ocpp";
    std::string identity = "CP1";
    std::string listen = std::to_string(port);
    char* words[] = {path.data(), url.data(), identity.data(), listen.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, words[0], nullptr, nullptr, words, environ) != 0)
        return "cannot start " + program;

    std::string fault;
    if (!cs.waitFor([](const Json::Value& e) { return Requested(e, "StatusNotification"); }, 120s))
        fault = "the charge point did not register";
    else if (!CallAccepted(port, R"(["RemoteStartTransaction", {"connectorId": 1, "idTag": "BADGE01"}])"))
        fault = "the remote start was not accepted";
    else if (!cs.waitFor([](const Json::Value& e) { return Requested(e, "MeterValues"); }, 120s))
        fault = "no meter values came";
    else if (!CallAccepted(port, R"(["Reset", {"type": "Soft"}])"))
        fault = "the reset was not accepted";

    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!fault.empty())
        return fault;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the host program failed";
    // The last request is answered once the peer printed it.
    if (!cs.waitFor([](const Json::Value& e) { return Requested(e, "StopTransaction"); }, 60s))
        return "no StopTransaction came";
    for (const char* action : {"BootNotification", "Authorize", "StartTransaction", "MeterValues"}) {
        if (!cs.waitFor([&](const Json::Value& e) { return Requested(e, action); }, 0ms))
            return std::string("no ") + action + " came";
    }
    if (!cs.eventsOf("unreadable").empty())
        return "the central system printed what it could not read";
    return std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("STATION_ROOT");
    if (argc != 2 || !root) {
        std::fprintf(stderr, "usage: STATION_ROOT=... tidewire_soap_charge_run PROGRAM\n");
        return 1;
    }
    TestAuthority authority;
    if (!authority.ok()) {
        std::fprintf(stderr, "cannot make the test authority\n");
        return 1;
    }
    const std::filesystem::path trusted = std::filesystem::path(root) / "etc/ssl/certs/ca-certificates.crt";
    std::filesystem::create_directories(trusted.parent_path());
    std::filesystem::copy_file(authority.ca(), trusted, std::filesystem::copy_options::overwrite_existing);

    for (const char* scheme : {"http", "https"}) {
        const std::string fault = Charge(argv[1], scheme, authority);
        if (!fault.empty()) {
            std::fprintf(stderr, "charge over %s: %s\n", scheme, fault.c_str());
            return 1;
        }
        std::printf("charge over %s: ok\n", scheme);
        std::fflush(stdout);
    }
    return 0;
}
