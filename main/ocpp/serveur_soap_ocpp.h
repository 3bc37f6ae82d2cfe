#pragma once
// The station's SOAP server, through which the central system calls the charge points: a
// listener thread that keeps the server socket bound on the port "portEcoute" and accepts
// connections, and one detached thread per accepted connection, which serves its requests
// (HTTP keep-alive, at most 10 requests per connection) on its own copy of the SOAP context.
//
// Each listening attempt binds once (address reuse, backlog 100), on the configured address or
// on all interfaces, then accepts until an accept fails (an hour without a connection
// included); the next attempt follows 100 ms later. A failed bind is logged once per distinct
// error number, with "[Ecoute] - inactive -" once per fall, and the next bind that works logs
// "[Ecoute] - active -". At most `connexionsMax` connections are served at once: the others
// wait in the backlog until one ends. A connection that stays silent 60 s, or whose answer is
// blocked 30 s, is dropped, and so is a request (or an answer) not whole within 20 s. While
// every place is taken and a caller waits, the connection that has waited longest for its
// request (at least 2 s) gives its place up: slow or idle peers cannot hold the server off.
//
// A body comes with its length announced or in chunks ("Transfer-Encoding: chunked", as HTTP/1.1
// clients send a body they write as it goes). The chunks are decoded here as they are received
// (the engine's own decoding does not hold with the XML bounds below), so that the engine reads
// a plain body; a request with both a length and chunks is refused with 400, and so is a
// malformed framing (a size that is no hexadecimal number, a bad extension or trailer field,
// chunk data not followed by its line end). What the engine did not need of a chunked body
// (what follows the envelope, the last chunk) is read and dropped before the answer, so that the
// connection serves the next request; bytes past the body's end close it after the answer.
//
// Cost bounds: a body announced over 1 MiB is refused with 413 before it is read, and so is a
// chunked body once its decoded size would pass 1 MiB (told by the size of the chunk that would
// take it past); the write side is then shut and what the peer still sends is read and dropped,
// 2 s and 16 MiB at most, before the close, so that a peer that writes its whole body before
// reading gets the refusal (a malformed chunked body too). The XML of the body is bounded in depth
// (elements the engine skips included), in repeated elements and in attributes (namespace
// declarations included) per element, so any accepted envelope is parsed in milliseconds. A body
// ends at its announced length or at its last chunk: an envelope cut short gets its fault at
// once, not when its time is up.
//
// The server stops with the object: the listening socket and every open connection are shut
// down, and the destructor returns once the listener and every connection thread have ended.

#include "common/corps_morceaux.h"
#include "ocpp/bornes_xml.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ChargePointServiceSoapService;
class GestionOCPP;

class EcouteOCPP {
public:
    static constexpr unsigned CONNEXIONS_MAX_DEFAUT = 16;
    static constexpr unsigned long TAILLE_CORPS_MAX = 1024 * 1024;

    // port: the listening port (0: one the system picks, for the tests); adresse: the local
    // IPv4 address to listen on, empty for every interface; connexionsMax: connections served
    // at once (0 is taken as 1).
    EcouteOCPP(GestionOCPP* gestion, int port, const std::string& adresse, unsigned connexionsMax);
    ~EcouteOCPP();
    EcouteOCPP(const EcouteOCPP&) = delete;
    EcouteOCPP& operator=(const EcouteOCPP&) = delete;

    // Starts the listener thread.
    void demarrer();
    // One listening attempt: bind, then accept until an accept fails.
    void ecouter();

    std::string get_nom() const { return nom; }
    GestionOCPP* get_gestion() const { return gestion; }
    // The port the server is bound to; 0 while it is not bound.
    int get_port_lie() const { return portLie; }
    // Connections being served.
    unsigned get_connexions() const;

private:
    struct Connexion;
    struct EtatConnexion {
        int socket;
        // Waiting for a request (or for its end) since that time, or serving one.
        bool attente = true;
        std::chrono::steady_clock::time_point depuis = std::chrono::steady_clock::now();
        // Touched by the connection's thread only.
        BornesXml bornes;
        // Bytes of the request's body not read yet, once its headers announced its length.
        // Touched by the connection's thread only.
        std::optional<long long> corpsRestant;
        // The request was refused on its announced length, before its body was read, or on its
        // chunks: the connection is closed as HTTP/1.1 servers do, after reading what the peer
        // still sends. Touched by the connection's thread only.
        bool corpsRefuse = false;
        // The request's headers are read: what is received is its body's, which the XML bounds
        // count. Touched by the connection's thread only.
        bool corpsEnCours = false;
        // A body in chunks, decoded as it is received. Touched by the connection's thread only.
        std::optional<CorpsMorceaux> morceaux;
        // Bytes were received past the end of a chunked body (a next request sent before this
        // answer). Touched by the connection's thread only.
        bool excedent = false;
    };
    // The state of that connection; it stays in place until the connection's thread ends.
    EtatConnexion* etat(const struct soap* soap);
    void boucle_ecoute();
    // Shuts down every connection whose request is not whole within its time limit.
    void surveiller_delais();
    // Wakes the deadline supervisor when it sleeps without a time limit (mutexConnexions held).
    void eveiller_surveillance();
    // Accepts on the bound socket until an accept fails; the engine's error code.
    int boucle_acceptation();
    // Hands the accepted connection to a new thread; closes it when no thread could be made.
    void lancer_connexion();
    static void* traiter_connexion(void* argument);
    // Closes a connection's socket, frees its context and counts it out.
    void terminer_connexion(ChargePointServiceSoapService* copie);
    // When every place is taken and a caller waits in the backlog, shuts down the connection
    // that has waited longest for a request.
    void liberer_place();
    // The connection waits for a request (en attente) or serves one.
    static void marquer(struct soap* soap, bool attente);
    static int fermer_connexion(struct soap* soap);
    static int lire_entete(struct soap* soap, const char* cle, const char* valeur);
    // The engine's HTTP reading, then the length of body still to come.
    static int lire_http(struct soap* soap);
    // The engine's receive, held to the body's announced length, or its chunks decoded.
    static size_t recevoir(struct soap* soap, char* tampon, size_t taille);
    // The status that refuses a chunked body after that reading of `recus` bytes (400 malformed,
    // 413 past the bound), SOAP_OK while it is taken; bytes past its end are noted.
    static int statut_morceaux(EtatConnexion& etat, const CorpsMorceaux::Lecture& lecture,
                               size_t recus);
    // Reads and drops what is left of a chunked body once its envelope is read, until its end:
    // the status that refuses it (400, 413) or SOAP_OK.
    int finir_morceaux(struct soap* soap, EtatConnexion& etat);
    static int filtrer_reception(struct soap* soap, char* tampon, size_t* taille, size_t max);
    static int requete_lue(struct soap* soap);
    static int requete_servie(struct soap* soap);
    void log(int niveau, const std::string& texte) const;

    const std::string nom = "OCPP";
    GestionOCPP* const gestion;
    const int port;
    const std::string adresse;
    const unsigned connexionsMax;
    int derniere_erreur = 0;
    bool actif = true;
    std::atomic<int> portLie{0};
    ChargePointServiceSoapService* service;
    // The engine's own close of a connection socket, wrapped by fermer_connexion; set before
    // the listener starts.
    int (*fermerMoteur)(struct soap*) = nullptr;
    int (*lireEnteteMoteur)(struct soap*, const char*, const char*) = nullptr;
    int (*lireHttpMoteur)(struct soap*) = nullptr;
    size_t (*recevoirMoteur)(struct soap*, char*, size_t) = nullptr;
    std::thread fil;
    std::thread filDelais;
    std::atomic<bool> arret{false};
    // The listening socket, between its bind or close and the stop.
    std::mutex mutexMaitre;

    // The connections being served, by context: their sockets (for the stop and the places)
    // and what they are doing.
    mutable std::mutex mutexConnexions;
    std::condition_variable finConnexion;
    // The deadline supervisor sleeps on it; au repos: with no connection waiting.
    std::condition_variable reveilDelais;
    bool surveillanceAuRepos = false;
    unsigned connexions = 0;
    std::map<const struct soap*, EtatConnexion> etats;
};
