#pragma once
// The session request protocol of the service: one JSON object per request, one compact JSON
// object per response (members in ascending order of their names, a line feed at the end).
//
//   cmd_id 1 START_SESSION   ipAddr, port, charge_mode, phase_id, max_current, min_current,
//                            min_charging_time, user_parking_time -> session_ref
//   cmd_id 2 STOP_SESSION    session_ref
//   cmd_id 3 UPDATE_SESSION  session_ref, ev_voltage, ev_current, phase_id
//   cmd_id 4 GET_EMS_STATUS  -> enabled
// status 1 done; 2 service disabled; 4 refused (error_code: 1 unknown session, 2 endpoint
// already has an active session, 3 too many sessions); 5 malformed (error_code: 0 no JSON,
// 1 no valid command, 2 a member missing, mistyped or out of range).

#include <string>

class ChargeStation;

enum EMSCommandId { EMS_NO_COMMAND = 0, START_SESSION = 1, STOP_SESSION = 2, UPDATE_SESSION = 3,
                    GET_EMS_STATUS = 4 };
enum SyntaxErrorCode { SYNTAX_ERROR_NOT_JSON = 0, SYNTAX_ERROR_COMMAND = 1, SYNTAX_ERROR_MEMBER = 2 };
enum EMSErrorCode { EMS_ERROR_UNKNOWN_SESSION = 1, EMS_ERROR_SESSION_ACTIVE = 2,
                    EMS_ERROR_TOO_MANY_SESSIONS = 3 };

class EMSRequest {
public:
    // Carries out one request from the client at peerAddress and always leaves a complete
    // response. 1 when the command was carried out, -1 for an error response.
    static int Process(ChargeStation* station, const std::string& request, std::string& response,
                       const std::string& peerAddress);

    static void GenerateSyntaxErrorResponse(int cmdId, SyntaxErrorCode code, std::string& response);
    static void GenerateEMSErrorResponse(int cmdId, EMSErrorCode code, std::string& response);
    static void GenerateModuleDisabledResponse(int cmdId, std::string& response);
};
