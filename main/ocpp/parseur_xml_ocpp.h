#pragma once
// The saved-request file (/home/root/ocpp_save.xml): the requests of the persistent kinds, kept
// on disk from the moment they are queued until they are answered or given up, so a power cut
// loses none. The root "OCPP" holds one "liste" per priority ("priorite", then "messages" with
// the saved elements, oldest first); each element is named after its kind and holds "header"
// (chargeBoxIdentity, url), the kind's "req", "uuid", "priorite" and the four attempt counters.
//
// The document is kept in memory after the first load; every change is written to disk
// atomically (mode 0600: the file carries payment reports) and synchronised before the operation
// returns; after a failed write the next operation loads the disk's copy again. A missing or
// empty file starts as the skeleton (four empty lists) after the load error line; one that does
// not parse is moved aside ("<name>.corrupt-<epoch>") and logged, never silently replaced. One
// mutex serialises every operation.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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
    // true once it is on disk.
    bool ajouter(const MessageOCPP& message);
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
    // Truncates the file to zero bytes (the next operation starts from the skeleton).
    void effacer();
    // The StartTransaction answered with that id: the saved StopTransaction and MeterValues of
    // its charge point and connector that follow it, up to the next StartTransaction there, and
    // still carry transactionId 0 are rewritten with the id.
    void renseigner_transactionId(const MessageOCPP_StartTransaction& start, int transactionId);

    // Rebuilds one request from its element; none for a kind that is never saved or a missing
    // required field. A missing "priorite" takes its list's.
    static std::unique_ptr<MessageOCPP> reconstruire(const tinyxml2::XMLElement& element,
                                                     int prioriteListe);
    // Writes the request's whole element under parent.
    static void ecrire_element(tinyxml2::XMLElement& parent, const MessageOCPP& message);

    static constexpr int NOMBRE_PRIORITES = 4;

private:
    // Loads the file once; the "messages" of the priority, made (and written) when missing.
    tinyxml2::XMLElement* messages(int priorite);
    tinyxml2::XMLElement* racine();
    void charger();
    void squelette();
    // Writes the document; false (and one line) when it failed.
    bool ecrire(const char* operation);
    void log(int niveau, const std::string& texte) const;

    const std::string chemin;
    std::mutex mutex;
    tinyxml2::XMLDocument document;
    bool charge = false;
};
