#include "OcppJsonManager.h"

#include "OcppJsonConnection.h"
#include "OcppLog.h"

OcppJsonManager::OcppJsonManager(e_OcppProtocol protocol)
    : OcppManager(protocol), m_DefContainer(protocol)
{
}

OcppJsonManager::~OcppJsonManager()
{
    Close();
}

int OcppJsonManager::Init()
{
    if (m_DefContainer.InitEnv() != 1) {
        OCPP_LOG(LOG_ERR, "Cannot initialize environment of OCPP definition container");
        Close();
        return -1;
    }
    // The WebSocket transport is not part of this build yet: the manager cannot start.
    OCPP_LOG(LOG_ERR, "OCPP-J over WebSocket is not available in this build");
    Close();
    return -1;
}

OcppAction* OcppJsonManager::CreateAction(const std::string& type, const std::string& chargeBoxId,
                                          const std::string& url)
{
    return new OcppJsonAction(type, chargeBoxId, url);
}

int OcppJsonManager::SendAction(OcppAction* action)
{
    if (!dynamic_cast<OcppJsonAction*>(action)) {
        OCPP_LOG(LOG_ERR, "Cannot cast OCPP generic action into OCPP JSON action");
        return -1;
    }
    OCPP_LOG(LOG_ERR, "Manager is not running, action %s refused", action->GetType().c_str());
    return -1;
}

void OcppJsonManager::Close()
{
    ClearCallbackParameters();
}
