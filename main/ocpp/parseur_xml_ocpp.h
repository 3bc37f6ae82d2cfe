#pragma once
// The saved-request file (/home/root/ocpp_save.xml): the requests of the persistent kinds, kept
// on disk from the moment they are queued until they are answered or given up, so a power cut
// loses none. The root "OCPP" holds one "liste" per priority ("priorite", then "messages" with
// the saved elements, oldest first); each element is named after its kind and holds "header"
// (chargeBoxIdentity, url), the kind's "req", "uuid", "priorite" and the four attempt counters.
//
// The document is kept in memory after the first load; every change is on disk before the
// operation returns. A change is appended to a journal beside the file ("<name>.journal", mode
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
// After a failed write the next operation loads the disk's copy again. A missing or empty file
// starts as the skeleton (four empty lists) after the load error line; one that does not parse
// is moved aside ("<name>.corrupt-<epoch>", its journal with it) and logged, never silently
// replaced. The store opens its files never through a link and only as regular files, and reads
// them within a bound (the file 32 MiB, the journal no larger than the file it follows):
// anything else in their place is moved aside the same way and logged. One mutex serialises
// every operation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <tinyxml2.h>

class MessageOCPP;
class MessageOCPP_StartTransaction;

class ParseurXML_OCPP {
public:
    explicit ParseurXML_OCPP(const std::string& chemin);
    ~ParseurXML_OCPP();
    ParseurXML_OCPP(const ParseurXML_OCPP&) = delete;
    ParseurXML_OCPP& operator=(const ParseurXML_OCPP&) = delete;

    // Appends the request's element at the end of its priority's list (persistent kinds only);
    // true once it is on disk. sousVerrou, when given, runs once the record is on disk and
    // before any other operation of the store can see the request (so before it can be sent);
    // when it fails (false), the request is withdrawn and the add fails.
    bool ajouter(const MessageOCPP& message, const std::function<bool()>& sousVerrou = {});
    // A new object for the oldest saved request of the highest priority of that charge point
    // (any charge point for an empty identity); none when there is none. Elements that yield no
    // request (other kinds, missing fields) are passed over and left in place.
    std::unique_ptr<MessageOCPP> charger_message(const std::string& chargeBoxIdentity);
    // Rewrites the element of the same kind and uuid with the request's current fields and
    // counters; the file is written in every case.
    void mettre_a_jour(const MessageOCPP& message);
    // Removes every element of the request's kind and uuid; 1 when the write failed, else 0.
    int supprimer(const MessageOCPP& message);
    // Rewrites the file as the skeleton; 1 when the write failed, else 0.
    int nettoyer();
    // Truncates the file and its journal to zero bytes (the next operation starts from the
    // skeleton).
    void effacer();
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
    // Writes the whole document and starts the journal afresh; false (and one line) when the
    // file could not be written.
    bool ecrire(const char* operation, std::string_view type);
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
    std::mutex mutex;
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
};
