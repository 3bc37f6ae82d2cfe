#pragma once
// The SOAP kind of action.

#include "OcppAction.h"

class OcppSoapAction : public OcppAction {
public:
    OcppSoapAction(const std::string& type, const std::string& chargeBoxId, const std::string& url)
        : OcppAction(type, chargeBoxId, url)
    {
    }
};
