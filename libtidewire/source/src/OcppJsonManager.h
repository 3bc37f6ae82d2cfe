#pragma once
// The manager for OCPP over JSON (protocols 2 and 3, and any value above 3).

#include "OcppDefContainer.h"
#include "OcppManager.h"

class OcppJsonManager : public OcppManager {
public:
    explicit OcppJsonManager(e_OcppProtocol protocol);
    ~OcppJsonManager() override;

    int Init() override;
    OcppAction* CreateAction(const std::string& type, const std::string& chargeBoxId,
                             const std::string& url) override;
    int SendAction(OcppAction* action) override;
    void Close() override;

private:
    OcppDefContainer m_DefContainer;
};
