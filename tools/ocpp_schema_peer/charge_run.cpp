// Runs a charge point's host program against the strict central system over wss and judges the
// charge from the central system's side.
//   ocppj_charge_run PROGRAM
// Makes a test authority, has the station trust it (STATION_ROOT/etc/ssl/certs/), starts the
// central system with a certificate for localhost, runs PROGRAM with the central system's wss URL
// and the identity CP1, starts a charge remotely once the charge point is available and resets it
// once meter values come. Prints "charge over wss: ok" and ends with 0 when the program ended
// with 0, every call of the charge came and was checked, and no payload failed strict validation.
#include "central_system.h"
#include "test_authority.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

int Fail(const std::string& what)
{
    std::fprintf(stderr, "charge over wss: %s\n", what.c_str());
    return 1;
}

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    return value;
}

bool Called(const Json::Value& event, const char* method)
{
    return event["event"] == "call" && event["method"] == method;
}

// Has the central system call CP1 and waits for the charge point's "Accepted".
bool CallAccepted(CentralSystem& cs, const char* method, const Json::Value& params)
{
    Json::Value command;
    command["cmd"] = "call";
    command["identity"] = "CP1";
    command["method"] = method;
    command["params"] = params;
    command["tag"] = method;
    cs.command(command);
    const Json::Value answer = cs.waitFor([&](const Json::Value& e) { return e["tag"] == method; }, 30s);
    return answer["event"] == "result" && answer["result"]["status"] == "Accepted";
}

}  // namespace

int main(int argc, char** argv)
{
    const char* root = std::getenv("STATION_ROOT");
    if (argc != 2 || !root)
        return Fail("usage: STATION_ROOT=... ocppj_charge_run PROGRAM");
    TestAuthority authority;
    if (!authority.ok())
        return Fail("cannot make the test authority");
    const std::filesystem::path trusted = std::filesystem::path(root) / "etc/ssl/certs/ca-certificates.crt";
    std::filesystem::create_directories(trusted.parent_path());
    std::filesystem::copy_file(authority.ca(), trusted, std::filesystem::copy_options::overwrite_existing);

    CentralSystem cs({"--tls", authority.cert("localhost"), authority.key("localhost")});
    if (!cs.port())
        return Fail("the central system did not start");
    std::string program = argv[1];
    std::string url = cs.url("wss", "localhost");
    std::string identity = "CP1";
    char* words[] = {program.data(), url.data(), identity.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, words[0], nullptr, nullptr, words, environ) != 0)
        return Fail("cannot start " + program);

    std::string fault;
    if (!cs.waitFor([](const Json::Value& e) { return Called(e, "StatusNotification"); }, 30s))
        fault = "the charge point did not register";
    else if (!CallAccepted(cs, "RemoteStartTransaction", Parse(R"({"connectorId":1,"idTag":"BADGE01"})")))
        fault = "the remote start was not accepted";
    else if (!cs.waitFor([](const Json::Value& e) { return Called(e, "MeterValues"); }, 30s))
        fault = "no meter values came";
    else if (!CallAccepted(cs, "Reset", Parse(R"({"type":"Soft"})")))
        fault = "the reset was not accepted";

    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!fault.empty())
        return Fail(fault);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail("the host program failed");
    for (const char* method : {"BootNotification", "Authorize", "StartTransaction", "MeterValues", "StopTransaction"}) {
        if (!cs.waitFor([&](const Json::Value& e) { return Called(e, method); }, 0ms))
            return Fail(std::string("no ") + method + " came");
    }
    for (const Json::Value& failure : cs.eventsOf("strictValidationFailure"))
        std::fprintf(stderr, "strictValidationFailure: %s %s\n", failure["method"].asCString(),
                     failure["error"].asCString());
    if (!cs.eventsOf("strictValidationFailure").empty())
        return Fail("payloads failed strict validation");
    if (cs.eventsOf("connected").size() != 1)
        return Fail("the charge did not run over one socket");
    std::puts("charge over wss: ok");
    return 0;
}
