#pragma once
// Writes what the charge point sends over SOAP.

#include <json/value.h>
#include <tinyxml2.h>

class OcppSoapEncoder {
public:
    // Tests parameters against their definition and appends one "ns2:<member>" element per
    // member (per item for arrays) to `container`: 1 when they match; -2 definition fault,
    // -3 missing member, -4 value fault.
    static int EncodeSoapBody(const Json::Value& parameters, const Json::Value& definition,
                              tinyxml2::XMLDocument& document, tinyxml2::XMLElement* container);
};
