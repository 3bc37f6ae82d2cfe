#pragma once
// The library's outside surface: one process-wide OCPP manager per host program, reached through
// GetOcppManagerInstance() and DestroyOcppManagerInstance(). A host registers its handlers for
// the central system's requests, starts the manager with Init(), creates its own requests with
// CreateAction(), hands them over with SendAction(), then calls Close().

#include "OcppAction.h"
#include "TidewireExport.h"

#include <map>
#include <string>

// The protocol of the process-wide manager; any value above 3 is served as OCPP over JSON.
enum e_OcppProtocol : int {
    OCPP15_SOAP = 0,
    OCPP16_SOAP = 1,
    OCPP16_JSON = 2,
    OCPP20_JSON = 3,
};

class TIDEWIRE_EXPORT OcppManager {
public:
    // The handler of one kind of central-system request: called with (user, action) on the
    // manager's worker; a negative result means the handler failed.
    struct t_InCallbackParameters {
        int (*function)(void* user, OcppAction* action) = nullptr;
        void* user = nullptr;
    };

    explicit OcppManager(e_OcppProtocol protocol);
    virtual ~OcppManager();
    OcppManager(const OcppManager&) = delete;
    OcppManager& operator=(const OcppManager&) = delete;

    // Only the SOAP manager listens; the others log "No listen port to set".
    virtual void SetSoapServerListenPort(int port);
    // 1 when the manager runs; -1 when it could not start (it is then closed again).
    virtual int Init() = 0;
    // A new action of the manager's own kind, owned by the caller until SendAction accepts it.
    virtual OcppAction* CreateAction(const std::string& type, const std::string& chargeBoxId,
                                     const std::string& url) = 0;
    // 1: queued, the library owns the action and runs exactly one of its callbacks;
    // -1: refused, the action stays the caller's.
    virtual int SendAction(OcppAction* action) = 0;
    // Finishes the queued work, stops the worker and forgets the handlers.
    virtual void Close() = 0;

    // Registers (or replaces) the handler of the central-system request named `action`.
    void SetCallbackParameters(const std::string& action, const t_InCallbackParameters* parameters);
    void DisplayLwsVersion();
    e_OcppProtocol GetProtocol() const { return m_Protocol; }

    // The process-wide manager; null when none exists.
    static OcppManager* m_pOcppManager;

protected:
    // Runs the registered handler of a central-system request, holding to the reply rules:
    // 1 when the handler succeeded and its response is to be sent; -1 when an error reply is
    // due, the action's error type saying which.
    int RunSuperviserHandler(OcppAction& action);
    void ClearCallbackParameters() { m_CallbackParameters.clear(); }

private:
    e_OcppProtocol m_Protocol;
    std::map<std::string, t_InCallbackParameters> m_CallbackParameters;
};

// The process-wide manager, created on first call for `protocol` (SOAP for 0 and 1, OCPP-J for
// any other value); later calls return it unchanged and ignore the argument.
TIDEWIRE_EXPORT OcppManager* GetOcppManagerInstance(e_OcppProtocol protocol);
// Closes and deletes the process-wide manager, if any.
TIDEWIRE_EXPORT void DestroyOcppManagerInstance();
