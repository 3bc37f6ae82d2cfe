#include "OcppSoapManager.h"

#include "OcppLog.h"
#include "OcppSoapAction.h"

#include <iostream>

OcppSoapManager::OcppSoapManager(e_OcppProtocol protocol)
    : OcppManager(protocol), m_DefContainer(protocol)
{
}

OcppSoapManager::~OcppSoapManager()
{
    Close();
}

void OcppSoapManager::SetSoapServerListenPort(int port)
{
    std::cout << ("Set new listen port " + std::to_string(port) + " for SOAP server\n");
    m_ListenPort = port;
}

int OcppSoapManager::Init()
{
    if (m_DefContainer.InitEnv() != 1) {
        OCPP_LOG(LOG_ERR, "Cannot initialize environment of OCPP definition container");
        Close();
        return -1;
    }
    // The HTTP transport is not part of this build yet: the manager cannot start.
    OCPP_LOG(LOG_ERR, "OCPP over SOAP is not available in this build");
    Close();
    return -1;
}

OcppAction* OcppSoapManager::CreateAction(const std::string& type, const std::string& chargeBoxId,
                                          const std::string& url)
{
    return new OcppSoapAction(type, chargeBoxId, url);
}

int OcppSoapManager::SendAction(OcppAction* action)
{
    if (!dynamic_cast<OcppSoapAction*>(action)) {
        OCPP_LOG(LOG_ERR, "Cannot cast OCPP generic action into OCPP SOAP action");
        return -1;
    }
    OCPP_LOG(LOG_ERR, "Manager is not running, action %s refused", action->GetType().c_str());
    return -1;
}

void OcppSoapManager::Close()
{
    ClearCallbackParameters();
}
