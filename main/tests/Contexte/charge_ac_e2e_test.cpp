// An AC charge end to end on the simulated CAN bus, against the board simulator playing the AC
// board: the lane's start command creates the sequence, B1 goes out in the AC command frame, the
// board starts charging, the sequence confirms the start and runs its meter-values worker; the
// charge then ends by the stop command or by the unplug, the board stops, and once the vehicle
// is gone the sequence closes and its thread is gone. The lane's transaction goes to the OCPP
// manager's queue: StartTransaction (answered with a transaction id through the manager's
// handler), MeterValues at the charge point's interval, StopTransaction with its reason; the
// lane's charge file holds the charge while it runs and is empty once it is closed.
//
// The session of the connector is opened on a scripted energy-management service on loopback,
// which gives it its reference and a set-point of 16 A, so that the supervision lets the charge
// run (a closed session or a set-point of 0 stops it at its first pass).
//
// This thread plays the least of the main loop: the lane update (transaction, flags into the
// connector, the connector from the board), the model update, and the AC command frame when one
// is pending.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/infoscharge.h"
#include "Boucle/lancement_sessions.h"
#include "Boucle/sorties_sans_charge.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Reprise/charge_restarter.h"
#include "attente_essai.h"
#include "bus_can_simule.h"
#include "chemins_arret.h"
#include "deverrouillage_essai.h"
#include "reprise_essai.h"
#include "Cartes/collecteur_station.h"
#include "console_fichier.h"
#include "Cartes/gestion_aru.h"
#include "modele_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/gestionnaire_smart_charging.h"
#include "remote_management/situation_voie.h"
#include "service_ems_essai.h"
#include "Sessions/session.h"
#include "Sessions/session_etats.h"
#include "gridwarden_essai.h"
#include "station_simulee.h"
#include "sauvegarde_essai.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>

namespace {

using namespace std::chrono_literals;

class ChargeACBout : public testing::Test {
protected:
    void SetUp() override
    {
        // The CAN thread and the boards pace themselves, unless the test moves the station clock
        // by hand (a pass of the loop then moves it by 100 ms).
        if (!horlogeManuelle)
            plateforme::installerHorloge(nullptr);
        razEtatGlobal();
        installerSetupEssai(racine);
        simulateur = std::make_unique<SimulateurCartes>();
        ASSERT_TRUE(simulateur->estPret());

        console.capturer(racine.chemin("/console.txt"));
        // The sessions serve the station's own address (eth0, or loopback without it) and reach
        // the service there.
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        // The sessions' set-point servers on free ports: other tests may hold 4300 + id.
        ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
        // Started after the simulator: no thread of the test runs when the simulator is forked.
        ::setenv("GRIDWARDEN_PORT", std::to_string(demarrerService()).c_str(), 1);
        modele.construireModele();
        set_model(&modele);
        listeEsclaves = {&ac};
        // Set before the board protocol starts: its thread reads the list from then on.
        if (avecCarteDC)
            listeEsclaves.push_back(&dc);
        // MeterValues every 2 s (interval 1), so that a short charge sends some.
        modele.get_PDC(10)->get_infosOCPP()->set_meterValueSampleInterval(1, false);
        ocpp = std::make_unique<GestionOCPP>(nullptr, nullptr);
        voie = std::make_unique<VoieDeCharge>(0, 12, false, &ac, ocpp.get(), &modele);
        voie->get_infosCharge()->set_idTag("BADGE-12");
        listeVoies = {voie.get()};
        puissance = std::make_unique<Puissance>(nullptr, nullptr, nullptr);
        voie->set_puissance(puissance.get());
        protocole = std::make_unique<ProtocoleCartes>();
        can = protocole->get();
        smartCharging = std::make_unique<Gestionnaire_Smart_Charging>();
    }

    void TearDown() override
    {
        smartCharging.reset();
        protocole.reset();
        simulateur.reset();
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
        listeVoies.clear();
        listeEsclaves.clear();
        set_model(nullptr);
        ::unsetenv("GRIDWARDEN_PORT");
        ::unsetenv("STATION_EVSE_PORT_BASE");
    }

    // The energy-management service; its port.
    virtual int demarrerService()
    {
        service = std::make_unique<ServiceEMSEssai>();
        return service->port();
    }

    void commander(const char* commande) { simulateur->commander(commande); }

    // One pass of the main loop's board watch (where the test asks for it), lane step (each
    // lane's limit from the charging profiles, then its update), model update, the test's own
    // steps, and the step that stops a board delivering with no charge; then the AC command
    // frame of each lane that has one pending.
    void boucle(std::chrono::milliseconds pas = 100ms)
    {
        if (horlogeManuelle)
            bus.horloge.advance(pas);
        if (surveillerCarte)
            ac.can_surveillerCommunication();
        for (VoieDeCharge* v : listeVoies) {
            smartCharging->calculer_limite(*v);
            v->actualiser_voie();
        }
        modele.actualiser();
        etapesEnPlus();
        sorties.actualiser(listeVoies, restarter.get());
        for (VoieDeCharge* v : listeVoies) {
            if (!v->prendreCommandeACDemandee())
                continue;
            QMetaObject::invokeMethod(can, "slot_CAN_commande_ac", Qt::QueuedConnection,
                                      Q_ARG(uint, v->get_datagroup()));
        }
        QCoreApplication::processEvents();
    }
    // The main loop's steps that a test adds to those above.
    virtual void etapesEnPlus() {}

    // Runs the main loop until the condition holds; false after 20 s. A station clock moved by
    // hand moves by `pas` a pass.
    bool jusqua(const std::function<bool()>& condition, std::chrono::milliseconds pas = 100ms)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            boucle(pas);
            QThread::msleep(20);
        }
        return true;
    }

    int statut() const { return voie->get_statutConnecteur(); }

    // Sets TxProfile 5 on socket 12, one period of that many amperes from a minute ago, and
    // waits until the board is commanded that current.
    bool poserProfil(uint32_t amperes)
    {
        DonneesProfil profil;
        profil.id = 5;
        profil.but = TX_PROFILE;
        profil.idConnecteur = 12;
        profil.planning.unite = UNITE_A;
        profil.planning.debut = instantStation() - 60;
        profil.planning.periodes = {{0, amperes, {}}};
        const std::string commande = "ac: side 0 max current " + std::to_string(amperes) + " A";
        return ocpp->traiter_SetChargingProfile("OCPP", "", profil) &&
               jusqua([&] { return simulateur->sortie().contains(commande.c_str()); });
    }

    // The user's session, with the set-point the service pushed.
    void ouvrirSession(int amperes = 16)
    {
        Session* session = modele.get_connecteur(12)->get_session();
        EXPECT_TRUE(session->ouvrir("BADGE-12", 0, false, false));
        ServeurEVSE* serveur = session->get_serveurEVSE();
        EXPECT_TRUE(jusqua([&] { return serveur->get_port() != 0; }));
        pousserConsigne(amperes);
    }
    void pousserConsigne(int amperes)
    {
        ServeurEVSE* serveur = modele.get_connecteur(12)->get_session()->get_serveurEVSE();
        EXPECT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), amperes,
                                           serveur->get_ipAddr()),
                  1);
        EXPECT_TRUE(jusqua([&] { return serveur->get_max_current_setpoint() == amperes; }));
    }

    // Starts a charge with the vehicle plugged and waits for its confirmation; the thread of
    // the sequence.
    QPointer<QThread> lancerCharge()
    {
        ouvrirSession();
        commander("plug 12");
        EXPECT_TRUE(jusqua([&] { return modele.get_connecteur(12)->get_cables().estBranche(); }));
        EXPECT_EQ(voie->executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(12);
        EXPECT_FALSE(thread.isNull());
        EXPECT_EQ(ac.B().lire(0, 1), 3);
        EXPECT_TRUE(jusqua([&] { return statut() == STATUT_EN_CHARGE; }));
        EXPECT_TRUE(jusqua([&] { return voie->get_chargeLancee(); }));
        EXPECT_EQ(ac.B().lire(0, 1), 0);
        EXPECT_EQ(get_chargeEnCours(12), 0);

        // The lane update sends the StartTransaction; the central system answers it.
        EXPECT_TRUE(jusqua([&] { return requetesSauvees("StartTransaction").size() == 1; }));
        const RequeteSauvee start = requetesSauvees("StartTransaction").at(0);
        EXPECT_EQ(start.connecteur, 2u);
        EXPECT_EQ(start.idTag, "BADGE-12");
        EXPECT_EQ(start.identite, "BORNE-A");
        EXPECT_EQ(start.meterStart, 0);
        EXPECT_TRUE(jouerReponse(*ocpp, start.idMessage, 4242));
        EXPECT_EQ(voie->get_infosTransaction()->get_transactionId(), 4242);

        // The meter-values worker sends the energy with the transaction id and saves the charge.
        EXPECT_TRUE(jusqua([&] {
            const auto mesures = requetesSauvees("MeterValues");
            return !mesures.empty() && mesures.back().transactionId == 4242;
        }));
        EXPECT_TRUE(jusqua([&] {
            return racine.lire("/home/root/charge_save_12.txt").find(" tid 4242 ") !=
                   std::string::npos;
        }));
        const std::string ligne = racine.lire("/home/root/charge_save_12.txt");
        EXPECT_EQ(ligne.rfind("charge voie 12 id BADGE-12 pmax ", 0), 0u) << ligne;
        EXPECT_NE(ligne.find(" sessionRef R1"), std::string::npos) << ligne;
        return thread;
    }

    // The charge ends: the board stops, the vehicle leaves, the sequence closes and is gone.
    void finirCharge(const QPointer<QThread>& thread, bool debrancher)
    {
        EXPECT_TRUE(jusqua([&] { return voie->get_finSequenceEnCours(); }));
        EXPECT_TRUE(jusqua([&] { return statut() != STATUT_EN_CHARGE; }));
        // The sequence's thread marks its end, then writes the stop command.
        EXPECT_TRUE(jusqua([&] { return ac.B().lire(0, 1) == 1; }));
        if (debrancher)
            commander("unplug 12");
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
        EXPECT_TRUE(puissance->get_voiesEnCharge().empty());
        EXPECT_TRUE(voie->get_sequenceCloturee());
        EXPECT_FALSE(voie->get_sequenceEnCours());
        EXPECT_EQ(get_chargeEnCours(12), 1);
        EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
        EXPECT_TRUE(voie->get_chargeFermee());
        // A charge's board is never taken for one that delivers with no charge.
        EXPECT_EQ(console.lire().find("délivre sans charge"), std::string::npos);
    }

    // The StopTransaction that the lane update sends for the closed charge, after every other
    // request of the charge still waiting: the answered StartTransaction has left the
    // saved-request file.
    RequeteSauvee stopTransaction()
    {
        EXPECT_TRUE(jusqua([&] { return requetesSauvees("StopTransaction").size() == 1; }));
        const std::vector<RequeteSauvee> file = requetesSauvees();
        EXPECT_TRUE(requetesSauvees("StartTransaction").empty());
        EXPECT_EQ(file.back().action, "StopTransaction");
        int32_t derniereMesure = 0;
        for (std::size_t i = 0; i + 1 < file.size(); ++i) {
            EXPECT_EQ(file[i].action, "MeterValues");
            EXPECT_EQ(file[i].connecteur, 2u);
            EXPECT_EQ(file[i].valeur.find('e'), std::string::npos) << file[i].valeur;
            derniereMesure = energieEnWhEntiers(std::stod(file[i].valeur));
        }
        const RequeteSauvee stop = file.back();
        EXPECT_EQ(stop.connecteur, 2u);
        EXPECT_EQ(stop.idTag, "BADGE-12");
        EXPECT_EQ(stop.identite, "BORNE-A");
        EXPECT_EQ(stop.transactionId, 4242);
        EXPECT_EQ(stop.meterStop, energieEnWhEntiers(voie->get_infosCharge()->get_energie()));
        EXPECT_GE(stop.meterStop, derniereMesure);
        // Sent: the lane's stop reason is back to Other and the transaction record is idle.
        EXPECT_EQ(voie->get_etatCommande(), RAISON_OTHER);
        EXPECT_EQ(voie->get_infosTransaction()->get_transactionId(), 0);
        EXPECT_EQ(voie->get_infosTransaction()->get_dernierTransactionId(), 4242);
        EXPECT_FALSE(voie->get_infosTransaction()->get_cmdStop());
        return stop;
    }

    BusCanSimule bus;
    RacineStation racine;
    std::unique_ptr<SimulateurCartes> simulateur;
    std::unique_ptr<ServiceEMSEssai> service;
    ConsoleFichier console;
    ModeleOcppEssai modele;
    EsclaveAC ac{"ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr};
    // The station's DC board, listed only where a test sets avecCarteDC in its constructor.
    EsclaveDC dc{"dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr};
    bool avecCarteDC = false;
    // Set in a test's constructor: the station clock moved by hand (above).
    bool horlogeManuelle = false;
    // The board watch's pass, for the tests that silence the board.
    bool surveillerCarte = false;
    SortiesSansCharge sorties;
    // The charge restart, for the tests that create one.
    std::unique_ptr<ChargeRestarter> restarter;
    std::unique_ptr<GestionOCPP> ocpp;
    std::unique_ptr<VoieDeCharge> voie;
    std::unique_ptr<Puissance> puissance;
    std::unique_ptr<ProtocoleCartes> protocole;
    GestionCAN* can = nullptr;
    std::unique_ptr<Gestionnaire_Smart_Charging> smartCharging;
};

TEST_F(ChargeACBout, StopCommandEndsTheChargeThenTheUnplugClosesIt)
{
    const QPointer<QThread> thread = lancerCharge();
    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
    EXPECT_EQ(stopTransaction().raison, RAISON_LOCAL);
    const std::string s = console.lire();
    EXPECT_NE(s.find("voie 12 - charge confirmée comme lancée"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - arret metervalues"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - Metervalues: terminés"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - ---------- FIN DE SEQUENCE MD3 -------FIN"), std::string::npos);
}

TEST_F(ChargeACBout, UnplugDuringTheChargeStopsItWithEvDisconnected)
{
    const QPointer<QThread> thread = lancerCharge();
    commander("unplug 12");
    finirCharge(thread, false);
    EXPECT_EQ(stopTransaction().raison, RAISON_EV_DISCONNECTED);
    const std::string s = console.lire();
    EXPECT_NE(s.find("voie 12 - unplugged cable detected"), std::string::npos);
    EXPECT_NE(s.find("raison de fin de charge: affectée à [ EVDisconnected ]"), std::string::npos);
}

// An SMS stop reaches an AC charge from the moment it is launched, confirmed or not: at once after
// the launch, whether or not its sequence took its first step yet, and while the board waits for
// the vehicle to be plugged. The stop is left for the command step, which ends the charge before
// it is ever confirmed; its StopTransaction says Remote.
TEST_F(ChargeACBout, AnSmsStopReachesAChargeFromItsLaunchOn)
{
    struct Cas {
        const char* nom;
        bool attendreVehicule;
    };
    std::size_t arrets = 0;
    for (const Cas& c : {Cas{"at once after the launch", false},
                         Cas{"while the board waits for the vehicle", true}}) {
        SCOPED_TRACE(c.nom);
        ouvrirSession();
        const std::size_t depuis = console.taille();
        ASSERT_EQ(voie->executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(12);
        if (c.attendreVehicule) {
            EXPECT_TRUE(jusqua([&] {
                return voie->get_sequenceEnCours() && statut() == STATUT_PREPARATION;
            }));
        }
        EXPECT_TRUE(ASMS_Charge_Stop(nullptr, 12).executer());
        EXPECT_EQ(voie->get_commande(), COMMANDE_ARRET);
        voie->gestionCommandesADistance();
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
        ++arrets;
        EXPECT_TRUE(jusqua([&] { return requetesSauvees("StopTransaction").size() == arrets; }));
        const std::vector<RequeteSauvee> stops = requetesSauvees("StopTransaction");
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops.back().raison, RAISON_REMOTE);
        const std::string lignes = console.lire(depuis);
        EXPECT_NE(lignes.find("voie 12 - ---------- FIN DE SEQUENCE MD3 -------FIN"),
                  std::string::npos)
            << lignes;
        EXPECT_EQ(lignes.find("charge confirmée comme lancée"), std::string::npos) << lignes;
    }
}

// An UnlockConnector that comes as an AC charge ends: its sequence is in its end phase, but the
// main loop is held up, so the stop command has not left and the connector still reads Charging.
// The unlock says it waits and raises nothing; once the loop turns, the board is told to stop and
// stops charging, and only then is the hatch request raised and the unlock answered Unlocked. The
// charge keeps its own reason.
TEST_F(ChargeACBout, AnUnlockAsTheChargeEndsOpensOnlyOnceTheBoardsOutputIsOff)
{
    const QPointer<QThread> thread = lancerCharge();
    voie->set_etatCommande(RAISON_LOCAL);
    voie->executerCommande(COMMANDE_ARRET, false);
    EXPECT_TRUE(attendreQue([&] { return voie->get_finSequenceEnCours(); }));
    EXPECT_EQ(statut(), STATUT_EN_CHARGE);

    Connecteur* connecteur = modele.get_connecteur(12);
    const std::size_t depuis = console.taille();
    const Deverrouillage d = deverrouillerPendant(
        *ocpp, *connecteur, 12,
        [&](const std::function<bool()>& repondu) {
            // Held: the unlock says it waits and raises nothing.
            EXPECT_TRUE(attendreQue([&] {
                return connecteur->get_demandeOuverture() ||
                       console.lire(depuis).find("[UnlockConnector] connector 12 -> waiting for its "
                                                 "charge to end and its power to be off") !=
                           std::string::npos;
            }));
            EXPECT_FALSE(connecteur->get_demandeOuverture());
            // The loop turns.
            return jusqua(repondu);
        },
        [&] { return statut() == STATUT_EN_CHARGE || ac.B().lire(0, 1) != 1; }, [] {});
    EXPECT_EQ(d.reponse, 0);
    EXPECT_TRUE(d.prise);
    EXPECT_FALSE(d.sousTension);
    EXPECT_EQ(voie->get_etatCommande(), RAISON_LOCAL);
    finirCharge(thread, true);
    EXPECT_EQ(stopTransaction().raison, RAISON_LOCAL);
}

// Stops that come once an AC charge is in its end phase leave it the reason it ended with: the
// energy-management service's set-point of 0 ends it (reason Other) while the vehicle stays
// plugged. No SMS, badge or RemoteStopTransaction rewrites that reason, none leaves a stop for the
// command step, and the StopTransaction says Other.
TEST_F(ChargeACBout, StopsThatComeOnceTheChargeHasEndedLeaveItsReason)
{
    const QPointer<QThread> thread = lancerCharge();
    pousserConsigne(0);
    EXPECT_TRUE(jusqua([&] { return voie->get_finSequenceEnCours() && statut() != STATUT_EN_CHARGE; }));
    EXPECT_EQ(voie->get_etatCommande(), RAISON_OTHER);
    EXPECT_FALSE(thread.isNull());
    for (const CheminArret& chemin : cheminsArret(*voie, *ocpp, "BADGE-12", 4242, 10)) {
        SCOPED_TRACE(chemin.nom);
        chemin.arreter();
        EXPECT_EQ(voie->get_etatCommande(), RAISON_OTHER);
        EXPECT_EQ(voie->get_commande(), COMMANDE_AUCUNE);
    }
    finirCharge(thread, true);
    EXPECT_EQ(stopTransaction().raison, RAISON_OTHER);
}

// The reset's stop of the lanes (CAS_RESET) on the mode-3 charge: the StopTransaction carries the
// reason the charge keeps, and the sequence closes without waiting for the vehicle to leave.
class ChargeACReset : public ChargeACBout, public testing::WithParamInterface<CasReset> {};

TEST_P(ChargeACReset, TheResetsStopLeavesAChargeInItsEndPhaseItsReason)
{
    const QPointer<QThread> thread = lancerCharge();
    if (GetParam().finie) {
        pousserConsigne(0);
        EXPECT_TRUE(jusqua([&] { return voie->get_finSequenceEnCours() && statut() != STATUT_EN_CHARGE; }));
        EXPECT_EQ(voie->get_etatCommande(), RAISON_OTHER);
    }
    arreterVoiesPourReset(RAISON_SOFT_RESET);
    EXPECT_TRUE(voie->estArreteePourReset());
    EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
    EXPECT_TRUE(modele.get_connecteur(12)->get_cables().estBranche());
    EXPECT_EQ(stopTransaction().raison, GetParam().raison);
}

INSTANTIATE_TEST_SUITE_P(, ChargeACReset, testing::ValuesIn(CAS_RESET), nomCasReset);

// A TxProfile of 8 A on the running charge caps what the board lets the vehicle draw at the
// next pass, whatever the energy-management set-point; cleared, the set-point applies again.
TEST_F(ChargeACBout, ATxProfileCapsTheBoardsCurrentOverTheEnergyManagementSetPoint)
{
    const QPointer<QThread> thread = lancerCharge();
    ServeurEVSE* serveur = modele.get_connecteur(12)->get_session()->get_serveurEVSE();
    ASSERT_TRUE(simulateur->attendre("ac: side 0 max current 16 A"));

    ASSERT_TRUE(poserProfil(8));
    EXPECT_EQ(ac.B().lire(0, 0), 8);

    // A higher set-point changes nothing while the profile holds: the vehicle draws 8 A (the
    // energy of a few passes at 8 A on three phases).
    ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 20,
                                       serveur->get_ipAddr()),
              1);
    ASSERT_TRUE(jusqua([&] { return serveur->get_max_current_setpoint() == 20; }));
    const float energie = voie->get_infosCharge()->get_energie();
    ASSERT_TRUE(jusqua([&] { return voie->get_infosCharge()->get_energie() > energie + 3.0f; }));
    EXPECT_EQ(ac.B().lire(0, 0), 8);
    EXPECT_FALSE(simulateur->sortie().contains("ac: side 0 max current 20 A"));

    ASSERT_TRUE(ocpp->traiter_ClearChargingProfile("OCPP", "", 5, {}, {}, {}));
    ASSERT_TRUE(jusqua([&] { return simulateur->sortie().contains("ac: side 0 max current 20 A"); }));
    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
}

// A TxProfile of 0 A holds the running charge without ending it: the board is commanded to 0 A,
// the vehicle draws nothing and the connector shows a pause of the station. A profile of 8 A
// for the same transaction lets it charge again; the charge then ends as any other.
TEST_F(ChargeACBout, ATxProfileOfZeroHoldsTheChargeUntilAProfileAllowsCurrentAgain)
{
    const QPointer<QThread> thread = lancerCharge();
    ASSERT_TRUE(simulateur->attendre("ac: side 0 max current 16 A"));
    ASSERT_TRUE(poserProfil(0));
    EXPECT_TRUE(jusqua([&] { return statut() == STATUT_PAUSE_EVSE; }));
    EXPECT_EQ(ac.B().lire(0, 0), 0);

    // Held, not ended: the profile of 8 A for the same transaction lets the vehicle draw again.
    ASSERT_TRUE(poserProfil(8));
    EXPECT_TRUE(jusqua([&] { return statut() == STATUT_EN_CHARGE; }));
    const float energie = voie->get_infosCharge()->get_energie();
    EXPECT_TRUE(jusqua([&] { return voie->get_infosCharge()->get_energie() > energie + 3.0f; }));
    EXPECT_FALSE(voie->get_finSequenceEnCours());
    EXPECT_EQ(console.lire().find("détection consigne de serveur d'énergie à 0"), std::string::npos);

    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
    EXPECT_EQ(stopTransaction().raison, RAISON_LOCAL);
}

// The station with its DC board as well, through which the emergency-stop button is seen.
class ChargeACBoutAvecCarteDC : public ChargeACBout {
protected:
    ChargeACBoutAvecCarteDC() { avecCarteDC = true; }
};

// The emergency-stop button, as the supervision sees it through the station's DC board, stops
// the running charge at once: the board is told to stop, and the transaction ends with the
// reason EmergencyStop once the vehicle is gone; the lane stays in emergency-stop situation
// until the button is released.
TEST_F(ChargeACBoutAvecCarteDC, TheEmergencyStopButtonEndsTheChargeWithEmergencyStop)
{
    const QPointer<QThread> thread = lancerCharge();
    CollecteurStation collecteur;
    set_collecteurStation(&collecteur);
    GestionARU aru(listeVoies, puissance.get());
    collecteur.set_aru(true);
    aru.repetable();
    EXPECT_TRUE(voie->get_situationARU());
    finirCharge(thread, true);
    EXPECT_EQ(stopTransaction().raison, RAISON_EMERGENCY_STOP);
    collecteur.set_aru(false);
    aru.repetable();
    EXPECT_FALSE(voie->get_situationARU());
    set_collecteurStation(nullptr);
}

// The AC board's output as the lanes read it, with both sockets of side 0 on their lanes (EF 11
// and mode 3 12, which share the side's output) and the charge restart in the main loop, on a
// station clock the test moves.
class ChargeACSortie : public ChargeACBout {
protected:
    ChargeACSortie() { horlogeManuelle = true; }

    void SetUp() override
    {
        ChargeACBout::SetUp();
        voie11 = std::make_unique<VoieDeCharge>(0, 11, false, &ac, ocpp.get(), &modele);
        voie11->set_puissance(puissance.get());
        listeVoies = {voie11.get(), voie.get()};
        restarter = std::make_unique<ChargeRestarter>(&modele);
    }

    // The launch of the confirmed sessions, then the charge restart's step, in the main loop's
    // order: a session the restart confirms is launched at the next pass.
    void etapesEnPlus() override
    {
        lancerSessionsConfirmees(modele);
        restarter->actualiser();
    }

    VoieDeCharge& voieDe(unsigned id) { return id == 11 ? *voie11 : *voie; }

    // The charge of lane `id` that a power cut interrupted, registered with the charge restart;
    // the restart is not yet enabled.
    void enregistrerCharge(unsigned id)
    {
        ASSERT_TRUE(enregistrerChargeInterrompue(*restarter, id, "BADGE-" + std::to_string(id)));
    }

    // The station restarted while its AC board charged on that socket: the board keeps the last
    // start command of the process before (`commande`, at 16 A), while this process's frames
    // carry no new command and none of its lanes holds a charge. The connector reads Available.
    void laisserChargeSurCarte(unsigned id, int commande)
    {
        commander(("plug " + std::to_string(id)).c_str());
        ac.B().ecrire(0, 0, 16);
        ac.B().ecrire(0, 1, commande);
        voieDe(id).set_commandeACDemandee(true);
        const std::string ordre = "ac: side 0 command " + std::to_string(commande);
        ASSERT_TRUE(jusqua([&] { return simulateur->sortie().contains(ordre.c_str()); }));
        ac.B().ecrire(0, 1, 0);
        ASSERT_TRUE(jusqua([&] {
            return voieDe(id).get_sortieCarte().decrire() == "état socle 2, courant 16 A";
        }));
        EXPECT_EQ(voieDe(id).get_statutConnecteur(), STATUT_DISPONIBLE);
        EXPECT_FALSE(voieDe(id).get_chargeArretable());
    }

    // The restart takes up the interrupted charge of socket 12, which the board still delivers:
    // it opens the session, and the service grants it 16 A. The session.
    Session* reprendreCharge12()
    {
        enregistrerCharge(12);
        laisserChargeSurCarte(12, 3);
        restarter->activer();
        Session* session = modele.get_connecteur(12)->get_session();
        EXPECT_TRUE(jusqua([&] { return restarter->get_etat() == 2; }));
        EXPECT_TRUE(jusqua([&] { return session->get_serveurEVSE()->get_port() != 0; }));
        pousserConsigne(16);
        return session;
    }

    // What side 0 of the board reports: its socket charging, or a current.
    bool sortieActive() const { return ac.C().lire(0, 1) == 2 || ac.C().lire(0, 48) != 0; }

    // An UnlockConnector of connector `id`, answered while the main loop turns, its station
    // clock moving by `pas` a pass.
    Deverrouillage deverrouiller(unsigned id, std::chrono::milliseconds pas)
    {
        return deverrouillerPendant(
            *ocpp, *modele.get_connecteur(id), id,
            [&](const std::function<bool()>& repondu) { return jusqua(repondu, pas); },
            [&] { return sortieActive(); }, [&] { bus.horloge.advance(1h); });
    }

    std::unique_ptr<VoieDeCharge> voie11;
};

struct Socle {
    const char* nom;
    unsigned id;
    int commande;  // the board's start command of that socket
};
const Socle SOCLES[] = {{"EF", 11, 4}, {"MD3", 12, 3}};

// After a restart, a board that still charges while the connector reads Available is no power
// off: as long as the charge restart is still resuming that charge (the step leaves the board to
// it), an unlock waits for the board's word and, past its bound, fails without raising the hatch
// request.
TEST_F(ChargeACSortie, AfterARestartABoardStillChargingKeepsTheHatchShut)
{
    for (const Socle& socle : SOCLES) {
        SCOPED_TRACE(socle.nom);
        enregistrerCharge(socle.id);
        laisserChargeSurCarte(socle.id, socle.commande);
        const std::size_t depuis = console.taille();
        const Deverrouillage d = deverrouiller(socle.id, 1000ms);
        EXPECT_EQ(d.reponse, 1);
        EXPECT_FALSE(d.prise);
        const std::string lignes = console.lire(depuis);
        EXPECT_NE(lignes.find("connectorId: " + std::to_string(socle.id) +
                              " -> charge not ended or its power not off -> UnlockFailed"),
                  std::string::npos)
            << lignes;
        EXPECT_TRUE(sortieActive());
        EXPECT_EQ(lignes.find("délivre sans charge"), std::string::npos) << lignes;
        // The next socket's case starts from a board at rest, with no restart pending.
        restarter = std::make_unique<ChargeRestarter>(&modele);
        ASSERT_TRUE(jusqua([&] { return !sortieActive(); }));
        commander(("unplug " + std::to_string(socle.id)).c_str());
    }
}

// A board left delivering with no charge is told to stop once the charge restart has given up on
// the charge it had registered (no answer of the energy-management service within 15 s): the
// side is stopped, the log names its lanes and what the board reported, and the hatch may then
// open.
TEST_F(ChargeACSortie, ABoardDeliveringWithNoChargeIsStoppedOnceTheRestartGivesUp)
{
    for (const Socle& socle : SOCLES) {
        SCOPED_TRACE(socle.nom);
        restarter = std::make_unique<ChargeRestarter>(&modele);
        enregistrerCharge(socle.id);
        laisserChargeSurCarte(socle.id, socle.commande);
        const std::size_t depuis = console.taille();
        const auto arrets = simulateur->sortie().count("ac: side 0 command 1");
        restarter->activer();
        ASSERT_TRUE(jusqua([&] { return !restarter->estActif(); }, 1000ms));
        ASSERT_TRUE(jusqua([&] { return simulateur->sortie().count("ac: side 0 command 1") > arrets; }));
        ASSERT_TRUE(jusqua([&] { return !sortieActive(); }));
        ASSERT_TRUE(jusqua([&] { return console.lire(depuis).find("sortie coupée") != std::string::npos; }));
        const std::string lignes = console.lire(depuis);
        const std::size_t abandon = lignes.find("timeout, no answer from the EMS -> process cancelled");
        const std::size_t arret = lignes.find(
            "( ! )[ SORTIE] voie(s) 11, 12 - carte ac0 groupe 0: délivre sans charge (état socle 2, "
            "courant 16 A) -> arrêt commandé");
        ASSERT_NE(abandon, std::string::npos) << lignes;
        ASSERT_NE(arret, std::string::npos) << lignes;
        EXPECT_LT(abandon, arret);
        EXPECT_NE(lignes.find("[ SORTIE] voie(s) 11, 12 - carte ac0 groupe 0: sortie coupée (état "
                              "socle 0, courant 0 A)"),
                  std::string::npos)
            << lignes;

        const Deverrouillage d = deverrouiller(socle.id, 100ms);
        EXPECT_EQ(d.reponse, 0);
        EXPECT_TRUE(d.prise);
        EXPECT_FALSE(d.sousTension);
        commander(("unplug " + std::to_string(socle.id)).c_str());
    }
}

// A charge the charge restart resumes keeps going: while the restart waits for the service and
// once it has confirmed the session, the board that still charges is left alone, and the lane's
// new charge takes it over. It is never told to stop.
TEST_F(ChargeACSortie, AChargeTheRestartResumesIsNeverStopped)
{
    const Session* session = reprendreCharge12();
    ASSERT_TRUE(jusqua([&] { return voie->get_chargeLancee(); }));
    EXPECT_TRUE(session->estReprise());
    const QPointer<QThread> thread = puissance->get_threadCharge(12);
    ASSERT_FALSE(thread.isNull());
    EXPECT_FALSE(simulateur->sortie().contains("ac: side 0 command 1"));
    EXPECT_EQ(console.lire().find("délivre sans charge"), std::string::npos);

    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
}

// A resumed charge whose set-point falls to 0 between its confirmation and its launch waits for
// a set-point for as long as its session stays open. Meanwhile the board, which still charges
// from the process before, delivers for no transaction: it is stopped, with a line that names
// the resumed charge, and stays stopped. When the set-point returns, the launch step starts the
// charge, which the step never touches.
TEST_F(ChargeACSortie, AResumedChargeHeldAtZeroBeforeItsLaunchLeavesNoBoardDelivering)
{
    Session* session = reprendreCharge12();
    ServeurEVSE* serveur = session->get_serveurEVSE();
    ASSERT_TRUE(jusqua([&] { return session->estConfirmee(); }));
    // The service takes the current back before the next pass launches the charge.
    ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 0,
                                       serveur->get_ipAddr()),
              1);
    ASSERT_TRUE(attendreQue([&] { return serveur->get_max_current_setpoint() == 0; }));
    const std::size_t depuis = console.taille();
    const auto arrets = simulateur->sortie().count("ac: side 0 command 1");
    ASSERT_TRUE(jusqua([&] { return simulateur->sortie().count("ac: side 0 command 1") > arrets; }));
    ASSERT_TRUE(jusqua([&] { return !sortieActive(); }));
    EXPECT_FALSE(voie->get_chargeArretable());
    EXPECT_FALSE(session->chargeNotifieeEnLancement());
    const std::string ligne =
        "( ! )[ SORTIE] voie(s) 11, 12 - carte ac0 groupe 0: délivre pour la charge reprise de la "
        "voie 12, en attente d'une consigne non nulle (état socle 2, courant 16 A) -> arrêt commandé";
    EXPECT_NE(console.lire(depuis).find(ligne), std::string::npos) << console.lire(depuis);

    // Ten minutes later the session still waits, and the board is still stopped.
    const auto dansDixMinutes = bus.horloge.monotonic() + 10min;
    ASSERT_TRUE(jusqua([&] { return bus.horloge.monotonic() >= dansDixMinutes; }, 10s));
    EXPECT_TRUE(session->estOuverte());
    EXPECT_FALSE(sortieActive());
    EXPECT_FALSE(voie->get_chargeArretable());

    // The set-point returns: the charge is launched, and the board charges for it.
    const auto departs = simulateur->sortie().count("ac: side 0 command 3");
    pousserConsigne(16);
    ASSERT_TRUE(jusqua([&] { return voie->get_chargeLancee(); }));
    EXPECT_GT(simulateur->sortie().count("ac: side 0 command 3"), departs);
    const QPointer<QThread> thread = puissance->get_threadCharge(12);
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(sortieActive());
    const std::string lignes = console.lire(depuis);
    EXPECT_EQ(compter(lignes, "arrêt commandé"), 1) << lignes;

    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
}

// A board that does not answer gives no word on its output: once the board watch holds it lost,
// an unlock of either socket of its side fails past its bound, saying that the board's output is
// unknown, and raises nothing, though the board's last frames said its output was off. Once the
// board answers again, the unlock opens.
TEST_F(ChargeACSortie, ASilentBoardsOutputIsUnknownToAnUnlock)
{
    surveillerCarte = true;
    for (const Socle& socle : SOCLES) {
        SCOPED_TRACE(socle.nom);
        ASSERT_TRUE(jusqua([&] {
            return voieDe(socle.id).get_sortieCarte().etat == SortieCarte::coupee;
        }));
        commander("silence ac on");
        ASSERT_TRUE(jusqua([&] { return ac.get_etatCommunication() == 0; }));
        EXPECT_FALSE(sortieActive());
        const std::size_t depuis = console.taille();
        Deverrouillage d = deverrouiller(socle.id, 1000ms);
        EXPECT_EQ(d.reponse, 1);
        EXPECT_FALSE(d.prise);
        const std::string lignes = console.lire(depuis);
        const std::string c = std::to_string(socle.id);
        EXPECT_NE(lignes.find("connector " + c + " -> its board does not answer: its output is unknown"),
                  std::string::npos)
            << lignes;
        EXPECT_NE(lignes.find("connectorId: " + c + " -> board not answering, its output unknown -> "
                              "UnlockFailed"),
                  std::string::npos)
            << lignes;

        commander("silence ac off");
        ASSERT_TRUE(jusqua([&] { return ac.get_etatCommunication() == 1; }));
        d = deverrouiller(socle.id, 100ms);
        EXPECT_EQ(d.reponse, 0);
        EXPECT_TRUE(d.prise);
    }
}

// The board falls silent during a confirmed charge: the board watch holds it lost, the connector
// reads Faulted and the charge ends; its sequence then sees the connector no longer Charging. No
// word from the board said that its output was off: an unlock fails, saying that the output is
// unknown. Once the board answers again and reports its output off, the unlock opens.
TEST_F(ChargeACSortie, AnUnlockAfterTheBoardFellSilentDuringAChargeFails)
{
    surveillerCarte = true;
    const QPointer<QThread> thread = lancerCharge();
    commander("silence ac on");
    ASSERT_TRUE(jusqua([&] { return ac.get_etatCommunication() == 0; }));
    EXPECT_TRUE(jusqua([&] { return statut() == STATUT_EN_DEFAUT; }));
    EXPECT_TRUE(jusqua([&] { return voie->get_finSequenceEnCours() && !voie->get_chargeArretable(); }));
    EXPECT_TRUE(sortieActive());

    const std::size_t depuis = console.taille();
    Deverrouillage d = deverrouiller(12, 1000ms);
    EXPECT_EQ(d.reponse, 1);
    EXPECT_FALSE(d.prise);
    const std::string lignes = console.lire(depuis);
    EXPECT_NE(lignes.find("connectorId: 12 -> board not answering, its output unknown -> UnlockFailed"),
              std::string::npos)
        << lignes;

    commander("silence ac off");
    ASSERT_TRUE(jusqua([&] { return ac.get_etatCommunication() == 1 && !sortieActive(); }));
    d = deverrouiller(12, 100ms);
    EXPECT_EQ(d.reponse, 0);
    EXPECT_TRUE(d.prise);
    EXPECT_FALSE(d.sousTension);
    finirCharge(thread, true);
}

// Both sockets of an AC side share its output and its hatch: an unlock of the EF socket while
// the mode-3 socket charges waits, then fails past its bound, its lines naming the charge that
// holds the shared output. That charge is not stopped.
TEST_F(ChargeACSortie, AnUnlockOfASocketWhoseSiblingChargesNamesTheSiblingsCharge)
{
    const QPointer<QThread> thread = lancerCharge();
    const std::size_t depuis = console.taille();
    const Deverrouillage d = deverrouiller(11, 1000ms);
    EXPECT_EQ(d.reponse, 1);
    EXPECT_FALSE(d.prise);
    const std::string lignes = console.lire(depuis);
    EXPECT_NE(lignes.find("connector 11 -> waiting for the charge of connector 12, which shares its "
                          "output, to end and its power to be off"),
              std::string::npos)
        << lignes;
    EXPECT_NE(lignes.find("connectorId: 11 -> the charge of connector 12, which shares its output, "
                          "not ended or its power not off -> UnlockFailed"),
              std::string::npos)
        << lignes;
    EXPECT_TRUE(voie->get_chargeArretable());
    EXPECT_EQ(statut(), STATUT_EN_CHARGE);

    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
}

// The same station against the real energy-management service, which grants the set-point.
class ChargeACGridwarden : public ChargeACBout {
protected:
    int demarrerService() override
    {
        infos.set_MODE3_max_current(32, false);
        infos.set_MODE3_min_current(6, false);
        set_infosBorne(&infos);
        gridwarden = std::make_unique<GridwardenEssai>("max_current=32\nems_strategy=1\n",
                                                       connectiviteEssai());
        return gridwarden->port();
    }
    void TearDown() override
    {
        ChargeACBout::TearDown();
        set_infosBorne(nullptr);
    }
    bool serviceAEcrit(const std::string& texte)
    {
        return jusqua([&] { return gridwarden->sortie().find(texte) != std::string::npos; });
    }

    ChargePointInfos infos;
    std::unique_ptr<GridwardenEssai> gridwarden;
};

// As the main loop launches a confirmed session: the session follows the charge from its launch
// to its end, the service receives the current the board measures, and the closed charge closes
// the session on the service.
TEST_F(ChargeACGridwarden, TheSessionFollowsTheChargeAndTheServiceGetsTheMeasuredCurrent)
{
    Session* session = modele.get_connecteur(12)->get_session();
    ASSERT_TRUE(session->ouvrir("BADGE-12", 7200, false, false)) << gridwarden->sortie();
    const std::string reference = session->get_referenceSession();
    session->confirmer("BADGE-12", 7200);
    ASSERT_TRUE(jusqua([&] { return session->pretPourLancement(); })) << gridwarden->sortie();

    commander("set ac 0 demand 10");
    commander("plug 12");
    ASSERT_TRUE(jusqua([&] { return modele.get_connecteur(12)->get_cables().estBranche(); }));
    session->notifierLancement();
    ASSERT_EQ(voie->executerCommande(COMMANDE_LANCEMENT, false), 0);
    const QPointer<QThread> thread = puissance->get_threadCharge(12);
    EXPECT_TRUE(jusqua([&] { return voie->get_chargeLancee(); }));
    EXPECT_TRUE(session->chargeNotifieeLancee());
    EXPECT_TRUE(jusqua([&] {
        return session->get_machineEtats()->estDansEtat<FSM_Session__MAIN__LANCEE>();
    }));
    EXPECT_TRUE(serviceAEcrit("Consumption is now: I = 10 A and V = 230 V"))
        << gridwarden->sortie();
    EXPECT_EQ(session->get_serveurEVSE()->get_ev_current(), 10);

    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
    EXPECT_NE(console.lire().find("charge notifiée [terminée]"), std::string::npos);
    EXPECT_TRUE(jusqua([&] { return session->estFermee(); }));
    EXPECT_TRUE(serviceAEcrit("Session (" + reference + ") stopped !")) << gridwarden->sortie();
}

}  // namespace
