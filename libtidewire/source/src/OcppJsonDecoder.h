#pragma once
// Reads what the central system sends over OCPP-J: splits a received text into the parts of its
// frame, and tests and converts a frame's payload against the message definition of its action.
//
// Frames are JSON arrays:
//   [2, "<unique id>", "<action>", {payload}]                         a request
//   [3, "<unique id>", {payload}]                                     the response to a request
//   [4, "<unique id>", "<error code>", "<error description>", {details}]  an error answer

#include "OcppJsonConnection.h"

#include <json/value.h>

#include <string>

class OcppDefContainer;

class OcppJsonDecoder {
public:
    // What the decodes return when the action has no definition.
    static constexpr int kNoDefinition = -3;

    explicit OcppJsonDecoder(OcppDefContainer* container);

    // 1 when the text is one whole frame of a known type with the right elements, its parts then
    // in `frame`; -2 when it is refused (one LOG_ERR line naming the first defect).
    int CheckMessage(const std::string& text, s_OcppJsonMessageParameters& frame);
    // 1 when the payload of a received request matches its definition, the action's request
    // parameters then holding it; -3 no definition for the frame's action; -1 the payload is no
    // JSON object; else the body walk's code (-4, -5, -6).
    int DecodeSuperviserRequest(const s_OcppJsonMessageParameters& frame, OcppJsonAction& action);
    // The same for the response to the action's own request, into its response parameters.
    int DecodeSuperviserResponse(const s_OcppJsonMessageParameters& frame, OcppJsonAction& action);

    // Tests a received payload against its definition and converts it into parameters: 1 when it
    // matches; -4 definition fault, -5 missing member, -6 value fault.
    static int DecodeJsonBody(const Json::Value& payload, const Json::Value& definition, Json::Value& parameters);

private:
    OcppDefContainer* m_DefContainer;
};
