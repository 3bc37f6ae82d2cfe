/*
 * Keeps the handlers registered by request name; RunSuperviserHandler finds one by the action's
 * type and runs it, setting the action's error type when none exists or it fails.
 */
#include "OcppManager.h"

#include "OcppLog.h"

#include <libwebsockets.h>

OcppManager::OcppManager(e_OcppProtocol protocol)
    : m_Protocol(protocol)
{
}

OcppManager::~OcppManager() = default;

void OcppManager::SetSoapServerListenPort(int)
{
    OCPP_LOG(LOG_INFO, "No listen port to set");
}

void OcppManager::SetCallbackParameters(const std::string& action, const t_InCallbackParameters* parameters)
{
    // A null pointer stores an empty entry, which RunSuperviserHandler then answers as not
    // supported.
    m_CallbackParameters[action] = parameters ? *parameters : t_InCallbackParameters{};
}

void OcppManager::DisplayLwsVersion()
{
    OCPP_LOG(LOG_INFO, "Libwebsockets version: %s", lws_get_library_version());
}

int OcppManager::RunSuperviserHandler(OcppAction& action)
{
    const auto entry = m_CallbackParameters.find(action.GetType());
    if (entry == m_CallbackParameters.end() || !entry->second.function) {
        OCPP_LOG(LOG_ERR, "No callback is defined for superviser request %s", action.GetType().c_str());
        action.SetErrorType(OCPP_ERROR_NOT_SUPPORTED);
        return -1;
    }
    OCPP_LOG(LOG_INFO, "Call function related to received action");
    if (entry->second.function(entry->second.user, &action) < 0) {
        OCPP_LOG(LOG_ERR, "Problem occurred in callback of superviser request %s", action.GetType().c_str());
        // An error type the handler set itself is kept; only an unset one becomes handler-failed.
        if (action.GetErrorType() == OCPP_ERROR_NONE)
            action.SetErrorType(OCPP_ERROR_HANDLER_FAILED);
        return -1;
    }
    return 1;
}
