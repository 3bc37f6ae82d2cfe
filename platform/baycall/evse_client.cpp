/*
 * Sends the two set-point server requests as JSON objects tagged with a cmd_id, each through one
 * Exchange call, and builds clones for other threads. GetSessionsStatus passes the exchange's
 * outcome through when it fails, and otherwise accepts the reply only if all ten integer members
 * read. SetMaxSetpoints returns the exchange result as it is and ignores the reply.
 */
#include "baycall/evse_client.h"

namespace {

enum Command { kSetpoints = 1, kSessionStatus = 2 };

// Reads an integer member of the reply; false when absent or not a 32-bit integer.
bool readInt(const Json::Value& reply, const char* name, int& value)
{
    const Json::Value& member = reply[name];
    // A const lookup of an absent member gives null, so this one test catches both an absent
    // member and one of the wrong type.
    if (!member.isInt())
        return false;
    value = member.asInt();
    return true;
}

}  // namespace

int EVSEClient::GetSessionsStatus(EVSESessionStatus& status, const std::string& sessionRef,
                                  int port, const std::string& address)
{
    Json::Value request(Json::objectValue);
    request["cmd_id"] = kSessionStatus;
    request["session_ref"] = sessionRef;
    Json::Value reply;
    // When the exchange fails, the caller gets the status from the action report.
    if (Exchange(address, port, request, reply) != kStatusDone)
        return GetActionReport().status;
    const Json::Value& answer = reply;
    // The reply is read into a local record so that status changes only if every member reads. For
    // example, a reply without ev_current leaves status as it was and returns kStatusBadReply.
    EVSESessionStatus read;
    if (!readInt(answer, "charge_mode", read.charge_mode) ||
        !readInt(answer, "phase_id", read.phase_id) ||
        !readInt(answer, "max_current", read.max_current) ||
        !readInt(answer, "min_current", read.min_current) ||
        !readInt(answer, "min_charging_time", read.min_charging_time) ||
        !readInt(answer, "user_parking_time", read.user_parking_time) ||
        !readInt(answer, "max_current_setpoint", read.max_current_setpoint) ||
        !readInt(answer, "max_power_setpoint", read.max_power_setpoint) ||
        !readInt(answer, "ev_voltage", read.ev_voltage) ||
        !readInt(answer, "ev_current", read.ev_current)) {
        SetActionReport(kStatusBadReply, 0);
        return kStatusBadReply;
    }
    status = read;
    return kStatusDone;
}

int EVSEClient::SetMaxSetpoints(EVSEMaxSetpoints& setpoints, const std::string& sessionRef,
                                int port, const std::string& address)
{
    Json::Value request(Json::objectValue);
    request["cmd_id"] = kSetpoints;
    request["max_current"] = setpoints.max_current;
    request["max_power"] = setpoints.max_power;
    request["session_ref"] = sessionRef;
    Json::Value reply;
    return Exchange(address, port, request, reply);
}

std::unique_ptr<EVSEClient> EVSEClient::Clone() const
{
    auto copy = std::make_unique<EVSEClient>(*this);
    // The clone keeps the settings but starts with a cleared report, so an error left on this
    // client does not show through the clone.
    copy->SetActionReport(0, 0);
    return copy;
}
