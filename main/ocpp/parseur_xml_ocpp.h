#pragma once
// The saved-request file (/home/root/ocpp_save.xml): the requests of the persistent kinds, kept
// on disk from the moment they are queued until they are answered or given up, so a power cut
// loses none. The root "OCPP" holds one "liste" per priority ("priorite", then "messages" with
// the saved elements, oldest first); each element is named after its kind and holds "header"
// (chargeBoxIdentity, url), the kind's "req", "uuid", "priorite" and the four attempt counters.
//
// The document is kept in memory after the first load; while the disk takes writes, every change
// is on disk before the operation returns. A change is appended to a journal beside the file ("<name>.journal", mode
// 0600), one self-checking record each, synchronised; records are written over zeros laid down
// ahead of them, so that the journal's size, and with it the file system's metadata, seldom
// changes. The file is rewritten whole, atomically (mode 0600: the file carries payment
// reports), only once the journal has grown past the file's size or when the store becomes
// empty, and the journal is then emptied. So draining n saved requests writes bytes in
// proportion to n, not to its square. The journal names the file it follows: the size and
// checksum of its content and the number of its rewrite, which the file carries on its root
// ("generation"; the skeleton carries none and no journal record follows it). A journal left by a
// cut between the two steps of a rewrite, or that could not be emptied, no longer matches and is
// ignored, even when the rewrite gave the same content back. A load plays the journal over the file (a last record cut short by a power cut
// is ignored with one line) and, when it played any, rewrites the file and empties the journal.
// A write the disk refuses costs durability, never a request: memory stays the store's truth,
// the change is kept there (the requests are still sent from it), and the whole document is
// written again, once, as soon as the disk takes it (an attempt a second at most, whatever the
// operations meanwhile, which only change memory); the refusal is logged when it starts, at
// most once a minute while it lasts, and when it ends. An empty store needs neither an inode nor
// a block: refused its skeleton, the file and its journal are truncated in place, and so the
// write that empties it is never held back by that pace (the requests answered must not be sent
// again after a restart). A missing or empty file starts as the skeleton (four empty lists) after the load error line; one that does not parse
// is moved aside ("<name>.corrupt-<epoch>", its journal with it) and logged, never silently
// replaced. The store opens its files never through a link and only as regular files, and reads
// them within a bound (the file 32 MiB, the journal no larger than the file it follows):
// anything else in their place is moved aside the same way and logged. One mutex serialises
// every operation.

#include "system/log_throttle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>

class MessageOCPP;
class MessageOCPP_StartTransaction;

class ParseurXML_OCPP {
public:
    explicit ParseurXML_OCPP(const std::string& chemin);
    ~ParseurXML_OCPP();
    ParseurXML_OCPP(const ParseurXML_OCPP&) = delete;
    ParseurXML_OCPP& operator=(const ParseurXML_OCPP&) = delete;

    // Appends the request's element at the end of its priority's list (persistent kinds only;
    // false for another, which is not kept); true once it is on disk, false when the disk
    // refused it: it is kept in memory all the same (to be sent, and written with the whole
    // store once the disk takes writes). quittance, when given, runs under the store's lock as
    // soon as the request's fate no longer hangs on anything but the disk: once its record is
    // on disk, or once it leaves the store (answered, given up, erased) before that; until
    // then, and again after each failure of its own (false), it waits, tried again by later
    // operations. On disk at once, it runs before any other operation can see the request.
    bool ajouter(const MessageOCPP& message, const std::function<bool()>& quittance = {});
    // A new object for the oldest saved request of the highest priority of that charge point
    // (any charge point for an empty identity); none when there is none. Elements that yield no
    // request (other kinds, missing fields) are passed over and left in place.
    std::unique_ptr<MessageOCPP> charger_message(const std::string& chargeBoxIdentity);
    // Rewrites the element of the same kind and uuid with the request's current fields and
    // counters; the file is written in every case.
    void mettre_a_jour(const MessageOCPP& message);
    // Removes every element of the request's kind and uuid; 1 when the write failed, else 0.
    int supprimer(const MessageOCPP& message);
    // Empties the store: the file becomes the skeleton, or is truncated in place when the disk
    // refuses a new one; 1 when even that failed (memory, empty, is then ahead of the disk),
    // else 0.
    int nettoyer();
    // A quittance due at once (nothing to wait for): run now, under the store's lock, and tried
    // again like any other when it fails.
    void confier(const std::function<bool()>& quittance);
    // While the disk is behind memory: writes the whole document when the last attempt is a
    // second old or more; then (or when nothing is behind) runs the quittances that are due.
    // Run by the pump at each pass.
    void rattraper();
    // Memory holds changes the disk refused so far, or a quittance waits.
    bool en_retard() const;
    // The disk does not hold exactly what memory holds: from a change it refused (a request
    // added, rewritten or removed, the store emptied) until a whole write passes. An emptied
    // store stays behind until its emptying is on disk, or the requests answered would be sent
    // again after a restart.
    bool disque_en_retard() const;
    // One look at the store and at its disk, read as a restart would read it (the file with its
    // journal played over it): whether the disk is behind memory, and the saved requests that
    // memory alone holds ("[StopTransaction] uuid(...) transactionId(...) meterStop(...) ..."),
    // those a restart now would lose. A request the disk holds with the same texts is not one of
    // them, whatever its attempt counters; one the disk holds with other texts (its transaction
    // id not yet there) is. None when the disk is up to date.
    struct EnMemoireSeulement {
        bool retard = false;
        std::vector<std::string> requetes;
    };
    EnMemoireSeulement en_memoire_seulement() const;
    // The saved requests as memory holds them, rebuilt, by priority then oldest first.
    std::vector<std::unique_ptr<MessageOCPP>> requetes();
    // The requests a document holds, rebuilt, by priority then oldest first.
    static std::vector<std::unique_ptr<MessageOCPP>> reconstruire_tout(
        const tinyxml2::XMLDocument& document);
    // The StartTransaction answered with that id: the saved StopTransaction and MeterValues of
    // its charge point and connector that follow it, up to the next StartTransaction there, and
    // still carry transactionId 0 are rewritten with the id.
    void renseigner_transactionId(const MessageOCPP_StartTransaction& start, int transactionId);

    // Rebuilds one request from its element; none for a kind that is never saved or a missing
    // required field. A missing "priorite" takes its list's.
    static std::unique_ptr<MessageOCPP> reconstruire(const tinyxml2::XMLElement& element,
                                                     int prioriteListe);
    // Writes the request's whole element at the end of parent.
    static tinyxml2::XMLElement& ecrire_element(tinyxml2::XMLElement& parent,
                                                const MessageOCPP& message);
    // The saved requests as they stand on disk: the file with its journal played over it, read
    // without writing anything (so beside a running store). The file's load error when it did
    // not load.
    static tinyxml2::XMLError lire(const std::string& chemin, tinyxml2::XMLDocument& document);

    static constexpr int NOMBRE_PRIORITES = 4;
    // Between two attempts to write a store the disk is behind, and between two lines saying it
    // still refuses.
    static constexpr std::chrono::seconds DELAI_RATTRAPAGE{1};
    static constexpr std::chrono::seconds DELAI_RAPPEL_REFUS{60};

private:
    struct Liste;
    class Etat;

    // The "messages" of the priority, made (and written) when missing. type: the kind of
    // request the operation under way is about, the detail of its crash points (none for a
    // load or a clean-up).
    Liste& liste(int priorite, std::string_view type);
    // Loads the file and plays its journal, once: run first by each operation, never in the
    // middle of one (a load replaces the lists the operation holds).
    void charger();
    void squelette();
    // Writes the whole document and starts the journal afresh; false when the file could not be
    // written (memory is then ahead of the disk). While it is already behind, only an attempt
    // that the delay allows is made (false without one).
    bool ecrire(const char* operation, std::string_view type);
    // The write itself, whatever the delay; a refusal starts (or goes on with) the disk's
    // lag, a success ends it.
    bool ecrire_document(const char* operation, std::string_view type);
    // The disk refused a write: memory stays ahead until a whole write passes.
    void refus_disque(const char* operation, const std::string& cible, int erreur);
    // Runs the quittances due (see ajouter); those that fail stay.
    void regler_quittances();
    // The quittances of that request are due: it left the store.
    void echoir(const std::string& kind, const std::string& uuid);
    // Every quittance is due: every request is on disk, or the store was erased.
    void tout_echoir();
    // Appends the records to the journal and synchronises it, or writes the whole document when
    // the journal has grown past the file, the store is empty or the journal is not usable.
    bool noter(const char* operation, std::string_view type, const std::string& enregistrements);
    // Removes every element of the request's kind and uuid and notes it; false when the write
    // failed.
    bool retirer(const MessageOCPP& message);
    // Empties the journal, whose first record will follow that content of the file; false on
    // failure.
    bool remettre_journal(const std::string& contenuFichier);
    // No saved element in any list.
    bool vide() const;
    // Moves what stands at the journal's path aside ("<path>.corrupt-<epoch>") and logs why.
    void ecarter_journal(const std::string& raison);
    void fermer_journal();
    static void log(int niveau, const std::string& texte);

    const std::string chemin;
    const std::string cheminJournal;
    mutable std::mutex mutex;
    tinyxml2::XMLDocument document;
    const std::unique_ptr<Etat> etat;
    bool charge = false;
    int journal = -1;
    // The journal can take records (it names the file on disk).
    bool journalPret = false;
    // Its first line, naming the file on disk (size and checksum), written with its first record.
    std::string enteteJournal;
    size_t tailleJournal = 0;    // where its records end
    size_t capaciteJournal = 0;  // its size on disk, zeros past its records
    size_t tailleFichier = 0;
    // The rewrite number of the file on disk (0: the skeleton or an unnumbered file), and the
    // highest one met, file or journal: the next rewrite takes the one after it.
    uint64_t generationFichier = 0;
    uint64_t derniereGeneration = 0;

    // The disk's lag: memory holds changes no file holds. When the last attempt was made, the
    // pace of the lines saying it lasts, and how many writes were refused since it began.
    bool retard = false;
    std::chrono::steady_clock::time_point dernierEssai;
    plateforme::LogThrottle rappelRefus{DELAI_RAPPEL_REFUS};
    unsigned refus = 0;
    // What waits for a request's fate (see ajouter): its kind and uuid, and whether it is due.
    struct Quittance {
        std::string cle;
        std::function<bool()> rappel;
        bool due = false;
    };
    std::vector<Quittance> quittances;
};
