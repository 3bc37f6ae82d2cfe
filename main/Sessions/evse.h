#pragma once
// The set-point server record of one session: the endpoint the energy-management service
// connects back to and the values it exchanges with the session. The server thread writes the
// set-points while the context thread reads them, so every value is an atomic.

#include <atomic>
#include <string>

// Endpoint of a connector's local server for the energy-management service: the station's
// Ethernet IPv4 address and the port 4300 plus the connector id.
struct AdresseEVSE {
    std::string adresse;
    int port = 0;
};

// The session's configuration as announced to the energy-management service.
struct EVSESessionConf {
    std::string ipAddr;
    int port = 0;
    // 3 is three-phase; otherwise the grid phase the single-phase session draws on.
    std::atomic<int> phase_id{0};
};

class ServeurEVSE {
public:
    explicit ServeurEVSE(const AdresseEVSE& adresse);

    const std::string& get_ipAddr() const { return configuration.ipAddr; }
    int get_port() const { return configuration.port; }
    int get_phase_id() const { return configuration.phase_id; }
    void set_phase_id(int phase) { configuration.phase_id = phase; }
    bool estMonophase() const { return configuration.phase_id != 3; }

    int get_max_current_setpoint() const { return max_current_setpoint; }
    void set_max_current_setpoint(int valeur) { max_current_setpoint = valeur; }

private:
    EVSESessionConf configuration;
    std::atomic<int> max_current_setpoint{0};
};
