#pragma once
// Reads SOAP 1.2 envelopes with their WS-Addressing header: the central system's requests into
// superviser request actions, and its responses (or SOAP Faults) to the charge point's requests.
// Envelope, header and body elements match by namespace and exact local name, whatever their
// prefix (none, a default namespace or any prefix); an element whose text is read and is empty
// counts as missing.

#include "OcppDefContainer.h"
#include "OcppSoapAction.h"

#include <json/value.h>
#include <tinyxml2.h>

#include <string>

class OcppSoapDecoder {
public:
    OcppSoapDecoder(OcppDefContainer* container, e_OcppProtocol protocol);

    // The first child element of `parent` whose local name (the tag name without its namespace
    // prefix) is exactly `name`, or null.
    static tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLElement* parent, const std::string& name);
    // The first child element of `parent` in namespace `ns` named `name`, or null.
    static tinyxml2::XMLElement* FindChildElement(const tinyxml2::XMLElement* parent, const char* ns,
                                                  const char* name);

    // Checks the envelope and its header for `kind` and finds the body's container: 1 found
    // (*container set); 0 a response holding a well-formed SOAP Fault; -1 any other defect (one
    // log line). A request's header fills the action's name, message id, identity and reply
    // address, each as soon as read.
    int CheckMessage(tinyxml2::XMLDocument& document, e_MessageType kind, OcppSoapAction& action,
                     tinyxml2::XMLElement** container) const;

    // 1 decoded; -1 no XML; -2 envelope not valid; -3 no definition; else the body walk's code.
    int DecodeSuperviserRequest(OcppSoapAction& action) const;
    // As for a request; 0 when the central system answered with a SOAP Fault.
    int DecodeSuperviserResponse(OcppSoapAction& action) const;

    // Tests the members held by the child elements of `container` against the definition and
    // converts them into parameters: 1 when they match; -4 definition fault, -5 missing member,
    // -6 value fault.
    static int DecodeSoapBody(const tinyxml2::XMLElement* container, const Json::Value& definition,
                              Json::Value& parameters);

private:
    int Decode(OcppSoapAction& action, e_MessageType kind) const;

    OcppDefContainer* m_DefContainer;
    e_OcppProtocol m_Protocol;
};
