#pragma once
// The request protocol of a session's set-point server (the energy-management service asks,
// the session answers).
//
// Every request is one JSON object with an integer "cmd_id" (comments allowed, other members
// ignored); every reply is one compact JSON object, members in ascending order of their names,
// then a line feed.
//   cmd_id 1 set-points   "max_current", "max_power", "session_ref" -> {"cmd_id":1,"status":1}
//   cmd_id 2 status       "session_ref" -> "charge_mode", "cmd_id", "ev_current", "ev_voltage",
//                         "max_current", "max_current_setpoint", "max_power_setpoint",
//                         "min_charging_time", "min_current", "phase_id", "status" 1,
//                         "user_parking_time"
// Errors: {"cmd_id", "error_code", "status"}: status 5 (error 0 no JSON, 1 no valid command,
// 2 a member missing or not convertible), status 4 error 1 (not the session's reference).
// Integers and texts are converted as the JSON library converts them; types are checked before
// any conversion, so no request can throw.

#include <string>

class ServeurEVSE;

class EVSERequest {
public:
    // Serves one request and always fills in the reply: 1 when served, -1 for an error reply.
    static int Process(ServeurEVSE* record, const std::string& requete, std::string& reponse);
    static void GenerateSyntaxErrorResponse(int cmdId, int codeErreur, std::string& reponse);
    static void GenerateEVSEErrorResponse(int cmdId, int codeErreur, std::string& reponse);
};
