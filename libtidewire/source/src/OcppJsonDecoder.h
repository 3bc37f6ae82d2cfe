#pragma once
// Reads what the central system sends over OCPP-J.

#include <json/value.h>

class OcppJsonDecoder {
public:
    // Tests a received payload against its definition and converts it into parameters: 1 when it
    // matches; -4 definition fault, -5 missing member, -6 value fault.
    static int DecodeJsonBody(const Json::Value& payload, const Json::Value& definition, Json::Value& parameters);
};
