#pragma once
// The records a charging session and the energy-management service exchange, shared by the
// session's client of the service (EMSClient) and the service's client of the session's
// set-point server (EVSEClient).

#include <string>

using PhaseId = int;

// Configuration of a charging session, as the session announces it to the service.
// charge_mode: 0 DC CHAdeMO, 1 DC Combo, 2 AC, 3 AC EF. phase_id: 0, 1, 2 for grid phase 1, 2, 3;
// 3 for all three.
struct EVSESessionConf {
    std::string ipAddr;
    int port = 0;
    int charge_mode = 0;
    PhaseId phase_id = 0;
    int max_current = 0;
    int min_current = 0;
    int min_charging_time = 0;
    int user_parking_time = 0;
};

// One measurement of the vehicle.
struct EVData {
    int ev_voltage = 0;
    int ev_current = 0;
    int phase_id = 0;
};

// State of a service: enabled is true when the service that answered is the station's energy
// manager.
struct EMSStatus {
    bool enabled = false;
};
