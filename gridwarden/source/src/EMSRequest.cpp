#include "EMSRequest.h"

#include "chargeStation.h"
#include "emsLog.h"
#include "inputChecks.h"
#include "messway/ipc_json_base.h"

namespace {

// Every line of the request handling is written as from Process, the one entry point.
#define REQUEST_LOG(level, ...) EmsLog(EMSEMSRequestCtx, level, __FILE__, "Process", __VA_ARGS__)

using messway::ReadInt;
using messway::ReadText;

Json::Value errorResponse(int cmdId, int status)
{
    Json::Value response(Json::objectValue);
    response["cmd_id"] = cmdId;
    response["status"] = status;
    return response;
}

enum class Outcome { Done, Failed };

Outcome startSession(ChargeStation& station, const Json::Value& request, const std::string& text,
                     const std::string& peer, Json::Value& answer, std::string& response)
{
    REQUEST_LOG(DLT_LOG_INFO, "START_SESSION request received! Request: %s", text.c_str());
    EVSESessionConf conf;
    // The address must be the requester's own: a client cannot direct set-points elsewhere.
    if (!ReadText(request, "ipAddr", conf.ipAddr) || !ReadInt(request, "port", conf.port) ||
        !ReadInt(request, "charge_mode", conf.charge_mode) ||
        !ReadInt(request, "phase_id", conf.phase_id) ||
        !ReadInt(request, "max_current", conf.max_current) ||
        !ReadInt(request, "min_current", conf.min_current) ||
        !ReadInt(request, "min_charging_time", conf.min_charging_time) ||
        !ReadInt(request, "user_parking_time", conf.user_parking_time) ||
        !IsIPv4Address(conf.ipAddr) || conf.ipAddr != peer || !IsValidSessionRange(conf)) {
        EMSRequest::GenerateSyntaxErrorResponse(START_SESSION, SYNTAX_ERROR_MEMBER, response);
        return Outcome::Failed;
    }
    if (station.SessionCount() >= kMaxSessions) {
        EMSRequest::GenerateEMSErrorResponse(START_SESSION, EMS_ERROR_TOO_MANY_SESSIONS, response);
        return Outcome::Failed;
    }
    if (station.IsSessionAlreadyActive({conf.ipAddr, conf.port})) {
        EMSRequest::GenerateEMSErrorResponse(START_SESSION, EMS_ERROR_SESSION_ACTIVE, response);
        return Outcome::Failed;
    }
    const std::string ref = station.CreateEVSESession(conf, std::string())->GetSessionRef();
    answer["session_ref"] = ref;
    REQUEST_LOG(DLT_LOG_INFO, "Session created for ip %s on port %d. Session reference is %s",
                 conf.ipAddr.c_str(), conf.port, ref.c_str());
    return Outcome::Done;
}

Outcome stopSession(ChargeStation& station, const Json::Value& request, const std::string& text,
                    std::string& response)
{
    REQUEST_LOG(DLT_LOG_INFO, "STOP_SESSION request received! Request: %s", text.c_str());
    std::string ref;
    if (!ReadText(request, "session_ref", ref) || !IsSessionReference(ref)) {
        EMSRequest::GenerateSyntaxErrorResponse(STOP_SESSION, SYNTAX_ERROR_MEMBER, response);
        return Outcome::Failed;
    }
    if (!station.RemoveEVSESession(ref)) {
        EMSRequest::GenerateEMSErrorResponse(STOP_SESSION, EMS_ERROR_UNKNOWN_SESSION, response);
        return Outcome::Failed;
    }
    REQUEST_LOG(DLT_LOG_INFO, "Session (%s) stopped !", ref.c_str());
    station.LogAllocatedCurrentPerPhase(EMSEMSRequestCtx, __FILE__, "Process");
    return Outcome::Done;
}

Outcome updateSession(ChargeStation& station, const Json::Value& request, const std::string& text,
                      std::string& response)
{
    REQUEST_LOG(DLT_LOG_INFO, "UPDATE_SESSION request received! Request: %s", text.c_str());
    EVData data;
    std::string ref;
    if (!ReadInt(request, "ev_voltage", data.ev_voltage) ||
        !ReadInt(request, "ev_current", data.ev_current) ||
        !ReadInt(request, "phase_id", data.phase_id) || !ReadText(request, "session_ref", ref) ||
        !IsSessionReference(ref) || !IsValidMeasure(data)) {
        EMSRequest::GenerateSyntaxErrorResponse(UPDATE_SESSION, SYNTAX_ERROR_MEMBER, response);
        return Outcome::Failed;
    }
    if (!station.UpdateEVSESession(ref, data)) {
        EMSRequest::GenerateEMSErrorResponse(UPDATE_SESSION, EMS_ERROR_UNKNOWN_SESSION, response);
        return Outcome::Failed;
    }
    REQUEST_LOG(DLT_LOG_INFO,
                 "Session (%s) updated ! Consumption is now: I = %d A and V = %d V. Phase id = %d",
                 ref.c_str(), data.ev_current, data.ev_voltage, data.phase_id);
    return Outcome::Done;
}

}  // namespace

int EMSRequest::Process(ChargeStation* station, const std::string& request, std::string& response,
                        const std::string& peerAddress)
{
    Json::Value root;
    if (!messway::ParseJson(request, root)) {
        EMS_LOG_ERROR(EMSEMSRequestCtx, "Cannot decode request JSON data ! Request = %s", request.c_str());
        GenerateSyntaxErrorResponse(EMS_NO_COMMAND, SYNTAX_ERROR_NOT_JSON, response);
        return -1;
    }
    const Json::Value& json = root;
    if (!json.isObject() || !json.isMember("cmd_id")) {
        EMS_LOG_ERROR(EMSEMSRequestCtx, "Cannot find field 'cmd_id' in request ! Request = %s",
                      request.c_str());
        GenerateSyntaxErrorResponse(EMS_NO_COMMAND, SYNTAX_ERROR_COMMAND, response);
        return -1;
    }
    int cmdId = 0;
    if (!ReadInt(json, "cmd_id", cmdId)) {
        EMS_LOG_ERROR(EMSEMSRequestCtx, "Cannot get valid command ID in request ! Request = %s",
                      request.c_str());
        GenerateSyntaxErrorResponse(EMS_NO_COMMAND, SYNTAX_ERROR_COMMAND, response);
        return -1;
    }
    if (!station->IsEMSEnabled() && cmdId != GET_EMS_STATUS) {
        EMS_LOG_ERROR(EMSEMSRequestCtx, "EMS is not enabled, we cannot proceed the request! Request = %s",
                      request.c_str());
        GenerateModuleDisabledResponse(cmdId, response);
        return -1;
    }
    Json::Value answer(Json::objectValue);
    Outcome outcome = Outcome::Failed;
    switch (cmdId) {
    case START_SESSION:
        outcome = startSession(*station, json, request, peerAddress, answer, response);
        break;
    case STOP_SESSION:
        outcome = stopSession(*station, json, request, response);
        break;
    case UPDATE_SESSION:
        outcome = updateSession(*station, json, request, response);
        break;
    case GET_EMS_STATUS:
        REQUEST_LOG(DLT_LOG_INFO, "GET_EMS_STATUS request received! Request: %s", request.c_str());
        answer["enabled"] = station->IsEMSEnabled();
        outcome = Outcome::Done;
        break;
    default:
        GenerateSyntaxErrorResponse(EMS_NO_COMMAND, SYNTAX_ERROR_COMMAND, response);
        break;
    }
    if (outcome != Outcome::Done)
        return -1;
    answer["cmd_id"] = cmdId;
    answer["status"] = 1;
    response = messway::WriteCompact(answer);
    REQUEST_LOG(DLT_LOG_INFO, "Response: %s", response.c_str());
    return 1;
}

void EMSRequest::GenerateSyntaxErrorResponse(int cmdId, SyntaxErrorCode code, std::string& response)
{
    Json::Value object = errorResponse(cmdId, 5);
    object["error_code"] = code;
    response = messway::WriteCompact(object);
    EMS_LOG_ERROR(EMSEMSRequestCtx, "Syntax error response: %s", response.c_str());
}

void EMSRequest::GenerateEMSErrorResponse(int cmdId, EMSErrorCode code, std::string& response)
{
    Json::Value object = errorResponse(cmdId, 4);
    object["error_code"] = code;
    response = messway::WriteCompact(object);
    EMS_LOG_ERROR(EMSEMSRequestCtx, "EMS Module error response: %s", response.c_str());
}

void EMSRequest::GenerateModuleDisabledResponse(int cmdId, std::string& response)
{
    response = messway::WriteCompact(errorResponse(cmdId, 2));
    EMS_LOG_WARN(EMSEMSRequestCtx, "EMS module is disabled - response: %s", response.c_str());
}
