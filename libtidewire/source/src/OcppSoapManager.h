#pragma once
// The manager for OCPP over SOAP (protocols 0 and 1).

#include "OcppDefContainer.h"
#include "OcppManager.h"

class OcppSoapManager : public OcppManager {
public:
    explicit OcppSoapManager(e_OcppProtocol protocol);
    ~OcppSoapManager() override;

    void SetSoapServerListenPort(int port) override;
    int Init() override;
    OcppAction* CreateAction(const std::string& type, const std::string& chargeBoxId,
                             const std::string& url) override;
    int SendAction(OcppAction* action) override;
    void Close() override;

    int GetListenPort() const { return m_ListenPort; }

private:
    int m_ListenPort = 8080;
    OcppDefContainer m_DefContainer;
};
