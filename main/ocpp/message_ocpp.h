#pragma once
// One request to the central system, as the outgoing queue holds it: the charge point it belongs
// to, the central system's URL, its priority, its attempt bookkeeping and retry clock, its two
// callbacks, its send state and last error, its unique identifier and SOAP action. Each kind
// derives from it and adds its request and answer records and its exchange.
//
// A request is touched only by the pump thread while it is queued (its builder hands it over
// and no longer touches it); the callbacks run on the pump thread too.

#include <cstdint>
#include <ctime>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

class ClientSoapOCPP;
class FileMessagesOCPP;
class GestionOCPP;
class MessageOCPP;

// Send state of a request.
enum EtatMessage {
    a_envoyer = 0,      // waiting to be sent
    en_cours = 1,       // the SOAP exchange is running
    echec = 2,          // the last attempt failed
    termine = 3,        // the central system answered
    echec_immediat = 4  // the attempt failed before the request left completely: not counted
};

// A request's callback: the queue and the request, which it may use only while it runs.
using RappelOCPP = void (*)(FileMessagesOCPP* file, MessageOCPP* message);

// The charge-point prefix of every OCPP log line: "[PDC n]" for an identity that names a charge
// point of the model, else "[     ]".
std::string prefixe_PDC(const std::string& chargeBoxIdentity);

// The station clock's time in seconds since the epoch.
time_t secondes_station();

// A time as the log lines show it: local time "%d/%m/%Y %H:%M:%S(%z)".
std::string texte_heure_locale(time_t t);

class MessageOCPP {
public:
    virtual ~MessageOCPP() = default;
    MessageOCPP(const MessageOCPP&) = delete;
    MessageOCPP& operator=(const MessageOCPP&) = delete;

    // Text of the request's fields for the ok line; empty by default.
    virtual std::string texte_requete() const;
    // The operation's name ("Heartbeat"), also the kind's name in the log lines and the element's
    // name in the saved-request file.
    virtual std::string get_type() const = 0;
    // The request lives in the saved-request file rather than in the queue's memory.
    virtual bool est_persistant() const { return false; }
    // Appends the kind's "req" element, with its request fields, to the saved element.
    virtual void sauvegarder_champs(tinyxml2::XMLElement& element) const;

    // The request may be sent now: on its first attempt, or once its retry wait has passed.
    bool est_du() const { return numeroTentative == 1 || intervalle_ecoule(); }
    bool intervalle_ecoule() const { return intervalEcoule >= interval; }
    // One send step: sends when due and waiting, then books the attempt by the outcome.
    void traiter();
    // Answered, or its attempts are spent.
    bool est_termine() const;
    // Ages the retry clock by that many seconds (up to the interval; near the end of the range
    // it starts again from 0).
    void vieillir(uint32_t secondes);
    void tentative_suivante();

    int get_priorite() const { return priorite; }
    EtatMessage get_etat() const { return etat; }
    void raz_etat() { etat = a_envoyer; }
    int get_derniere_erreur() const { return derniere_erreur; }
    uint32_t get_interval() const { return interval; }
    void set_interval(uint32_t secondes) { interval = secondes; }
    uint32_t get_nombreTentativesMax() const { return nombreTentativesMax; }
    void set_nombreTentativesMax(uint32_t n) { nombreTentativesMax = n; }
    uint32_t get_numeroTentative() const { return numeroTentative; }
    uint32_t get_intervalEcoule() const { return intervalEcoule; }
    RappelOCPP get_rappel_ok() const { return rappel_ok; }
    RappelOCPP get_rappel_echec() const { return rappel_echec; }
    const std::string& get_chargeBoxIdentity() const { return chargeBoxIdentity; }
    const std::string& get_url() const { return url; }
    const std::string& get_uuid() const { return uuid; }
    const std::string& get_action() const { return action; }
    void* get_demandeur() const { return demandeur; }
    GestionOCPP* get_gestion_ocpp() const { return gestion; }
    // A request rebuilt from the saved file gets its manager from the pump.
    void set_gestion_ocpp(GestionOCPP* g) { gestion = g; }
    // A rebuilt request goes on from where the saved one stood.
    void restaurer(const std::string& uuid, int priorite, uint32_t numeroTentative,
                   uint32_t nombreTentativesMax, uint32_t interval, uint32_t intervalEcoule);
    bool get_requete_complete() const { return requete_complete; }
    bool get_methode_alternative() const { return methode_alternative; }
    void set_methode_alternative(bool v) { methode_alternative = v; }
    std::string get_nom() const { return nom; }

    // Writes one line: the charge-point prefix then the text, at that level.
    void tracer(int niveau, const std::string& texte) const;
    // "[type] - OK  - " and the request's text, at level 0.
    void tracer_ok() const;

protected:
    // operation: the SOAP operation's name ("Heartbeat"); the action is "/" + operation.
    MessageOCPP(int priorite, const std::string& chargeBoxIdentity, const std::string& url,
                uint32_t nombreTentativesMax, uint32_t interval, RappelOCPP ok, RappelOCPP echec,
                void* demandeur, GestionOCPP* gestion, const std::string& operation);

    // Performs the exchange and ends with etat echec, termine or echec_immediat.
    virtual void envoyer() = 0;

    // The SOAP client of the request's manager.
    ClientSoapOCPP& client() const;
    // A request kept after the central system answered it goes out again as a new message: a
    // new MessageID. Only a retry after a transport failure keeps the one it had.
    void renouveler_uuid();

    EtatMessage etat = a_envoyer;
    int derniere_erreur = 0;
    bool requete_complete = true;

private:
    int priorite;
    const std::string nom = "OCPP";
    const std::string chargeBoxIdentity;
    const std::string url;
    uint32_t nombreTentativesMax;
    uint32_t numeroTentative = 1;
    uint32_t interval;
    uint32_t intervalEcoule = 0;
    const RappelOCPP rappel_ok;
    const RappelOCPP rappel_echec;
    void* const demandeur;
    GestionOCPP* gestion;
    std::string uuid;
    const std::string action;
    bool methode_alternative = false;
};
