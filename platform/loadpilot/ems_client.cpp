/*
 * Builds one JSON request per call, each tagged with a cmd_id, and sends it through the inherited
 * Exchange on the port chosen at construction. Exchange records the reply's status and error code
 * in the action report. StartSession and GetEMSStatus return that status when the exchange did not
 * succeed. When it did succeed, they also check the one field they need and replace the report
 * with the bad-reply status if that field is missing or of the wrong type. UpdateSession and
 * StopSession return Exchange's status directly and leave the reply body unread.
 */
#include "loadpilot/ems_client.h"

#include <cerrno>
#include <cstdlib>

namespace {

// These are the cmd_id numbers placed in each request's "cmd_id" field.
enum Command { kStartSession = 1, kStopSession = 2, kUpdateSession = 3, kGetEmsStatus = 4 };

// The service's port: GRIDWARDEN_PORT when it names a port, else 4300.
int servicePort()
{
    const char* text = std::getenv("GRIDWARDEN_PORT");
    if (!text || !*text)
        return EMSClient::kPortParDefaut;
    // errno is cleared so that only strtol's own range error is seen. For example, "43a" fails on
    // *end, "0" and "70000" fail the range check, and each of them gives kPortParDefaut.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (errno != 0 || *end != '\0' || value <= 0 || value > 65535)
               ? EMSClient::kPortParDefaut
               : static_cast<int>(value);
}

Json::Value command(int id)
{
    Json::Value request(Json::objectValue);
    request["cmd_id"] = id;
    return request;
}

}  // namespace

// The port is read once per client. A later change to GRIDWARDEN_PORT is not seen by an existing
// client.
EMSClient::EMSClient() : port_(servicePort()) {}

int EMSClient::StartSession(const std::string& emsAddress, std::string& sessionRef,
                            const EVSESessionConf& configuration)
{
    Json::Value request = command(kStartSession);
    request["ipAddr"] = configuration.ipAddr;
    request["port"] = configuration.port;
    request["charge_mode"] = configuration.charge_mode;
    request["phase_id"] = configuration.phase_id;
    request["max_current"] = configuration.max_current;
    request["min_current"] = configuration.min_current;
    request["min_charging_time"] = configuration.min_charging_time;
    request["user_parking_time"] = configuration.user_parking_time;
    Json::Value reply;
    if (Exchange(emsAddress, port_, request, reply) != kStatusDone)
        return GetActionReport().status;
    const Json::Value& answer = reply;
    // A reply of status done without a string session_ref is turned into kStatusBadReply, and
    // sessionRef is left unchanged.
    if (!answer["session_ref"].isString()) {
        SetActionReport(kStatusBadReply, 0);
        return kStatusBadReply;
    }
    sessionRef = answer["session_ref"].asString();
    return kStatusDone;
}

int EMSClient::UpdateSession(const std::string& emsAddress, const std::string& sessionRef,
                             const EVData& data)
{
    Json::Value request = command(kUpdateSession);
    request["session_ref"] = sessionRef;
    request["ev_voltage"] = data.ev_voltage;
    request["ev_current"] = data.ev_current;
    request["phase_id"] = data.phase_id;
    Json::Value reply;
    return Exchange(emsAddress, port_, request, reply);
}

int EMSClient::StopSession(const std::string& emsAddress, const std::string& sessionRef)
{
    Json::Value request = command(kStopSession);
    request["session_ref"] = sessionRef;
    Json::Value reply;
    return Exchange(emsAddress, port_, request, reply);
}

int EMSClient::GetEMSStatus(EMSStatus& status, const std::string& address)
{
    Json::Value reply;
    if (Exchange(address, port_, command(kGetEmsStatus), reply) != kStatusDone)
        return GetActionReport().status;
    const Json::Value& answer = reply;
    // An "enabled" field that is missing or not a bool gives kStatusBadReply, and status is left
    // untouched.
    if (!answer["enabled"].isBool()) {
        SetActionReport(kStatusBadReply, 0);
        return kStatusBadReply;
    }
    status.enabled = answer["enabled"].asBool();
    return kStatusDone;
}
