#pragma once
// What the transport managers share: the worker over one libwebsockets service, the manager's
// lock, the definitions of the protocol, and whether the host's actions are accepted (between a
// successful Init and Close). Its log lines name the source file of the manager that emits them.

#include "LwsService.h"
#include "OcppDefContainer.h"
#include "OcppManager.h"

#include <mutex>
#include <string>

class LwsManager : public OcppManager, private tidewire::LwsService::Client {
protected:
    // `sourceFile`: the file the derived manager's lines are logged under.
    LwsManager(e_OcppProtocol protocol, const char* sourceFile);

    // Init's work once the settings are known: loads the definitions, creates the context and
    // starts the worker. 1 when running (OnStarted has then run under the lock and actions are
    // accepted); -1 when already running or when it could not start (the manager is then closed).
    // `contextDetail` follows the message when no context could be created.
    int StartService(const tidewire::LwsService::Settings& settings, const std::string& contextDetail);
    // Called under the lock once the worker runs, before any action is accepted.
    virtual void OnStarted() {}

    // SendAction's checks, under the lock: the action cast to the manager's own kind, or null
    // (logged) when it is of another kind (`kind`, "JSON" or "SOAP") or actions are not accepted.
    template <class Action>
    Action* Admit(OcppAction* action, const char* kind) const
    {
        auto* own = dynamic_cast<Action*>(action);
        if (!own)
            LogCastFailure(kind);
        return own && Accepts(*own) ? own : nullptr;
    }

    // Close's first step: no action accepted any more, then every accepted one ended and the
    // worker stopped.
    void StopService();

    // Runs the handler of a central-system request and encodes its response with `encoder`: 1;
    // -1 when an error reply is due, the action's error type saying which.
    template <class Encoder, class Action>
    int AnswerSuperviserRequest(Encoder& encoder, Action& action)
    {
        if (RunSuperviserHandler(action) != 1)
            return -1;
        if (encoder.EncodeChargerResponse(action) != 1) {
            LogEncodeFailure();
            action.SetErrorType(OCPP_ERROR_INTERNAL);
            return -1;
        }
        return 1;
    }

    // The start of a socket event's handling: the events of the service's own polling and
    // threads need nothing; any other is handed to `handle` with the manager of the socket's
    // context, under the manager's lock. A context of no `Manager` is logged under `file` and
    // `function` as not of `kind`.
    template <class Manager, class Handle>
    static int Dispatch(lws* socket, lws_callback_reasons reason, const char* file, const char* function,
                        const char* kind, Handle handle)
    {
        if (IsServiceEvent(reason))
            return 0;
        auto* manager = dynamic_cast<Manager*>(
            socket ? static_cast<OcppManager*>(lws_context_user(lws_get_context(socket))) : nullptr);
        if (!manager) {
            LogNoManager(file, function, kind);
            return 0;
        }
        tidewire::LwsService::EventLock lock(manager->m_Service);
        return handle(*manager);
    }

    // The worker thread's body.
    void ManageCommunication();

    mutable std::mutex m_Lock;
    tidewire::LwsService m_Service;
    OcppDefContainer m_DefContainer;

private:
    bool Accepts(const OcppAction& action) const;
    void LogCastFailure(const char* kind) const;
    void LogEncodeFailure() const;
    static bool IsServiceEvent(lws_callback_reasons reason);
    static void LogNoManager(const char* file, const char* function, const char* kind);

    const char* m_SourceFile;
    bool m_Accepting = false;
};
