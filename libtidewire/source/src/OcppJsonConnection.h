#pragma once
// The OCPP-J kind of action.

#include "OcppAction.h"

class OcppJsonAction : public OcppAction {
public:
    OcppJsonAction(const std::string& type, const std::string& chargeBoxId, const std::string& url)
        : OcppAction(type, chargeBoxId, url)
    {
    }
};
