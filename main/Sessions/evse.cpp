/*
 * Runs a connector's set-point server: a record shared between the session and one server thread,
 * which listens on the record's endpoint, admits only the energy-management service's address and
 * answers each request through EVSERequest. demarrer starts the thread and blocks until its first
 * attempt to listen has been noted by noterEcoute. arreter raises arret, shuts down a live
 * connection and the listening server, then joins the thread. The configuration, reference,
 * service address and published connection descriptor are guarded by the record's mutex, which the
 * thread, as a friend, also takes directly.
 */
#include "Sessions/evse.h"

#include "Sessions/evse_request.h"
#include "Sessions/journal_evse.h"
#include "system/nom_fil.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <system_error>

namespace {

// Every line logged here names the unit "EVSE" and the thread function, whichever function logs
// it.
#define JOURNAL(niveau, ...) journalEVSE("EVSE", "EVSEServerProcess", niveau, __VA_ARGS__)

constexpr int kBasePortParDefaut = 4300;

}  // namespace

// The text is formatted into 1024 bytes, so a longer one is cut there. It is always logged at
// LOG_INFO: niveau only picks the word, LOG_INFO for LOG_INFO and LOG_ERR for any other value.
void journalEVSE(const char* unite, const char* fonction, int niveau, const char* format, ...)
{
    char texte[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(texte, sizeof texte, format, arguments);
    va_end(arguments);
    syslog(LOG_INFO, "[%s | %s()]  <%s>  %s", unite, fonction,
           niveau == LOG_INFO ? "LOG_INFO" : "LOG_ERR", texte);
}

// Example: with no variable set, connector 2 gets 4300 + 2 = 4302. A variable that is not wholly a
// decimal in 0..65535 ("43x", "-1", "70000") is ignored and 4300 is kept. A base of 0 returns 0
// for every connector, and a sum above 65535 (base 65535, connector 1) also returns 0.
int portServeurEVSE(unsigned idConnecteur)
{
    int base = kBasePortParDefaut;
    if (const char* texte = std::getenv("STATION_EVSE_PORT_BASE"); texte && *texte) {
        // Cleared so that an out-of-range value is told apart from an errno left by an earlier
        // call.
        errno = 0;
        char* fin = nullptr;
        const long valeur = std::strtol(texte, &fin, 10);
        if (errno == 0 && *fin == '\0' && valeur >= 0 && valeur <= 65535)
            base = static_cast<int>(valeur);
    }
    if (base == 0)
        return 0;
    const long port = static_cast<long>(base) + idConnecteur;
    return port <= 65535 ? static_cast<int>(port) : 0;
}

ServeurEVSE::ServeurEVSE(const AdresseEVSE& adresse)
{
    configuration.ipAddr = adresse.adresse;
    configuration.port = adresse.port;
}

ServeurEVSE::~ServeurEVSE()
{
    arreter();
}

// A second call while the thread runs does nothing more. tentativeEcoute is cleared under the lock
// before the thread exists, so the wait below ends only on this start's own attempt to listen.
bool ServeurEVSE::demarrer(const std::string& adresse)
{
    if (thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> garde(verrou);
        adresseEMS = adresse;
        tentativeEcoute = false;
    }
    // Still raised after an earlier arreter; left so, the new thread would quit at once.
    arret = false;
    try {
        thread = std::thread(EVSEServerProcess, this);
        plateforme::nommerFil(thread.native_handle(), "serveur-evse");
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> garde(verrou);
    reveil.wait(garde, [this] { return tentativeEcoute; });
    return true;
}

// Called by the server thread after every attempt to listen. erreurEcoute keeps the errno of the
// last failure and a success does not clear it.
void ServeurEVSE::noterEcoute(bool ecoute, int erreur)
{
    {
        std::lock_guard<std::mutex> garde(verrou);
        enEcoute = ecoute;
        if (!ecoute)
            erreurEcoute = erreur;
        tentativeEcoute = true;
    }
    reveil.notify_all();
}

// arret and the shutdown of the connection happen under the lock the thread takes to publish or
// clear connexion. Either the thread sees arret before publishing, or the descriptor is shut down
// here. serveur.Shutdown then ends a wait for a client before the join.
void ServeurEVSE::arreter()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> garde(verrou);
        arret = true;
        // Wakes a connected exchange: the request in progress is answered, then the link ends.
        if (connexion >= 0)
            ::shutdown(connexion, SHUT_RDWR);
    }
    reveil.notify_all();
    serveur.Shutdown();
    thread.join();
    // Cleared only after the join, so no thread can set it back.
    enEcoute = false;
}

// False as soon as arret is raised, since arreter notifies reveil; true after the full delay
// otherwise.
bool ServeurEVSE::patienter(int secondes)
{
    std::unique_lock<std::mutex> garde(verrou);
    return !reveil.wait_for(garde, std::chrono::seconds(secondes), [this] { return arret.load(); });
}

void ServeurEVSE::recevoirConsignes(int courant, int puissance)
{
    max_current_setpoint = courant;
    max_power_setpoint = puissance;
    // The flag is raised after both values are stored, so a session that takes it reads these
    // values or later ones.
    consigneDemandee = true;
}

std::string ServeurEVSE::get_session_ref() const
{
    std::lock_guard<std::mutex> garde(verrou);
    return session_ref;
}

void ServeurEVSE::set_session_ref(const std::string& ref)
{
    std::lock_guard<std::mutex> garde(verrou);
    session_ref = ref;
}

EVSESessionConf ServeurEVSE::get_configuration() const
{
    std::lock_guard<std::mutex> garde(verrou);
    return configuration;
}

// The endpoint read under the lock is put back after the copy, so a configuration from the service
// never moves the address or port the server listens on and announces.
void ServeurEVSE::set_configuration(const EVSESessionConf& conf)
{
    std::lock_guard<std::mutex> garde(verrou);
    const std::string ipAddr = configuration.ipAddr;
    const int port = configuration.port;
    configuration = conf;
    configuration.ipAddr = ipAddr;
    configuration.port = port;
}

std::string ServeurEVSE::get_ipAddr() const
{
    std::lock_guard<std::mutex> garde(verrou);
    return configuration.ipAddr;
}

int ServeurEVSE::get_port() const
{
    std::lock_guard<std::mutex> garde(verrou);
    return configuration.port;
}

int ServeurEVSE::get_phase_id() const
{
    std::lock_guard<std::mutex> garde(verrou);
    return configuration.phase_id;
}

void ServeurEVSE::set_phase_id(int phase)
{
    std::lock_guard<std::mutex> garde(verrou);
    configuration.phase_id = phase;
}

void ServeurEVSE::reinitialiser()
{
    max_current_setpoint = 0;
    max_power_setpoint = 0;
    ev_current = 0;
    ev_voltage = 0;
    consigneDemandee = false;
    set_session_ref(std::string());
}

void EVSEServerProcess(ServeurEVSE* record)
{
    IpcServer& serveur = record->serveur;
    serveur.SetMaxNumberOfWaitingConnections(6);
    JOURNAL(LOG_INFO, "Init IPC server...");
    // Starts at 1, the success result, so the first failure is logged and later ones only when
    // Init returns a different result.
    int precedent = 1;
    for (;;) {
        const std::string ipAddr = record->get_ipAddr();
        // Cleared so that erreur is the errno of this attempt alone.
        errno = 0;
        const int resultat = serveur.Init(record->get_port(), ipAddr);
        const int erreur = errno;
        if (resultat == 1)
            break;
        if (resultat != precedent)
            JOURNAL(LOG_ERR, "Cannot init IPC server !");
        precedent = resultat;
        record->noterEcoute(false, erreur);
        if (!record->patienter(5))
            return;
    }
    JOURNAL(LOG_INFO, "IPC server initialized");
    {
        // A server given port 0 took a free one: that is the port announced to the service.
        std::lock_guard<std::mutex> garde(record->verrou);
        if (record->configuration.port == 0)
            record->configuration.port = serveur.GetPort();
    }
    record->noterEcoute(true, 0);
    const std::string ipAddr = record->get_ipAddr();
    const int port = record->get_port();
    // Address and port are read once: set_configuration never changes them.
    while (!record->arret) {
        JOURNAL(LOG_INFO, "EVSE server (ip = %s): waiting for connection on port %d...", ipAddr.c_str(), port);
        int connexion = -1;
        if (serveur.WaitClientConnection(connexion) < 0) {
            // A failed wait after arreter's Shutdown ends the thread here.
            if (record->arret)
                return;
            JOURNAL(LOG_ERR, "Cannot establish connection, try again");
            // A failing accept (no descriptor left...) is not retried in a busy loop.
            if (!record->patienter(1))
                return;
            continue;
        }
        const std::string pair = IpcServer::GetClientAddress(connexion);
        std::string adresseEMS;
        bool admis = false;
        {
            std::lock_guard<std::mutex> garde(record->verrou);
            adresseEMS = record->adresseEMS;
            // An empty service address admits no peer. The descriptor is published only while no
            // stop is under way, under the lock arreter takes.
            admis = !adresseEMS.empty() && pair == adresseEMS;
            if (admis && !record->arret)
                record->connexion = connexion;
        }
        if (!admis) {
            JOURNAL(LOG_ERR, "Connection refused from %s: not the energy-management service (%s) !",
                    pair.c_str(), adresseEMS.c_str());
            IpcServer::CloseClientConnection(connexion);
            continue;
        }
        // Stop raised between the accept and the publication: arreter never saw this connection,
        // so it is closed here.
        if (record->arret) {
            IpcServer::CloseClientConnection(connexion);
            return;
        }
        JOURNAL(LOG_INFO, "New connection detected on server for %s port %d !", ipAddr.c_str(), port);
        for (;;) {
            std::string requete;
            // Each request gets one reply, an error reply included, before the next read. A 0
            // result ends the exchange without a log line, a negative one with one; 30 and 10 are
            // the receive and send limits passed to IpcServer.
            const int recu = IpcServer::GetDataFromClient(connexion, requete, 30);
            if (recu == 0)
                break;
            if (recu < 0) {
                JOURNAL(LOG_ERR, "Error occurred while waiting for request !");
                break;
            }
            std::string reponse;
            if (EVSERequest::Process(record, requete, reponse) < 0)
                JOURNAL(LOG_ERR, "Error detected while processing request !");
            if (IpcServer::SendDataToClient(connexion, reponse, 10) < 0) {
                JOURNAL(LOG_ERR, "Error occurred while sending response  !");
                break;
            }
        }
        {
            // connexion is reset and the descriptor closed under the lock, so arreter cannot shut
            // down a descriptor number already closed and reused.
            std::lock_guard<std::mutex> garde(record->verrou);
            record->connexion = -1;
            IpcServer::CloseClientConnection(connexion);
        }
    }
}
