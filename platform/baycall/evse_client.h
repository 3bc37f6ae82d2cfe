#pragma once
// Stand-in for the charge-point client library: the energy-management service's client of the
// set-point server that every charging session runs (requests "cmd_id" 1, set-points, and 2,
// session status), and the records the session programs exchange with the service.

#include "loadpilot/ems_records.h"
#include "messway/ipc_json_base.h"

#include <memory>
#include <string>

struct EVSEMaxSetpoints {
    int max_current = 0;  // A
    int max_power = 0;    // W
};

struct EVSESessionStatus {
    int charge_mode = 0;
    int phase_id = 0;
    int max_current = 0;
    int min_current = 0;
    int min_charging_time = 0;
    int user_parking_time = 0;
    int max_current_setpoint = 0;
    int max_power_setpoint = 0;
    int ev_voltage = 0;
    int ev_current = 0;
};

// Each call is one blocking exchange on a connection of its own; 1 when the charger confirmed.
// Otherwise GetActionReport() tells why: status 4 with error code 1 means the charger no longer
// has the session. The calls are virtual so that tests can stand a charger behind the interface.
class EVSEClient : public IpcJsonBase {
public:
    virtual int GetSessionsStatus(EVSESessionStatus& status, const std::string& sessionRef,
                                  int port, const std::string& address);
    virtual int SetMaxSetpoints(EVSEMaxSetpoints& setpoints, const std::string& sessionRef, int port,
                                const std::string& address);
    // A client of its own for another thread (same kind, same settings, fresh report).
    virtual std::unique_ptr<EVSEClient> Clone() const;
};
