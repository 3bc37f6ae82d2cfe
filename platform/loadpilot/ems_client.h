#pragma once
// Stand-in for the energy-management client library: the charging session's client of the
// service (gridwarden), one blocking exchange per call on a connection of its own.
//
// Requests (see gridwarden's EMSRequest): cmd_id 1 START_SESSION, 2 STOP_SESSION,
// 3 UPDATE_SESSION, 4 GET_EMS_STATUS. Each call returns 1 when the service carried the request
// out; otherwise GetActionReport() tells why: 6 the service could not be reached (worth
// retrying), 4 refused (error_code 1: the service no longer knows the session), 5 malformed,
// 2 service disabled, 7 a reply that is not one of the service's.
//
// The service listens on TCP port 4300, or on the port named by the environment variable
// GRIDWARDEN_PORT, which the service reads too.

#include "loadpilot/ems_records.h"
#include "messway/ipc_json_base.h"

#include <string>

class EMSClient : public IpcJsonBase {
public:
    static constexpr int kPortParDefaut = 4300;

    EMSClient();

    // On 1, sessionRef holds the reference the service gave the new session.
    int StartSession(const std::string& emsAddress, std::string& sessionRef,
                     const EVSESessionConf& configuration);
    int UpdateSession(const std::string& emsAddress, const std::string& sessionRef,
                      const EVData& data);
    int StopSession(const std::string& emsAddress, const std::string& sessionRef);
    // Asks the service at address for its state; on 1, status holds it.
    int GetEMSStatus(EMSStatus& status, const std::string& address);

    int GetPort() const { return port_; }

private:
    int port_;
};
