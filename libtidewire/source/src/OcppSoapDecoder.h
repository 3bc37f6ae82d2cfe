#pragma once
// Reads what the central system sends over SOAP.

#include <json/value.h>
#include <tinyxml2.h>

#include <string>

class OcppSoapDecoder {
public:
    // The first child element of `parent` whose local name (the tag name without its namespace
    // prefix) is exactly `name`, or null.
    static tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLElement* parent, const std::string& name);

    // Tests the members held by the child elements of `container` against the definition and
    // converts them into parameters: 1 when they match; -4 definition fault, -5 missing member,
    // -6 value fault.
    static int DecodeSoapBody(const tinyxml2::XMLElement* container, const Json::Value& definition,
                              Json::Value& parameters);
};
