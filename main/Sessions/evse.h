#pragma once
// The set-point server of one charging session: the record of what the session and the
// energy-management service exchange, and the thread that serves the service's requests on the
// session's own TCP port (4300 plus the connector id).
//
// The service connects back to the session to push its current and power set-points
// ("cmd_id" 1) and to ask for the session's figures ("cmd_id" 2); see EVSERequest for the
// protocol. The server listens on the station's own address only and serves no peer but the
// energy-management service's address; a refused peer is logged.
//
// Threads: the server thread writes the set-points; the context thread reads them, the charge
// sequences write the measured values, the opener writes the reference and the configuration.
// Numbers are atomics, the texts and the configuration are under the record's mutex.
//
// Log lines go to the system log: "[EVSE | <function>()]  <LOG_INFO|LOG_ERR>  <text>".

#include "loadpilot/ems_client.h"
#include "messway/ipc_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Endpoint of a connector's local server for the energy-management service: the station's
// Ethernet IPv4 address and the port 4300 plus the connector id.
struct AdresseEVSE {
    std::string adresse;
    int port = 0;
};

// The set-point port of a connector: 4300 plus its id. The environment variable
// STATION_EVSE_PORT_BASE names another base for tests; 0 there gives every server a free port.
int portServeurEVSE(unsigned idConnecteur);

class ServeurEVSE {
public:
    explicit ServeurEVSE(const AdresseEVSE& adresse);
    // Stops the thread (see arreter).
    ~ServeurEVSE();
    ServeurEVSE(const ServeurEVSE&) = delete;
    ServeurEVSE& operator=(const ServeurEVSE&) = delete;

    // Starts the server thread, which serves only the peer at adresseEMS, and waits for its first
    // attempt to listen (estEnEcoute then tells how it went; a server that cannot listen tries
    // again every 5 s). False when the thread cannot be created (the session then never
    // receives a set-point).
    bool demarrer(const std::string& adresseEMS);
    // Ends the server thread and waits for it: the request being served is answered first.
    void arreter();
    bool estDemarre() const { return thread.joinable(); }
    // True once the server listens on its port.
    bool estEnEcoute() const { return enEcoute; }
    // The system error of the last attempt to listen that failed (0 when none did).
    int get_erreurEcoute() const { return erreurEcoute; }
    // The port listened on once initialised (the configured one, or the free port taken for a
    // configured 0); 0 before.
    int get_portEcoute() const { return serveur.GetPort(); }

    int get_max_current_setpoint() const { return max_current_setpoint; }
    void set_max_current_setpoint(int valeur) { max_current_setpoint = valeur; }
    int get_max_power_setpoint() const { return max_power_setpoint; }
    void set_max_power_setpoint(int valeur) { max_power_setpoint = valeur; }
    int get_ev_current() const { return ev_current; }
    void set_ev_current(int valeur) { ev_current = valeur; }
    int get_ev_voltage() const { return ev_voltage; }
    void set_ev_voltage(int valeur) { ev_voltage = valeur; }
    // Stores the set-points of a served request of the service and notes that it came, even
    // with 0 (server thread).
    void recevoirConsignes(int courant, int puissance);
    // True once after each served set-point request; taken by the session.
    bool prendreConsigneDemandee() { return consigneDemandee.exchange(false); }

    std::string get_session_ref() const;
    void set_session_ref(const std::string& ref);
    EVSESessionConf get_configuration() const;
    // Stores the configuration sent with an accepted StartSession; the endpoint stays.
    void set_configuration(const EVSESessionConf& conf);
    std::string get_ipAddr() const;
    int get_port() const;
    int get_phase_id() const;
    void set_phase_id(int phase);
    // One phase instead of three: the AC charge counts its energy on one phase.
    bool estMonophase() const { return get_phase_id() != 3; }

    // Back to no session: set-points, measured values and reference emptied; the stored
    // configuration stays.
    void reinitialiser();

    EMSClient& get_client() { return client; }

private:
    friend void EVSEServerProcess(ServeurEVSE* record);
    // Waits for the delay unless the thread is being stopped; false when it is.
    bool patienter(int secondes);
    // The outcome of an attempt to listen (server thread).
    void noterEcoute(bool ecoute, int erreur);

    mutable std::mutex verrou;
    EVSESessionConf configuration;
    std::string session_ref;
    std::string adresseEMS;
    std::atomic<int> ev_current{0};
    std::atomic<int> ev_voltage{0};
    std::atomic<int> max_current_setpoint{0};
    std::atomic<int> max_power_setpoint{0};
    std::atomic<bool> consigneDemandee{false};
    EMSClient client;
    IpcServer serveur;
    std::atomic<bool> arret{false};
    std::atomic<int> connexion{-1};
    std::atomic<bool> enEcoute{false};
    std::atomic<int> erreurEcoute{0};
    bool tentativeEcoute = false;
    std::condition_variable reveil;
    std::thread thread;
};

// The server thread: initialises the server (every 5 s until it works), then serves one
// connection at a time, any number of requests each, until the record stops it.
void EVSEServerProcess(ServeurEVSE* record);
