#pragma once
// One identifier presented at the station (a badge text, or a one-time code typed on the
// screen: "c/", six code characters and up to two instructions of two hexadecimal digits),
// waiting for its decision. The screen flow adds it to the validation worker's list and
// collects the decision; the worker or an Authorize callback decides it, exactly once.
//
// The decision is published by etatValidation, written last with release ordering after the
// type, parent and message, all under the entry's lock: a reader that sees a decision (acquire)
// reads the fields that go with it. A second decision (a late answer after the entry was
// refused for want of one) changes nothing.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Connecteur;
class GestionOCPP;
class VerificateurOTP;

// Result of a pending check, as the screen state machine reads it.
enum meg_resultat { MEG_RESULTAT_AUCUN = 0, MEG_RESULTAT_ACCEPTE = 1, MEG_RESULTAT_REFUSE = 2 };
// What the identifier does: start a charge (use) or stop one.
enum e_id_type { ID_TYPE_ARRET = 0, ID_TYPE_UTILISATION = 1 };
// What a refusal says beyond "refused", when the validation knows it: a code that was valid but
// had already opened the station once.
enum e_id_refus { ID_REFUS_SANS_PRECISION = 0, ID_REFUS_CODE_DEJA_UTILISE = 1 };

// A one-time code on a connector whose session is open or whose charge runs can only be meant
// to stop that charge: only a code of the station's stop key does.
bool estCodePourArret(const std::string& id, Connecteur& connecteur);

class IDAValider {
public:
    // What a decision sets; the fields left empty keep their values.
    struct Decision {
        int etat = MEG_RESULTAT_REFUSE;
        std::optional<e_id_type> type;
        std::optional<std::string> parent;
        std::optional<std::string> message;
        e_id_refus refus = ID_REFUS_SANS_PRECISION;
    };

    // Logs the identifier, its category and the power its instructions grant.
    IDAValider(const std::string& id, int indicePrise, GestionOCPP* gestionOCPP,
               std::shared_ptr<VerificateurOTP> verificateurArret,
               std::shared_ptr<VerificateurOTP> verificateurUtilisation);

    // Publishes the decision (accepted or refused) once; false (nothing changed) when the entry
    // was already decided.
    bool decider(const Decision& decision);
    // The parent to record: the given one, else the group identifier of the white list of that
    // charge point (pdc < 0: none looked up), else empty; logged as the entry's parent.
    std::string affecterParent(const std::string& parent, int pdc) const;

    const std::string& get_id() const { return id; }
    int get_indicePrise() const { return indicePrise; }
    int get_categorie() const { return categorie; }
    int get_puissanceMax() const { return puissanceMax; }
    int get_etatValidation() const { return etatValidation.load(std::memory_order_acquire); }
    e_id_type get_type() const;
    std::string get_parent() const;
    std::string get_message() const;
    e_id_refus get_refus() const;
    GestionOCPP* get_gestionOCPP() const { return gestionOCPP; }
    VerificateurOTP& get_verificateurArret() const { return *verificateurArret; }
    VerificateurOTP& get_verificateurUtilisation() const { return *verificateurUtilisation; }

    bool get_autorisationDemandee() const { return autorisationDemandee; }
    // Marks the hand-over of an Authorize request at that time (station clock).
    void demanderAutorisation(std::chrono::steady_clock::time_point quand);
    std::chrono::steady_clock::time_point get_demandeA() const { return demandeA; }
    // When the decision was published (station clock); meaningful once decided.
    std::chrono::steady_clock::time_point get_decideA() const;

    void log(int niveau, const std::string& texte) const;

private:
    void decoderInstructions();

    const std::string nom = "ID ACQ";
    const std::string id;
    const int indicePrise;
    GestionOCPP* const gestionOCPP;
    const std::shared_ptr<VerificateurOTP> verificateurArret;
    const std::shared_ptr<VerificateurOTP> verificateurUtilisation;
    int categorie = 0;
    int puissanceMax = 0;

    mutable std::mutex mutex;
    std::string parent;
    std::string message;
    e_id_type type = ID_TYPE_UTILISATION;
    e_id_refus refus = ID_REFUS_SANS_PRECISION;
    std::chrono::steady_clock::time_point decideA;
    std::atomic<int> etatValidation{MEG_RESULTAT_AUCUN};

    // Written and read by the worker's thread only.
    bool autorisationDemandee = false;
    std::chrono::steady_clock::time_point demandeA;
};
