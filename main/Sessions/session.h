#pragma once
// The session of one connector: the record of one user's charging session, embedded in the
// connector for its whole life. It opens, updates and closes the session on the energy-
// management service (the per-kind StartEMSSession and UpdateEMSSession give the kind's
// figures), owns the set-point server on which the service pushes its set-points, and follows
// the charge from opening to end with its state machine (session_etats.h).
//
// Life cycle: closed -> ouvrir (the service knows the session) -> confirmer -> a non-zero
// set-point: pretPourLancement, the main loop starts the charge -> charge notified running,
// then ended -> demanderFermeture: the next actualiser stops the session on the service
// (StopSession retried after 10, 20 ... 600 s while the service cannot be reached) and resets it.
//
// Threads: the context thread steps the session (actualiser) and opens it for the screens and
// the charge restart; the remote start opens it from its own thread; the charge sequences notify,
// request the close and report measured values (UpdateEMSSession); the server thread writes the
// set-points. Flags and numbers are atomics; the client of the service and the operations that
// use it (opening, updating, stopping) are serialised by verrouEMS; the texts are under
// verrouTextes, so reading them never waits for an exchange with the service; the state machine
// is under verrouMachine. The retry delay runs on the station clock.

#include "Sessions/evse.h"
#include "Setup/FSM/fsm_machine.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum session_etape_notifiee { ETAPE_AUCUNE = 0, ETAPE_CHARGE_LANCEE = 1, ETAPE_CHARGE_TERMINEE = 2 };
// Registered with the meta-type system only; nothing carries them.
enum session_type { SESSION_TYPE_AC = 0, SESSION_TYPE_DC = 1 };
enum session_commande { SESSION_COMMANDE_AUCUNE = 0, SESSION_COMMANDE_OUVRIR = 1,
                        SESSION_COMMANDE_FERMER = 2 };

class Session : public QObject {
    Q_OBJECT
public:
    ~Session() override;

    // False when already open (logged, nothing changes) or when the service refused. With
    // tempsChoisi the parking time is the one the user picked on the screens: the service is told
    // that stay and the charge is limited to it. Otherwise no user chose a time: the service hears
    // the usual stay and the charge runs its lane's longest time.
    bool ouvrir(const std::string& id, int temps, bool ouverteADistance, bool reprise,
                bool tempsChoisi = false);
    // Confirms the start when identifier and parking time are those of the opening.
    void confirmer(const std::string& id, int temps);
    // The next actualiser stops the session on the service.
    void demanderFermeture() { fermetureDemandee = true; }
    void notifierLancement();
    void notifierChargeLancee();
    void notifierChargeTerminee();
    // The periodic step (context thread, once per main-loop cycle).
    void actualiser();
    void set_consigne(uint16_t valeur);
    // Back to closed.
    void reinitialiser();
    // Stores the step when it differs; returns the previous one.
    session_etape_notifiee changerEtapeNotifiee(session_etape_notifiee etape);
    // Stops the session on the service (the given reference, or the session's own when empty).
    void StopEMSSession(const std::string& reference);
    // At start-up, before any session opens on the connector: the sessions the service may still
    // hold for it from before the restart are stopped: the given one (a restored charge's) and
    // the one recorded in /home/root/ems_session_<connector>.txt when it opened (its record is
    // emptied once the service has its end). One the service cannot be reached for is tried
    // again at the steps after, on the StopSession retry delays, until the service has it.
    void arreterSessionsAnterieures(const std::string& referenceCharge);
    // The station path of the record of the session open on the service.
    std::string get_cheminSessionEMS() const;
    // Whether the station's own energy-management service is the enabled one.
    bool GetEMSActiveState();

    // The set-point a charge sequence applies.
    virtual uint16_t get_consigneCharge() const = 0;
    virtual std::string decrire() const;
    virtual void reinitialiserMesures() = 0;
    virtual bool estAC() const { return false; }
    virtual bool estDC() const { return false; }
    virtual bool StartEMSSession() = 0;
    virtual void UpdateEMSSession() {}

    bool estOuverte() const { return ouverte; }
    bool estFermee() const { return !ouverte; }
    bool estConfirmee() const { return confirmee; }
    bool aConsigne() const { return consigne != 0; }
    bool consigneRecue() const { return consigneRecue_; }
    uint16_t get_consigne() const { return consigne; }
    std::string get_userID() const;
    bool estUtilisateur(const std::string& id) const;
    int get_tempsStationnement() const { return tempsStationnement; }
    // The parking time the user picked, in seconds; 0 when no user chose one.
    int get_tempsChoisi() const { return tempsChoisi; }
    bool chargeNotifieeEnLancement() const { return chargeNotifieeEnLancement_; }
    bool chargeNotifieeLancee() const { return chargeNotifieeLancee_; }
    bool chargeNotifieeTerminee() const { return chargeNotifieeTerminee_; }
    bool estFermetureDemandee() const { return fermetureDemandee; }
    session_etape_notifiee get_etapeNotifiee() const { return etapeNotifiee; }
    bool estOuverteADistance() const { return ouverteADistance; }
    bool estReprise() const { return reprise; }
    bool pretPourLancement() const { return confirmee && aConsigne() && !chargeNotifieeEnLancement_; }
    int get_idConnecteur() const { return idConnecteur; }
    int get_phaseReseau() const { return phaseReseau; }
    void set_phaseReseau(int phase) { phaseReseau = phase; }
    std::string get_tag() const { return tag; }
    MachineEtats<Session>* get_machineEtats() const { return machine.get(); }
    ServeurEVSE* get_serveurEVSE() const { return serveur.get(); }
    // True while the session's set-point server listens on its port; a session whose server
    // does not is not opened.
    bool serveurEnEcoute() const { return serveur->estEnEcoute(); }
    std::string get_referenceSession() const { return serveur->get_session_ref(); }
    // "Session reference (<ref>) ".
    std::string prefixeReference() const;
    // Delay before the next StopSession retry, in ms (0 after a reset).
    int get_delaiRelanceArret() const { return delaiRelanceArret; }

protected:
    Session(int idConnecteur, const AdresseEVSE& adresse);

    bool demarrer(const std::string& id, int temps, bool ouverteADistance, bool reprise,
                  bool tempsChoisi);
    // The description of a kind: its text right-aligned on 12 columns.
    std::string decrireGenre(const std::string& genre) const;
    // StartEMSSession's body, with the kind's figures.
    bool ouvrirSessionEMS(int chargeMode, int phaseId, int courantMax, int courantMin);
    // UpdateEMSSession's body: stores and sends the measured values.
    void envoyerMesures(int tension, int courant);
    void journaliser(int niveau, const std::string& texte) const;

private:
    bool relanceEnAttente() const;
    // The retry wait after a StopSession the service could not be reached for.
    void armerRelanceArret();
    // The service has the end of that session: its record is emptied when it names it.
    void oublierSessionEMS(const std::string& reference);
    // One attempt at each earlier session still to stop, while the service answers.
    void arreterAnterieures();
    // Says "EVSE server started !" once the server listens; true once said.
    bool annoncerServeurEnEcoute();

    const std::string tag = "SESSION";
    const int idConnecteur;
    mutable std::mutex verrouTextes;
    std::string userID;
    std::atomic<bool> ouverte{false};
    std::atomic<bool> fermetureDemandee{false};
    std::atomic<bool> confirmee{false};
    std::atomic<bool> consigneRecue_{false};
    std::atomic<bool> chargeNotifieeEnLancement_{false};
    std::atomic<bool> chargeNotifieeLancee_{false};
    std::atomic<bool> chargeNotifieeTerminee_{false};
    std::atomic<int> tempsStationnement{0};
    std::atomic<int> tempsChoisi{0};
    std::atomic<uint16_t> consigne{0};
    std::atomic<session_etape_notifiee> etapeNotifiee{ETAPE_AUCUNE};
    std::atomic<bool> ouverteADistance{false};
    std::atomic<bool> reprise{false};
    mutable std::recursive_mutex verrouMachine;
    std::unique_ptr<MachineEtats<Session>> machine;
    std::unique_ptr<ServeurEVSE> serveur;
    std::atomic<bool> serveurAnnonce{false};
    std::atomic<int> phaseReseau{3};
    std::string adresseEMS;
    std::string adresseLocale;
    std::recursive_mutex verrouEMS;
    std::atomic<int> delaiRelanceArret{0};
    // The retry wait: armed until this time of the station's monotonic clock.
    std::atomic<bool> relanceArmee{false};
    std::atomic<std::chrono::steady_clock::rep> echeanceRelance{0};
    // Sessions from before the restart still to stop (under verrouEMS).
    std::vector<std::string> anterieures;
    std::atomic<bool> anterieuresEnAttente{false};
};

class Session_AC : public Session {
    Q_OBJECT
public:
    uint16_t get_consigneCharge() const override { return get_consigne(); }
    bool estAC() const override { return true; }

protected:
    using Session::Session;
};

class Session_DC : public Session {
    Q_OBJECT
public:
    uint16_t get_consigneCharge() const override { return get_consigne(); }
    bool estDC() const override { return true; }

protected:
    using Session::Session;
};

class Session_AC_MD3 : public Session_AC {
    Q_OBJECT
public:
    Session_AC_MD3(unsigned idConnecteur, AdresseEVSE adresse);
    std::string decrire() const override { return decrireGenre("AC Md3"); }
    void reinitialiserMesures() override { courantMesure = 0; }
    bool StartEMSSession() override;
    void UpdateEMSSession() override;
    // Sends an update when the value changes.
    void set_courantMesure(uint16_t courant);
    uint16_t get_courantMesure() const { return courantMesure; }

private:
    std::atomic<uint16_t> courantMesure{0};
};

class Session_AC_EF : public Session_AC {
    Q_OBJECT
public:
    Session_AC_EF(unsigned idConnecteur, AdresseEVSE adresse);
    std::string decrire() const override { return decrireGenre("AC EF"); }
    void reinitialiserMesures() override {}
    bool StartEMSSession() override;
};

// The two DC kinds: measured current and voltage, sent to the service when one changes.
class Session_DC_Mesures : public Session_DC {
    Q_OBJECT
public:
    void reinitialiserMesures() override;
    void UpdateEMSSession() override;
    void set_courantMesure(uint16_t courant);
    void set_tensionMesure(uint16_t tension);
    uint16_t get_courantMesure() const { return courantMesure; }
    uint16_t get_tensionMesure() const { return tensionMesure; }

protected:
    using Session_DC::Session_DC;

private:
    std::atomic<uint16_t> courantMesure{0};
    std::atomic<uint16_t> tensionMesure{0};
};

class Session_DC_Chademo : public Session_DC_Mesures {
    Q_OBJECT
public:
    Session_DC_Chademo(unsigned idConnecteur, AdresseEVSE adresse);
    std::string decrire() const override { return decrireGenre("DC Chademo"); }
    bool StartEMSSession() override;
};

class Session_DC_Combo : public Session_DC_Mesures {
    Q_OBJECT
public:
    Session_DC_Combo(unsigned idConnecteur, AdresseEVSE adresse);
    std::string decrire() const override { return decrireGenre("DC Combo"); }
    bool StartEMSSession() override;
};
