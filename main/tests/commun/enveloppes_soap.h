#pragma once
// Envelopes written by hand for the station's SOAP server, shaped as no caller's library would
// send them (cut short, nested, bloated): the server tests' and its benchmark's.

#include <string>

// A DataTransfer call to BORNE-A up to its vendorId: what follows is content the request's
// element does not know, which the engine reads and skips, then the closing below.
inline const std::string DEBUT_DATATRANSFER =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:cp=\"urn://Ocpp/Cp/2015/10/\"><s:Header><cp:chargeBoxIdentity>BORNE-A"
    "</cp:chargeBoxIdentity></s:Header><s:Body><cp:dataTransferRequest><cp:vendorId>v"
    "</cp:vendorId>";
inline const std::string FIN_DATATRANSFER = "</cp:dataTransferRequest></s:Body></s:Envelope>";
