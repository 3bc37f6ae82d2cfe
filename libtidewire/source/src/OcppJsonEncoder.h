#pragma once
// Writes what the charge point sends over OCPP-J: its requests, its responses to the central
// system's requests and its error answers, each left in the action as the frame text to send.
// Frames are written compactly, as JSON arrays (see OcppJsonDecoder.h), every text escaped.

#include "OcppJsonConnection.h"

#include <json/value.h>

class OcppDefContainer;

class OcppJsonEncoder {
public:
    explicit OcppJsonEncoder(OcppDefContainer* container);

    // The payload of the action's request: 1, or -1 when no request definition exists, or the
    // body walk's code (-2, -3, -4); `payload` is left untouched on failure.
    int GenerateRequestBody(OcppJsonAction& action, Json::Value& payload);
    // The same for the action's response.
    int GenerateResponseBody(OcppJsonAction& action, Json::Value& payload);
    // Gives the action a fresh unique id and stores its request frame: 1, or the failure of
    // GenerateRequestBody.
    int EncodeChargerRequest(OcppJsonAction& action);
    // Stores the response frame under the unique id of the request it answers: 1, or the failure
    // of GenerateResponseBody.
    int EncodeChargerResponse(OcppJsonAction& action);
    // Stores the error answer that the action's error type calls for: 1, or -5 when the action
    // carries no error (nothing stored).
    int EncodeChargerError(OcppJsonAction& action);

    // Tests parameters against their definition and converts them into a payload: 1 when they
    // match; -2 definition fault, -3 missing member, -4 value fault.
    static int EncodeJsonBody(const Json::Value& parameters, const Json::Value& definition, Json::Value& payload);

private:
    OcppDefContainer* m_DefContainer;
};
