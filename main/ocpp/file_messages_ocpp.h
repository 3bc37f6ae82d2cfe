#pragma once
// The outgoing queue: four lists by priority (0 highest), sent one request at a time from the
// manager's pump thread. A charge point's requests other than its BootNotification wait until
// the central system has accepted it; at most one request per charge point and per priority is
// answered or removed per pass, in order of arrival. The queue books each attempt's outcome
// (callbacks, attempts, removal, reachability of the central system) and keeps the data of the
// 60-second send watchdog that the supervision thread enforces.
//
// Any thread may queue a request; one mutex guards the lists and the passes, released while an
// exchange or a callback runs (a callback may queue a request). The send flag and deadline are
// atomics.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GestionOCPP;
class GestionTransferts;
class MessageOCPP;
class PDC;
class PDC_Infos_OCPP;
class ParseurXML_OCPP;

class FileMessagesOCPP {
public:
    // gestion: the manager whose threads are woken when a request is listed (its pump) and when
    // a send starts (its supervision); none in tests that run the passes themselves.
    // chemin: the saved-request file of the persistent kinds.
    FileMessagesOCPP(GestionOCPP* gestion, const std::string& chemin);
    ~FileMessagesOCPP();
    FileMessagesOCPP(const FileMessagesOCPP&) = delete;
    FileMessagesOCPP& operator=(const FileMessagesOCPP&) = delete;

    // Takes the request: a persistent kind is written into the saved-request file and released
    // (an incomplete one is dropped there with its line, never saved); the others are listed.
    // One of an unknown or OCPP-disabled charge point is dropped: its failure
    // callback runs first (an Authorize is never left undecided), then it is logged and freed.
    // True unless it was dropped.
    bool ajouter_message(std::unique_ptr<MessageOCPP> message);
    // What became of a request handed to the queue: listed or saved on disk, dropped at intake
    // (it will never exist), or held in memory only (the disk refused it: it is sent all the
    // same, and written once the disk takes writes; it must not be handed again).
    enum class Ajout { pris, ecarte, enMemoire };
    // ajouter_message, with its outcome; quittance as the saved-request file's add takes it (a
    // persistent kind only: run once the request is on disk, or once it has left the file).
    Ajout ajouter(std::unique_ptr<MessageOCPP> message,
                  const std::function<bool()>& quittance = {});

    // One pass over the lists, after the saved-request file's catching up with a disk that
    // refused it; true when a request was sent or removed (another pass may have work at once).
    bool pomper();
    // Ages every listed request's retry clock by that many seconds.
    void vieillir_messages(uint32_t secondes);
    // Seconds until the next listed request that may go is due: 0 when one is due now, none when
    // no request can go until something else happens (an acceptance, a new request); at most 1
    // while the saved-request file has something to catch up.
    std::optional<uint32_t> secondes_avant_echeance() const;
    // A new BootNotification of that charge point: answered flag set, acceptance and
    // reachability cleared.
    void reinitialiser_boot(const std::string& chargeBoxIdentity);

    // Send watchdog: the deadline is the start of the send + 60 s, on the station's monotonic
    // clock. The wall clock may be set while a send is out (the central system's time, taken from
    // another charge point's answer), and that must neither cut the send at once nor put its cut
    // off.
    void armer_echeance_envoi();
    bool get_envoi_en_cours() const { return envoi_en_cours; }
    std::chrono::steady_clock::time_point get_echeance_envoi() const { return echeance_envoi; }
    GestionOCPP* get_gestion_ocpp() const { return gestion; }
    std::string get_nom() const { return nom; }
    // Erases every saved request, in one operation of the saved-request file: the file becomes
    // the skeleton, or is truncated in place when the disk refuses a new one.
    void effacer_sauvegarde();
    // Number of listed requests.
    size_t taille() const;
    // The remote transfers, created with the queue; their threads run when the queue has a
    // manager.
    GestionTransferts* get_transferts() const { return transferts.get(); }
    ParseurXML_OCPP* get_sauvegarde() const { return sauvegarde.get(); }
    // The requests saved in that file and its journal as they stand on disk, rebuilt, by
    // priority then oldest first (read only, so beside a running store).
    static std::vector<std::unique_ptr<MessageOCPP>> lire_sauvegarde(const std::string& chemin);
    // This queue's saved requests as memory holds them (the store's truth, ahead of the disk
    // while the disk refuses writes), in lire_sauvegarde's order.
    std::vector<std::unique_ptr<MessageOCPP>> requetes_sauvegardees() const;

    // SOAP faults after which a saved request is given up. Faults are counted apart from the
    // transport failures (which keep each kind's limit), by uuid, for the life of the queue.
    static constexpr uint32_t FAUTES_MAX = 5;

    static constexpr int NOMBRE_PRIORITES = 4;
    static constexpr std::chrono::seconds DELAI_ENVOI{60};

private:
    // The saved requests of each online charge point, one step each; true when something
    // happened. Only the pump runs it.
    bool pomper_sauvegardes(const std::vector<PDC*>& pdcs);
    // Books the outcome of the saved request in hand.
    void conclure_sauvegarde(PDC_Infos_OCPP* infos);
    void abandonner_sauvegarde(int niveau, const std::string& texte);

    using Liste = std::list<std::unique_ptr<MessageOCPP>>;

    // One request of a charge point: walks that list for it; true when something happened.
    bool pomper_liste(Liste& liste, const std::string& identite, PDC_Infos_OCPP* infos,
                      std::unique_lock<std::mutex>& verrou);
    void envoyer(MessageOCPP* message);
    void rejeter(std::unique_ptr<MessageOCPP> message, int niveau, const std::string& texte);
    void log(int niveau, const std::string& texte) const;

    const std::string nom = "OCPP";
    GestionOCPP* const gestion;
    mutable std::mutex mutex;
    Liste listes[NOMBRE_PRIORITES];
    const std::unique_ptr<ParseurXML_OCPP> sauvegarde;
    // The saved request in hand (pump only).
    std::unique_ptr<MessageOCPP> message_sauvegarde;
    // SOAP faults of the saved requests, by uuid (pump only): kept when the request in hand is
    // swapped for another charge point's.
    std::map<std::string, uint32_t> fautes;
    std::atomic<bool> envoi_en_cours{false};
    std::atomic<std::chrono::steady_clock::time_point> echeance_envoi{};
    std::unique_ptr<GestionTransferts> transferts;
};
