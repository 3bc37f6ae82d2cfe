#pragma once
// Composition root of the station controller and owner of its main loop. Built by main on the
// GUI thread and moved to a thread of its own, whose started() runs process(): it builds every
// manager, board and worker thread of the program in a fixed order, wires them, then paces the
// whole station every 100 ms and never returns.
//
// Everything process() creates without moving it to another thread lives on the context
// thread; signals of the other threads reach those objects once per cycle, when the loop
// processes the thread's events. The composition is a list of small steps so that each manager
// still to come takes its place in the order without disturbing the others.

#include "Boucle/charges_differees.h"
#include "Boucle/sorties_sans_charge.h"

#include <QObject>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

class ChargeRestarter;
class CommandesSMS;
class GestionSMS;
class CollecteurStation;
class Esclave;
class FirmwareUpdator;
class GPU_Token;
class GestionARU;
class GestionCAN;
class GestionID_Validation;
class GestionDefauts;
class GestionModbus;
class GestionOCPP;
class Gestionnaire_Smart_Charging;
class InteractionsQMLCPP;
class MEG;
class NFCIOGateway;
class Puissance;
class ScreenBuffer;
class SysModel;

class GestionContexte : public QObject {
    Q_OBJECT
public:
    explicit GestionContexte(InteractionsQMLCPP* bridge);
    ~GestionContexte() override;

    // The whole composition, without the loop (process() runs both).
    void composer();

    SysModel* get_modele() const { return modele.get(); }
    GestionOCPP* get_gestionOCPP() const { return ocpp.get(); }
    FirmwareUpdator* get_firmwareUpdator() const { return firmwareUpdator.get(); }
    GestionCAN* get_gestionCAN() const { return gestionCAN; }
    GestionID_Validation* get_gestionIDValidation() const { return gestionIDValidation; }
    GestionModbus* get_gestionModbus() const { return gestionModbus; }
    GestionDefauts* get_gestionDefauts() const { return gestionDefauts; }
    GestionARU* get_gestionARU() const { return gestionARU; }
    ScreenBuffer* get_screenBuffer() const { return screenBuffer.get(); }
    Puissance* get_puissance() const { return puissance.get(); }
    GPU_Token* get_gpuToken() const { return jeton.get(); }
    CollecteurStation* get_collecteurStation() const { return collecteur.get(); }
    ChargeRestarter* get_chargeRestarter() const { return chargeRestarter.get(); }
    InteractionsQMLCPP* get_bridge() const { return bridge; }
    MEG* get_meg() const { return meg.get(); }
    NFCIOGateway* get_gatewayNFC() const { return gatewayNFC; }
    GestionSMS* get_gestionSMS() const;
    CommandesSMS* get_commandesSMS() const { return commandesSMS.get(); }
    ChargesDifferees& get_chargesDifferees() { return chargesDifferees; }
    std::string get_tag() const { return tag; }
    bool get_aruNonResetableDetecte() const { return aruNonResetable; }
    bool get_aruResetableDetecte() const { return aruResetable; }
    bool get_temporisationEnCours() const { return temporisationEnCours; }
    int get_secondesComptees() const { return secondesComptees; }

    // The first board of the global board list with that name; null when none.
    static Esclave* chercherEsclave(const std::string& nom);
    // The last AC board of the list whose address is 200; null when none.
    static Esclave* trouverCarteACPrincipale();

    // Main-loop steps, in the order boucle() runs them (public so that tests drive them).
    void executerCommandesEtReset();
    bool temporisationDemarrage();
    void configurerCartesStation();
    void surveillerCartes();
    void actualiserVoies();
    // The model update, the launch of the confirmed sessions that have a set-point, then the
    // closing of the bank-card payments.
    void gererPaiements();
    // A cable is plugged on some connector: the screen state machine's input, every pass.
    void detecterCableBranche();
    void compterConnecteursOccupes();
    void activerStatusNotifications();
    void autoriserConnecteurs();
    void actualiserSessionDC();
    void transmettreEtatARU();
    void lireIdentifiantSMS();

    // The charges interrupted by the last stop: StopTransaction, StopSession, restart.
    void restaurerCharges();

    // Reset handling: does nothing without a request; once a soft or hard reset has started it
    // never returns.
    void gererReset();
    // The waiting pass of the reset: events, one pass of the steps, 100 ms.
    void cycleAttente();

    // Longest wait of the reset on the sequences, the charge points and the OCPP pump.
    static constexpr std::chrono::seconds ATTENTE_MAX_RESET{60};

signals:
    void finished();

public slots:
    void process();
    // One pass of the main loop's steps.
    void boucle();
    void ARU_nonResetable_TRUE_detecte();
    void ARU_resetable_TRUE_detecte();
    void ARU_resetable_FALSE_detecte();

private:
    friend class GestionContexteEssai;

    void log(int niveau, const std::string& texte) const;

    // Composition steps.
    void creerJetonEtCollecteur();
    void creerModele();
    void creerOCPP();
    void creerCartes();
    void creerVoies();
    void creerCapteursPresence();
    void lierCapteurs();
    void declarerCartes();
    void creerPuissance();
    void creerMEG();
    void lancerValidationID();
    // The CAN manager with its inputs wired, its thread not started yet: the workers started
    // before it wire their outputs to it before their own threads start.
    void creerCAN();
    void lancerARU();
    void lancerDefauts();
    void lancerCAN();
    void creerPanneauxEtTrappes();
    void lancerPaiementsNFC();

    void fermerTrappesDemarrage();

    // Reset helpers: each wait ends when its condition holds or after ATTENTE_MAX_RESET.
    template <class Condition>
    void attendreAuPlus(const std::string& quoi, Condition condition);
    void attendreSecondes(int secondes, bool auMoins);
    void synchroniser(const std::string& prefixe);
    void redemarrerOS();

    InteractionsQMLCPP* const bridge;
    bool aruNonResetable = false;
    bool aruResetable = false;
    std::unique_ptr<GPU_Token> jeton;
    std::unique_ptr<CollecteurStation> collecteur;
    std::unique_ptr<SysModel> modele;
    // The screen board, bound to the screen exchange only.
    std::unique_ptr<Esclave> carteEcran;
    std::unique_ptr<ScreenBuffer> screenBuffer;
    // Declared before the OCPP manager, so the profile store outlives the requests it serves.
    std::unique_ptr<Gestionnaire_Smart_Charging> smartCharging;
    // Outlives the OCPP manager, whose transfer threads hand it verified firmware.
    std::unique_ptr<FirmwareUpdator> firmwareUpdator;
    std::unique_ptr<GestionOCPP> ocpp;
    // The SMS commands: their queue and the reader of the decoder's segment (destroyed before
    // the OCPP manager that the commands use).
    std::unique_ptr<CommandesSMS> commandesSMS;
    std::unique_ptr<Puissance> puissance;
    std::unique_ptr<ChargeRestarter> chargeRestarter;
    std::unique_ptr<MEG> meg;
    ChargesDifferees chargesDifferees;
    SortiesSansCharge sortiesSansCharge;
    // Live until the process ends (the workers are deleted by their thread's wiring; a fault
    // manager whose thread never started is deleted with the context).
    GestionModbus* gestionModbus = nullptr;
    GestionID_Validation* gestionIDValidation = nullptr;
    GestionDefauts* gestionDefauts = nullptr;
    bool defautsLances = false;
    GestionARU* gestionARU = nullptr;
    GestionCAN* gestionCAN = nullptr;
    QThread* filCAN = nullptr;
    NFCIOGateway* gatewayNFC = nullptr;
    const std::string tag = "CTX";
    bool temporisationEnCours = true;
    time_t derniereSeconde = 0;
    int secondesComptees = 0;
};
