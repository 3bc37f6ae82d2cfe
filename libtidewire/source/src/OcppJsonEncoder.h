#pragma once
// Writes what the charge point sends over OCPP-J.

#include <json/value.h>

class OcppJsonEncoder {
public:
    // Tests parameters against their definition and converts them into a payload: 1 when they
    // match; -2 definition fault, -3 missing member, -4 value fault.
    static int EncodeJsonBody(const Json::Value& parameters, const Json::Value& definition, Json::Value& payload);
};
