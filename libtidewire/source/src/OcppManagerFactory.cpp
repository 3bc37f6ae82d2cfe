// The manager's factory and destroyer: the one unit that knows the managers deriving from
// OcppManager, so that the base class depends on none of them.
#include "OcppManager.h"

#include "OcppJsonManager.h"
#include "OcppSoapManager.h"

OcppManager* OcppManager::m_pOcppManager = nullptr;

OcppManager* GetOcppManagerInstance(e_OcppProtocol protocol)
{
    if (!OcppManager::m_pOcppManager) {
        if (protocol == OCPP15_SOAP || protocol == OCPP16_SOAP)
            OcppManager::m_pOcppManager = new OcppSoapManager(protocol);
        else
            OcppManager::m_pOcppManager = new OcppJsonManager(protocol);
    }
    return OcppManager::m_pOcppManager;
}

void DestroyOcppManagerInstance()
{
    delete OcppManager::m_pOcppManager;
    OcppManager::m_pOcppManager = nullptr;
}
