#pragma once
// Writes SOAP 1.2 envelopes with their WS-Addressing header: the charge point's requests, its
// responses to the central system's requests, and the SOAP Faults that answer a request that
// cannot be served. The prefix ns2 stands for the central system's service namespace in requests
// and for the charge point's in responses and faults, as the services' descriptions define them.

#include "OcppDefContainer.h"
#include "OcppSoapAction.h"

#include <json/value.h>
#include <tinyxml2.h>

class OcppSoapEncoder {
public:
    OcppSoapEncoder(e_OcppProtocol protocol, OcppDefContainer* container);

    // Adds the declaration and the envelope to `document` and moves `content` (the payload
    // container or the Fault, made in the same document) into the Body. `kind` 0 gives a request's
    // header, any other value a response's.
    void GenerateMessage(tinyxml2::XMLDocument& document, int kind, const OcppSoapAction& action,
                         tinyxml2::XMLElement* content) const;

    // Give the action a fresh message id and set its transmit text: 1; -1 no definition; else the
    // body walk's code (the transmit text is then unchanged).
    int EncodeChargerRequest(OcppSoapAction& action) const;
    // The response to a central-system request, relating to its message id: as above.
    int EncodeChargerResponse(OcppSoapAction& action) const;
    // The SOAP Fault of the action's error type: 1; -5 when the action carries no error.
    int EncodeChargerError(OcppSoapAction& action) const;

    // Tests parameters against their definition and appends one "ns2:<member>" element per
    // member (per item for arrays) to `container`: 1 when they match; -2 definition fault,
    // -3 missing member, -4 value fault.
    static int EncodeSoapBody(const Json::Value& parameters, const Json::Value& definition,
                              tinyxml2::XMLDocument& document, tinyxml2::XMLElement* container);

private:
    int Encode(OcppSoapAction& action, e_MessageType kind) const;

    e_OcppProtocol m_Protocol;
    OcppDefContainer* m_DefContainer;
};
