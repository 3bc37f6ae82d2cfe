#pragma once
// The user-identifier validation worker. The screen flow hands it every identifier a user
// presents (badge or typed one-time code) through a list of entries; once a second, on a
// thread of its own, it takes the oldest undecided entry that can make progress and decides it
// at once (management board's answer, administrator list, accept-all method, offline rule) or
// hands an OCPP Authorize request to the OCPP manager. The request's callbacks turn the
// answer, or the want of one, into the decision: the white list of users.xml, the one-time
// codes and the reservations. The screen flow collects the decision and removes the entry.
//
// Bounds, on the station clock, so that no user waits for ever and no old decision is reused:
// a management-board decision awaited for 30 s is refused and cleared; an entry whose
// Authorize got no callback within 90 s is refused; a decided entry not collected within 60 s
// is removed.
//
// Threads: the list is guarded by the worker's mutex (a pass holds it only to copy the list);
// entries publish their decision themselves (IDAValider). The callbacks run on the OCPP queue's
// thread, or on the worker's thread when the manager decides at once.

#include "identification/id_a_valider.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class FileMessagesOCPP;
class GestionOCPP;
class MessageOCPP;
class PDC;
class VerificateurOTP;

class GestionID_Validation : public QObject {
    Q_OBJECT
public:
    explicit GestionID_Validation(GestionOCPP* gestionOCPP);
    ~GestionID_Validation() override;

    static constexpr std::chrono::seconds PERIODE{1};
    static constexpr std::chrono::seconds ATTENTE_CARTE_MAX{30};
    static constexpr std::chrono::seconds ATTENTE_AUTORISATION_MAX{90};
    static constexpr std::chrono::seconds CONSERVATION_DECISION{60};

    // A new entry for that identifier and the connector selected on the screen, at the back.
    void listeIDAValider_ajouterID(const std::string& id, int indicePrise);
    // The most recently added entry of that identifier; null when none.
    std::shared_ptr<IDAValider> listeIDAValider_trouverID(const std::string& id);
    // Removes the most recently added entry of that identifier: 0; -1 when none.
    int listeIDAValider_retirerID(const std::string& id);

    std::string get_nom() const { return nom; }
    bool estDansListeAdmin(const std::string& id);
    // Ends process() at its next wake-up (the station never stops it).
    void arreter();

    // The Authorize callbacks: answer received, or no answer (failure, or decided locally). The
    // message is an Authorize whose requester is the entry.
    static void rappel_Authorize_ok(FileMessagesOCPP* file, MessageOCPP* message);
    static void rappel_Authorize_echec(FileMessagesOCPP* file, MessageOCPP* message);

signals:
    void finished();

public slots:
    // Thread body: a pass a second until arreter().
    void process();

public:
    // One pass: handles at most one entry.
    Q_INVOKABLE void repetable();

private:
    void log(int niveau, const std::string& texte) const;
    // Refuses and clears a management-board decision awaited too long.
    void surveillerAttenteCarte(std::chrono::steady_clock::time_point maintenant);
    // Removes the decided entries nobody collected in time.
    void retirerDecisionsAnciennes(std::chrono::steady_clock::time_point maintenant);
    void traiter(const std::shared_ptr<IDAValider>& entree,
                 std::chrono::steady_clock::time_point maintenant);

    GestionOCPP* const gestionOCPP;
    const std::shared_ptr<VerificateurOTP> verificateurArret;
    const std::shared_ptr<VerificateurOTP> verificateurUtilisation;
    std::deque<std::shared_ptr<IDAValider>> listeIDAValider;
    std::mutex mutex;
    const std::string nom = "GES ID";

    // The awaited management-board identifier last seen, and since when.
    std::string idCarteAttendu;
    std::chrono::steady_clock::time_point debutAttenteCarte;

    std::mutex mutexArret;
    std::condition_variable reveil;
    bool enMarche = true;
};

// Looks the identifier up, line by line, in /home/root/<liste>.txt; the list is a base name of
// letters, digits, "_" and "-" only.
bool test_estDansFichier(const std::string& id, const std::string& liste);
