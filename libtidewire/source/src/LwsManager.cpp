/*
 * Starts and stops the libwebsockets worker that every transport manager shares, and gates the
 * host's actions on whether that worker is running. StartService checks the definitions folder,
 * creates the context with this manager as its user pointer and starts the worker thread, which
 * runs ManageCommunication. Only then, under the lock, does it run OnStarted and begin accepting
 * actions. StopService stops accepting first and then waits for the worker, so work that was
 * already accepted is finished before the context is destroyed.
 */
#include "LwsManager.h"

#include "OcppLog.h"

// Lines of the derived manager's operation `function`.
#define MANAGER_LOG(priority, function, ...) ::tidewire::writeLog(priority, m_SourceFile, function, __VA_ARGS__)

LwsManager::LwsManager(e_OcppProtocol protocol, const char* sourceFile)
    : OcppManager(protocol),
      m_Service(*this, m_Lock),
      m_DefContainer(protocol),
      m_SourceFile(sourceFile)
{
}

int LwsManager::StartService(const tidewire::LwsService::Settings& settings, const std::string& contextDetail)
{
    if (m_Service.IsRunning()) {
        MANAGER_LOG(LOG_ERR, "Init", "Manager is already running");
        return -1;
    }
    // A mask of 0 turns off all of libwebsockets' own log lines.
    lws_set_log_level(0, nullptr);
    if (m_DefContainer.InitEnv() != 1) {
        MANAGER_LOG(LOG_ERR, "Init", "Cannot initialize environment of OCPP definition container");
        Close();
        return -1;
    }
    tidewire::LwsService::Settings own = settings;
    // The pointer is stored as an OcppManager* because Dispatch reads it back with a static_cast
    // to OcppManager* before its dynamic_cast, and both conversions must go through the same base.
    own.user = static_cast<OcppManager*>(this);
    switch (m_Service.Start(own, [this] { ManageCommunication(); })) {
    case tidewire::LwsService::STARTED:
        break;
    case tidewire::LwsService::NO_CONTEXT:
        MANAGER_LOG(LOG_ERR, "Init", "Cannot create LWS context%s", contextDetail.c_str());
        Close();
        return -1;
    case tidewire::LwsService::NO_THREAD:
        syslog(LOG_ERR, "Cannot create LWS thread");
        Close();
        return -1;
    }
    // The lock is taken only after the worker is running, so OnStarted and m_Accepting change
    // together, as Admit sees them under the same lock.
    std::lock_guard<std::mutex> guard(m_Lock);
    OnStarted();
    m_Accepting = true;
    return 1;
}

bool LwsManager::Accepts(const OcppAction& action) const
{
    if (!m_Accepting)
        MANAGER_LOG(LOG_ERR, "SendAction", "Manager is not running, action %s refused", action.GetType().c_str());
    return m_Accepting;
}

void LwsManager::StopService()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Accepting = false;
    }
    // Returns once every accepted action has ended.
    m_Service.Stop();
}

void LwsManager::ManageCommunication()
{
    MANAGER_LOG(LOG_INFO, "ManageCommunication", "Start the global lws loop...");
    m_Service.Serve();
    MANAGER_LOG(LOG_INFO, "ManageCommunication", "Quit the global lws loop");
}

void LwsManager::LogCastFailure(const char* kind) const
{
    MANAGER_LOG(LOG_ERR, "SendAction", "Cannot cast OCPP generic action into OCPP %s action", kind);
}

void LwsManager::LogEncodeFailure() const
{
    MANAGER_LOG(LOG_ERR, "ProcessInOcppAction", "Cannot encode charger response");
}

bool LwsManager::IsServiceEvent(lws_callback_reasons reason)
{
    // These reasons come from the context's own polling and threading rather than from a
    // connection, so Dispatch does not look for a manager for them.
    switch (reason) {
    case LWS_CALLBACK_GET_THREAD_ID:
    case LWS_CALLBACK_ADD_POLL_FD:
    case LWS_CALLBACK_DEL_POLL_FD:
    case LWS_CALLBACK_CHANGE_MODE_POLL_FD:
    case LWS_CALLBACK_LOCK_POLL:
    case LWS_CALLBACK_UNLOCK_POLL:
        return true;
    default:
        return false;
    }
}

void LwsManager::LogNoManager(const char* file, const char* function, const char* kind)
{
    ::tidewire::writeLog(LOG_ERR, file, function, "Cannot cast OCPP generic manager into OCPP %s manager", kind);
}
