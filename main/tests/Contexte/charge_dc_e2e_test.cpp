// DC charges end to end on the simulated CAN bus, against the board simulator playing the DC
// board and the power unit: the lane's start command creates the sequence, which claims the
// power unit for the DC board and locks the CHAdeMO plug; the DC command frame launches the
// charge, the power-unit token carries the run request and the power set-point; the sequence
// confirms the start, supervises the charge with the power unit's energy and measures, follows
// an under-power pause of the charger, and ends on a stop command (CHAdeMO, closed once the plug
// is released, then the simulated unplug) or on the unplug (Combo), handing the power unit and
// the token back.
//
// This thread plays the least of the main loop on a manual station clock, 100 ms a pass: the
// lanes' flags into the connectors, the connectors from the DC board, the model update (which
// steps the sessions), the plug release of a closed session and the token's step. The sessions
// are open on a scripted energy-management service, whose set-point reaches them through their
// set-point servers. The model is published as the program publishes it, for the central
// system's remote start.

#include "Boucle/charges_differees.h"
#include "Boucle/lancement_sessions.h"
#include "Boucle/sorties_sans_charge.h"
#include "Boucle/echange_ecran_contexte.h"
#include "Cartes/screen_buffer.h"
#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/requetes_voies.h"
#include "Reprise/charge_restarter.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/actions_sms.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "attente_essai.h"
#include "bus_can_simule.h"
#include "chemins_arret.h"
#include "deverrouillage_essai.h"
#include "reprise_essai.h"
#include "Cartes/gpu_token.h"
#include "modele_essai.h"
#include "service_ems_essai.h"
#include "station_simulee.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace std::chrono_literals;

namespace {

class ChargeDCBout : public testing::Test {
protected:
    void SetUp() override
    {
        razEtatGlobal();
        installerSetupEssai(racine);
        // The simulator first: a process forked while no other thread runs yet.
        simulateur = std::make_unique<SimulateurCartes>();
        ASSERT_TRUE(simulateur->estPret());
        service = std::make_unique<ServiceEMSEssai>();
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        ::setenv("GRIDWARDEN_PORT", std::to_string(service->port()).c_str(), 1);
        ::setenv("STATION_EVSE_PORT_BASE", "0", 1);

        CaptureStdout();
        modele.construireModele();
        set_model(&modele);
        listeEsclaves = {&dc, &gpu};
        chademo = std::make_unique<VoieDeCharge>(0, 21, false, &dc, nullptr, &modele);
        combo = std::make_unique<VoieDeCharge>(1, 22, false, &dc, nullptr, &modele);
        listeVoies = {chademo.get(), combo.get()};
        restarter = std::make_unique<ChargeRestarter>(&modele);
        puissance = std::make_unique<Puissance>(nullptr, &gpu, nullptr);
        for (VoieDeCharge* v : listeVoies)
            v->set_puissance(puissance.get());
        protocole = std::make_unique<ProtocoleCartes>();
        set_gpuToken(&jeton);
        QObject::connect(&jeton, &GPU_Token::event_requete_commande, protocole->get(),
                         &GestionCAN::slot_CAN_commande_gpu);
        QObject::connect(&jeton, &GPU_Token::event_requete_commande_stop, protocole->get(),
                         &GestionCAN::slot_CAN_commande_gpu_off);
    }

    void TearDown() override
    {
        protocole.reset();
        simulateur.reset();
        set_gpuToken(nullptr);
        const std::string console = GetCapturedStdout();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console << std::flush;
        listeVoies.clear();
        listeEsclaves.clear();
        set_model(nullptr);
        ::unsetenv("GRIDWARDEN_PORT");
        ::unsetenv("STATION_EVSE_PORT_BASE");
    }

    Connecteur* connecteur(unsigned id) const { return modele.get_connecteur(id); }
    Session* session(unsigned id) const { return connecteur(id)->get_session(); }
    VoieDeCharge& voie(unsigned id) { return id == 21 ? *chademo : *combo; }

    // One pass of the main loop's steps that a charge needs (with the board watch where the test
    // asks for it), the launch of the confirmed sessions, the charge restart's, and the one that
    // stops a board delivering with no charge, in the main loop's order; the station clock moves
    // by pas.
    // Without `avecJeton` the power-unit token's step is left out, as if the loop had not come
    // to it yet. The power unit's command frames that left since are taken from the listener.
    void boucle(std::chrono::milliseconds pas, bool avecJeton = true)
    {
        lireCommandesGPU();
        bus.horloge.advance(pas);
        if (surveillerCarte)
            dc.can_surveillerCommunication();
        for (VoieDeCharge* v : listeVoies) {
            Connecteur* c = connecteur(v->get_id());
            c->set_enCharge(v->get_sequenceEnCours());
            c->set_chargeLancee(v->get_chargeLancee());
            c->set_finSequenceEnCours(v->get_finSequenceEnCours());
            c->actualiserDepuisCarte(dc, v->get_datagroup());
        }
        modele.actualiser();
        for (VoieDeCharge* v : listeVoies)
            v->libererPriseSiSessionFermee();
        lancerSessionsConfirmees(modele);
        restarter->actualiser();
        sorties.actualiser(listeVoies, restarter.get());
        if (avecJeton)
            jeton.actualiser();
        QCoreApplication::processEvents();
    }

    // Runs the main loop until the condition holds; false after 20 s.
    bool jusqua(const std::function<bool()>& condition, std::chrono::milliseconds pas = 100ms,
                bool avecJeton = true)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            boucle(pas, avecJeton);
            QThread::msleep(20);
        }
        return true;
    }

    // Listens to the bus for the power unit's command frames, and counts the token's requests
    // for them (a run request each period, a stop request when it goes off): each request
    // becomes one frame.
    void ecouterCommandesGPU()
    {
        ecoute = plateforme::can::open("can0");
        ASSERT_TRUE(ecoute);
        ASSERT_TRUE(ecoute->setFilters({{0x2000000 | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_EFF_MASK}}));
        QObject::connect(&jeton, &GPU_Token::event_requete_commande, [this] { ++demandesGPU; });
        QObject::connect(&jeton, &GPU_Token::event_requete_commande_stop,
                         [this] { ++demandesGPU; });
    }
    void lireCommandesGPU()
    {
        can_frame trame{};
        while (ecoute && ecoute->read(trame, 0) > 0)
            commandesGPU.push_back(trame);
    }

    // What the simulator reported, read while the main loop runs.
    bool simulateurDit(const char* texte, int fois = 1)
    {
        return jusqua([&] { return simulateur->sortie().count(texte) >= fois; });
    }

    // The boards talk; the user's session is open with the set-point the service pushed.
    void ouvrirSession(unsigned id, unsigned kW = 20)
    {
        EXPECT_TRUE(jusqua([&] { return dc.get_compteurVieRecu() != 0 && gpu.get_compteurVieRecu() != 0; }));
        Session* s = session(id);
        EXPECT_TRUE(s->ouvrir("BADGE" + std::to_string(id), 3600, false, false));
        ServeurEVSE* serveur = s->get_serveurEVSE();
        EXPECT_TRUE(jusqua([&] { return serveur->get_port() != 0; }));
        pousserConsigne(id, kW);
    }
    void pousserConsigne(unsigned id, unsigned kW)
    {
        Session* s = session(id);
        ServeurEVSE* serveur = s->get_serveurEVSE();
        EXPECT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), s->get_referenceSession(), kW,
                                           serveur->get_ipAddr()),
                  1);
        EXPECT_TRUE(jusqua([&] { return s->get_consigne() == kW; }));
    }

    // The user's session is open with a set-point of 20 kW pushed by the service; the vehicle is
    // plugged; the charge starts and is confirmed. The thread of the sequence.
    QPointer<QThread> lancerCharge(unsigned id, const char* brancher)
    {
        simulateur->commander(brancher);
        ouvrirSession(id);
        Session* s = session(id);

        EXPECT_EQ(voie(id).executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(id);
        EXPECT_FALSE(thread.isNull());
        EXPECT_EQ(gpu.B().lire(0, 19), 1);
        EXPECT_EQ(gpu.B().lire(0, 21), 3);
        EXPECT_EQ(gpu.B().lire(0, 16), 20000);
        EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3"));
        EXPECT_TRUE(jusqua([&] { return voie(id).get_statutConnecteur() == STATUT_EN_CHARGE; }));
        EXPECT_TRUE(jusqua([&] { return voie(id).get_chargeLancee(); }));
        EXPECT_EQ(dc.B().lire(static_cast<int>(voie(id).get_datagroup()), 0), 0);
        // The power unit charges: 400 V, 50 A, its energy counter grows.
        auto* mesures = dynamic_cast<Session_DC_Mesures*>(s);
        EXPECT_TRUE(jusqua([&] {
            return mesures->get_tensionMesure() == 400 && mesures->get_courantMesure() == 50 &&
                   voie(id).get_infosCharge()->get_energie() > 0.0f;
        }));
        return thread;
    }

    // The sequence closes and is gone with its thread; the power unit and the token are back.
    void finCharge(unsigned id, const QPointer<QThread>& thread)
    {
        // The simulated unplug of a CHAdeMO charge takes 46 s of the station clock.
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }, 2s));
        EXPECT_TRUE(puissance->get_voiesEnCharge().empty());
        EXPECT_TRUE(voie(id).get_sequenceCloturee());
        EXPECT_FALSE(voie(id).get_sequenceEnCours());
        EXPECT_EQ(get_chargeEnCours(id), 1);
        EXPECT_FALSE(jeton.get_actif());
        EXPECT_EQ(gpu.B().lire(0, 19), 0);
        EXPECT_TRUE(simulateurDit("gpu: stop "));
        InfosTransaction* t = voie(id).get_infosTransaction();
        EXPECT_TRUE(t->get_cmdStop());
        EXPECT_EQ(t->get_meterStop(),
                  static_cast<int32_t>(std::ceil(voie(id).get_infosCharge()->get_energie())));
        EXPECT_GT(t->get_meterStop(), 0);
    }

    // The CHAdeMO charge stopped from the screen once its transaction has started; its session
    // closes, the lane releases the plug and the sequence closes: the power manager frees the
    // lane as the 46 s simulated unplug begins. The station clock then.
    std::chrono::steady_clock::time_point jusquauDebranchementSimule(const QPointer<QThread>& thread)
    {
        chademo->get_infosTransaction()->set_started(true);
        chademo->set_etatCommande(RAISON_LOCAL);
        chademo->executerCommande(COMMANDE_ARRET, false);
        session(21)->demanderFermeture();
        EXPECT_TRUE(jusqua([&] { return puissance->get_voiesEnCharge().empty(); }));
        EXPECT_FALSE(thread.isNull());
        return bus.horloge.monotonic();
    }

    // The lane's command step, then a stop of the test's own (reason Local), queued to the
    // charge's sequence after whatever the step sent; `terminer` lets the charge close and it
    // ends. The console lines since the step, each stop the sequence received among them.
    std::string etapeDeCommandePuisArret(unsigned id, const QPointer<QThread>& thread,
                                         const std::function<void()>& terminer)
    {
        GetCapturedStdout();
        CaptureStdout();
        voie(id).gestionCommandesADistance();
        voie(id).set_etatCommande(RAISON_LOCAL);
        voie(id).executerCommande(COMMANDE_ARRET, false);
        EXPECT_TRUE(jusqua([&] { return voie(id).get_finSequenceEnCours(); }));
        terminer();
        finCharge(id, thread);
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        return lignes;
    }

    // An UnlockConnector of connector `id`, answered while the main loop turns (its station
    // clock moving by `pas` a pass), or while the loop is held and only the station clock moves;
    // each look first runs `aussi`. The lane's power is on while the power unit runs for the DC
    // board, the connector reads Charging or the DC board reports its charge preparing or
    // running.
    Deverrouillage deverrouiller(unsigned id, std::chrono::milliseconds pas, bool boucleTenue = false,
                                 const std::function<void()>& aussi = {})
    {
        GestionOCPP ocpp(nullptr, nullptr);
        return deverrouillerPendant(
            ocpp, *connecteur(id), id,
            [&](const std::function<bool()>& repondu) {
                const auto regarder = [&] {
                    if (aussi)
                        aussi();
                    return repondu();
                };
                return boucleTenue ? attendreQue([&] {
                    bus.horloge.advance(pas);
                    return regarder();
                })
                                   : jusqua(regarder, pas);
            },
            [&] {
                const int g = static_cast<int>(voie(id).get_datagroup());
                return (gpu.B().lire(0, 19) != 0 && gpu.B().lire(0, 21) == dc.getAdresse()) ||
                       voie(id).get_statutConnecteur() == STATUT_EN_CHARGE ||
                       (dc.C().lire(g, 10) == 0 && dc.C().lire(g, 25) <= 1);
            },
            [&] { bus.horloge.advance(1h); });
    }

    // The station restarted while the DC board charged on connector `id` (plugged by
    // `brancher`): the board keeps the charge phase that the process before launched, while this
    // process's frames carry no request, the power unit gets no run request and no lane holds a
    // charge. The connector reads Available.
    void laisserChargeSurCarte(unsigned id, const char* brancher)
    {
        const int g = static_cast<int>(voie(id).get_datagroup());
        const std::string cote = "dc: side " + std::to_string(g);
        simulateur->commander(brancher);
        dc.B().ecrire(g, 0, 1);
        ASSERT_TRUE(simulateurDit((cote + " phase 1").c_str()));
        dc.B().ecrire(g, 0, 0);
        ASSERT_TRUE(simulateurDit((cote + " command 0").c_str()));
        ASSERT_TRUE(jusqua([&] { return voie(id).get_sortieCarte().decrire() == "erreur 0, phase 1"; }));
        EXPECT_EQ(voie(id).get_statutConnecteur(), STATUT_DISPONIBLE);
        EXPECT_FALSE(voie(id).get_chargeArretable());
        EXPECT_EQ(gpu.B().lire(0, 19), 0);
    }

    // The charge of connector `id` (plugged by `brancher`) that a restart interrupted while the
    // DC board charged for it, registered with a new charge restart not yet enabled. The
    // connector's group.
    int chargeInterrompueSurCarte(unsigned id, const char* brancher)
    {
        restarter = std::make_unique<ChargeRestarter>(&modele);
        EXPECT_TRUE(enregistrerChargeInterrompue(*restarter, id, "BADGE" + std::to_string(id)));
        laisserChargeSurCarte(id, brancher);
        return static_cast<int>(voie(id).get_datagroup());
    }

    // Runs a request on another thread while the main loop turns (a remote start as an order
    // waits for its set-point on the station clock); its outcome.
    bool aCote(const std::function<bool()>& requete)
    {
        std::atomic<bool> fini{false};
        bool resultat = false;
        std::thread fil([&] {
            resultat = requete();
            fini = true;
        });
        const bool rendu = jusqua([&] { return fini.load(); });
        if (!rendu)
            bus.horloge.advance(1h);
        fil.join();
        EXPECT_TRUE(rendu);
        return resultat;
    }

    BusCanSimule bus;
    RacineStation racine;
    std::unique_ptr<SimulateurCartes> simulateur;
    std::unique_ptr<ServiceEMSEssai> service;
    ModeleOcppEssai modele;
    EsclaveDC dc{"dc0", 2, 3, 1, "Borne", "1", nullptr, nullptr};
    EsclaveGPU gpu{"gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr};
    std::unique_ptr<VoieDeCharge> chademo;
    std::unique_ptr<VoieDeCharge> combo;
    // The charge restart, not enabled unless a test enables it.
    std::unique_ptr<ChargeRestarter> restarter;
    SortiesSansCharge sorties;
    // The board watch's pass, for the tests that silence the board.
    bool surveillerCarte = false;
    std::unique_ptr<Puissance> puissance;
    std::unique_ptr<ProtocoleCartes> protocole;
    GPU_Token jeton;
    std::unique_ptr<plateforme::can::CanEndpoint> ecoute;
    std::vector<can_frame> commandesGPU;
    std::atomic<int> demandesGPU{0};
};

TEST_F(ChargeDCBout, ChademoPausedForUnderPowerThenStoppedClosesOnceThePlugIsReleased)
{
    const QPointer<QThread> thread = lancerCharge(21, "plug 31");
    EXPECT_TRUE(simulateurDit("dc: side 0 lock on"));

    // The charger pauses for its under-power limit: the plug is released, then locked again.
    simulateur->commander("set dc underpower on");
    EXPECT_TRUE(simulateurDit("dc: side 0 lock off"));
    EXPECT_TRUE(chademo->get_sequenceEnCours());
    simulateur->commander("set dc underpower off");
    EXPECT_TRUE(simulateurDit("dc: side 0 lock on", 2));

    // The user stops from the screen once the transaction has started (marked as the lane
    // update marks it when StartTransaction is sent).
    chademo->get_infosTransaction()->set_started(true);
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->executerCommande(COMMANDE_ARRET, false);
    EXPECT_TRUE(jusqua([&] { return gpu.B().lire(0, 19) == 0 && !jeton.get_actif(); }));
    EXPECT_TRUE(chademo->estPriseVerrouillee());
    EXPECT_FALSE(thread.isNull());
    // The session closes: the lane releases the plug and the charge closes.
    session(21)->demanderFermeture();
    EXPECT_TRUE(simulateurDit("dc: side 0 lock off", 2));
    finCharge(21, thread);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
    EXPECT_FALSE(connecteur(21)->get_cables().get_cableSimule().estBranche());

    const std::string s = GetCapturedStdout();
    CaptureStdout();
    EXPECT_NE(s.find("voie 21 - carte DC: interruption de charge par CHARGER_BY_UNDER_POWER_LIMIT"),
              std::string::npos);
    EXPECT_NE(s.find("voie 21 - carte DC: séquence relancée"), std::string::npos);
    EXPECT_NE(s.find("voie 21 - demande d'arret reçue"), std::string::npos);
    EXPECT_NE(s.find("voie 21 - Metervalues: terminés"), std::string::npos);
    EXPECT_NE(s.find("voie 21 - ---------- CABLE SIMULE DEBRANCHE CHADEMO -------FIN"),
              std::string::npos);
    EXPECT_NE(s.find("voie 21 - ---------- FIN DE SEQUENCE CHADEMO -------FIN"), std::string::npos);
}

// The charging profiles allow the Combo connector 12.5 kW (the record the smart-charging step
// writes each pass): the power asked of the power unit is capped in whole kW below the
// energy-management set-point of 20 kW. A limit of 0 holds the charge, the power unit at 0 W and
// the connector paused by the station, without ending it; once no profile limits, the power
// follows the set-point again.
TEST_F(ChargeDCBout, TheProfilesLimitCapsThePowerAskedOfThePowerUnit)
{
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    LimitesEnergie& limites = connecteur(22)->get_limitesEnergie();
    limites.set_limiteProfils(12500);
    EXPECT_TRUE(simulateurDit("gpu: run 12000 W for board 3"));
    EXPECT_EQ(gpu.B().lire(0, 16), 12000);
    limites.set_limiteProfils(0);
    EXPECT_TRUE(simulateurDit("gpu: run 0 W for board 3"));
    EXPECT_TRUE(jusqua([&] { return voie(22).get_statutConnecteur() == STATUT_PAUSE_EVSE; }));
    limites.set_limiteProfils(std::nullopt);
    EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3", 2));
    EXPECT_TRUE(jusqua([&] { return voie(22).get_statutConnecteur() == STATUT_EN_CHARGE; }));
    EXPECT_FALSE(voie(22).get_finSequenceEnCours());
    simulateur->commander("unplug 32");
    finCharge(22, thread);
}

TEST_F(ChargeDCBout, ComboUnpluggedDuringTheChargeStopsWithEvDisconnected)
{
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    simulateur->commander("unplug 32");
    finCharge(22, thread);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_EV_DISCONNECTED);

    const std::string s = GetCapturedStdout();
    CaptureStdout();
    EXPECT_NE(s.find("voie 22 - détection statut différent d'en charge"), std::string::npos);
    EXPECT_NE(s.find("voie 22 - raison de fin de charge: affectée à [ EVDisconnected ]"),
              std::string::npos);
    EXPECT_NE(s.find("voie 22 - demande d'arret reçue"), std::string::npos);
    EXPECT_NE(s.find("voie 22 - détection cable débranché"), std::string::npos);
    EXPECT_EQ(s.find("CABLE SIMULE"), std::string::npos);
}

// A DC launch while the power unit still runs for the other lane's charge: the launch returns at
// once, the main loop goes on and its token step carries the release to the power unit; the new
// charge claims the unit only once it had 8 s of the station clock to stop.
TEST_F(ChargeDCBout, ALaunchThatReleasesThePowerUnitLeavesTheMainLoopTurning)
{
    ASSERT_NO_FATAL_FAILURE(ecouterCommandesGPU());
    const QPointer<QThread> threadCombo = lancerCharge(22, "plug 32");
    ASSERT_EQ(gpu.B().lire(0, 19), 1);
    simulateur->commander("plug 31");
    // Every command the token asked for has left, before the launch: none is left to carry the
    // release.
    EXPECT_TRUE(jusqua(
        [&] { return commandesGPU.size() == static_cast<std::size_t>(demandesGPU.load()); },
        100ms, false));
    const std::size_t commandesAvant = commandesGPU.size();

    // A launch that held this thread would wait for ever on the manual clock: the clock is moved
    // once a minute has gone by without the launch returning, so the test fails instead.
    std::atomic<bool> rendu{false};
    std::thread secours([&] {
        if (!attendreQue([&] { return rendu.load(); }))
            bus.horloge.advance(1h);
    });
    const auto lancement = bus.horloge.monotonic();
    const int resultat = chademo->executerCommande(COMMANDE_LANCEMENT, false);
    rendu = true;
    secours.join();
    EXPECT_EQ(resultat, 0);
    EXPECT_EQ(bus.horloge.monotonic(), lancement);
    const QPointer<QThread> threadChademo = puissance->get_threadCharge(21);
    EXPECT_FALSE(threadChademo.isNull());

    // The release leaves only through the token's step: passes without it, in which the CAN
    // manager's thread turns and would send whatever was asked, send no command at all.
    const long passesCAN = protocole->get()->get_nombrePasses();
    EXPECT_TRUE(jusqua([&] { return protocole->get()->get_nombrePasses() >= passesCAN + 5; },
                       100ms, false));
    lireCommandesGPU();
    EXPECT_EQ(commandesGPU.size(), commandesAvant);
    EXPECT_EQ(demandesGPU.load(), static_cast<int>(commandesAvant));

    // The token's step carries it; the new charge waits, unclaimed, unlaunched.
    EXPECT_TRUE(simulateurDit("gpu: stop 20000 W for board 3"));
    lireCommandesGPU();
    ASSERT_GT(commandesGPU.size(), commandesAvant);
    EXPECT_EQ(commandesGPU[commandesAvant].data[5], 0);
    EXPECT_EQ(gpu.B().lire(0, 19), 0);
    EXPECT_EQ(dc.B().lire(static_cast<int>(chademo->get_datagroup()), 0), 0);
    EXPECT_FALSE(chademo->get_sequenceEnCours());

    // Claimed 8 s of the station clock after the launch, the board served again, then launched.
    EXPECT_TRUE(jusqua([&] { return gpu.B().lire(0, 19) == 1; }));
    EXPECT_GE(bus.horloge.monotonic() - lancement, 8s);
    EXPECT_EQ(gpu.B().lire(0, 21), 3);
    EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3", 2));
    const QByteArray trames = simulateur->sortie();
    EXPECT_LT(trames.indexOf("gpu: stop 20000 W for board 3"),
              trames.lastIndexOf("gpu: run 20000 W for board 3"));

    // Both charges end: the CHAdeMO one on a stop (or for its lack of a session, whichever comes
    // first), the Combo one on the unplug.
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->executerCommande(COMMANDE_ARRET, false);
    EXPECT_TRUE(jusqua([&] { return threadChademo.isNull(); }, 2s));
    simulateur->commander("unplug 32");
    finCharge(22, threadCombo);
}

// An emergency stop pressed and released while a DC launch lets the power unit stop: the launch
// is cancelled on the sequence's own thread, so the DC board keeps the stop and its reason stays;
// the power manager frees the lane, and its next charge runs.
TEST_F(ChargeDCBout, AnEmergencyStopReleasedDuringTheReleaseWaitCancelsTheLaunchAndTheLaneChargesNext)
{
    const QPointer<QThread> threadCombo = lancerCharge(22, "plug 32");
    simulateur->commander("plug 31");
    ASSERT_EQ(chademo->executerCommande(COMMANDE_LANCEMENT, false), 0);
    const QPointer<QThread> threadAnnule = puissance->get_threadCharge(21);
    ASSERT_FALSE(threadAnnule.isNull());

    // By the power manager's request, the stop is counted, the DC board told and the reason set.
    const int groupe = static_cast<int>(chademo->get_datagroup());
    const unsigned arretsAvant = chademo->get_arretsDemandes();
    std::vector<bool> agiAvantLaDemande;
    QObject::connect(
        puissance.get(), &Puissance::arretCharge, puissance.get(),
        [&](uint id) {
            if (id == 21)
                agiAvantLaDemande.push_back(chademo->get_arretsDemandes() != arretsAvant &&
                                            dc.B().lire(groupe, 0) == 4 &&
                                            chademo->get_etatCommande() == RAISON_EMERGENCY_STOP);
        },
        Qt::DirectConnection);
    // As the supervision stops the lanes; the button is up again at once.
    for (VoieDeCharge* v : listeVoies) {
        v->set_situationARU(true);
        v->executerCommande(COMMANDE_ARRET_RESET, false);
    }
    for (VoieDeCharge* v : listeVoies)
        v->set_situationARU(false);
    EXPECT_EQ(agiAvantLaDemande, std::vector<bool>{true});
    EXPECT_TRUE(jusqua([&] { return threadAnnule.isNull(); }));
    EXPECT_TRUE(puissance->get_threadCharge(21).isNull());
    EXPECT_EQ(dc.B().lire(static_cast<int>(chademo->get_datagroup()), 0), 4);
    EXPECT_FALSE(chademo->estPriseVerrouillee());
    EXPECT_FALSE(chademo->get_sequenceEnCours());
    EXPECT_TRUE(chademo->get_sequenceCloturee());
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_EMERGENCY_STOP);
    simulateur->commander("unplug 32");
    finCharge(22, threadCombo);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_EMERGENCY_STOP);

    const QPointer<QThread> thread = lancerCharge(21, "plug 31");
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->executerCommande(COMMANDE_ARRET, false);
    finCharge(21, thread);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
}

// A CHAdeMO charge that has ended keeps its connector busy through its 46 s simulated unplug: the
// main loop sees the lane running and the connector Finishing until the unplug is over, and every
// start asked of it meanwhile is refused: the screen's (a badge's start comes that way), a
// delayed charge, the lane's own start command, the central system's remote start, as an order or
// through the screens, and the SMS one. When the old sequence ends, the lane is as that charge
// left it; its next charge then runs.
TEST_F(ChargeDCBout, AChademoConnectorStaysBusyThroughItsSimulatedUnplug)
{
    const QPointer<QThread> thread = lancerCharge(21, "plug 31");
    const auto debut = jusquauDebranchementSimule(thread);
    ASSERT_FALSE(HasFailure());
    const QTime tempsAvant = chademo->get_tempsSelectionne();
    const std::string idAvant = chademo->get_infosCharge()->get_idTag();

    ChargePointInfos infos;
    GestionOCPP ocpp(nullptr, &infos);
    EsclaveECRAN ecran("scrn0", 200, 0, 1, "Borne", "1", nullptr, nullptr);
    ScreenBuffer tampon(&ecran);
    ChargesDifferees charges;
    const auto demarrageDistant = [&](bool ordre) {
        infos.set_SkipUserActionsOnRemoteStartTxRequests(ordre, false);
        return aCote([&] {
            return ocpp.traiter_RemoteStartTransaction("OCPP", "[RemoteStartTransaction] ", 21,
                                                       "DISTANT");
        });
    };
    struct Cas {
        const char* nom;
        std::function<bool()> demarrer;  // true when the start was taken
        const char* ligne;               // the refusal's line
    };
    const std::vector<Cas> cas = {
        {"the screen",
         [&] {
             tampon.set_session_ID("ECRAN");
             tampon.set_session_VoieSelectionnee(21);
             tampon.set_session_TempsSelectionne("30 min");
             tampon.set_commandeCharge_start(true);
             traiterEchangeEcran(tampon, nullptr, charges);
             const int reponse = tampon.get_commande_start_traitee();
             tampon.set_commandeCharge_start(false);
             traiterEchangeEcran(tampon, nullptr, charges);
             return reponse == 1;
         },
         "---- > Commande start sur voie 21 -> start non effectué"},
        {"a delayed charge",
         [&] {
             charges.ajouter({"DIFFEREE", 21, "30 min", false});
             charges.lancer();
             bus.horloge.advance(ChargesDifferees::ATTENTE_LANCEMENT);
             charges.lancer();
             return chademo->get_infosCharge()->get_idTag() == "DIFFEREE";
         },
         "---- > Commande start sur voie 21 -> start non effectué"},
        {"the lane's start command",
         [&] { return chademo->executerCommande(COMMANDE_LANCEMENT, false) == 0; }, nullptr},
        {"a remote start as an order", [&] { return demarrageDistant(true); },
         "Connector 21 -> a charging session is already launched"},
        {"a remote start through the screens", [&] { return demarrageDistant(false); },
         "rejected, a user session is already launched on one of the connectors for ChargePoint 20"},
        {"an SMS start",
         [&] {
             infos.set_SkipUserActionsOnRemoteStartTxRequests(true, false);
             return aCote([&] { return ASMS_Transaction_Start(&ocpp, 21, "SMS").executer(); });
         },
         "Connector 21 -> a charging session is already launched"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        GetCapturedStdout();
        CaptureStdout();
        EXPECT_FALSE(c.demarrer());
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        if (c.ligne != nullptr) {
            EXPECT_NE(lignes.find(c.ligne), std::string::npos) << lignes;
        }
        EXPECT_TRUE(puissance->get_voiesEnCharge().empty());
    }
    // Still in the unplug (the station clock moved only with the loop): the lane runs and is not
    // closed, which a reset waits for.
    EXPECT_FALSE(thread.isNull());
    EXPECT_TRUE(chademo->get_sequenceEnCoursOuEnAttente());
    EXPECT_FALSE(chademo->get_sequenceCloturee());
    EXPECT_FALSE(modele.get_PDC(20)->get_infosOCPP()->get_demarrage_distant());

    // Pass by pass, as the loop sees it, the lane runs and its connector finishes until the
    // simulated unplug is over.
    std::vector<int> statuts;
    ASSERT_TRUE(jusqua(
        [&] {
            if (!connecteur(21)->get_enCharge())
                return true;
            statuts.push_back(chademo->get_statutConnecteur());
            return false;
        },
        1s));
    // The unplug began a pass at most before the power manager was seen freeing the lane.
    EXPECT_GE(bus.horloge.monotonic() - debut, 45s);
    EXPECT_FALSE(statuts.empty());
    EXPECT_EQ(statuts, std::vector<int>(statuts.size(), STATUT_FIN_DE_CHARGE));

    // The old sequence gone: the lane as its charge left it, nothing launched on it.
    EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
    EXPECT_TRUE(chademo->get_sequenceCloturee());
    EXPECT_FALSE(chademo->get_sequenceEnCours());
    EXPECT_EQ(chademo->get_infosCharge()->get_idTag(), idAvant);
    EXPECT_EQ(chademo->get_tempsSelectionne(), tempsAvant);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
    EXPECT_EQ(dc.B().lire(static_cast<int>(chademo->get_datagroup()), 0), 0);
    EXPECT_FALSE(chademo->estPriseVerrouillee());
    EXPECT_FALSE(session(21)->estOuverte());
    EXPECT_FALSE(jeton.get_actif());
    EXPECT_TRUE(jusqua([&] { return chademo->get_statutConnecteur() == STATUT_DISPONIBLE; }));

    // The lane update's transaction step, which this loop leaves out, ends the old transaction
    // (without a central system here, the end is dropped) and so lets the lane launch again.
    chademo->suivreTransaction();
    const QPointer<QThread> suivante = lancerCharge(21, "plug 31");
    EXPECT_TRUE(chademo->get_sequenceEnCours());
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->executerCommande(COMMANDE_ARRET, false);
    session(21)->demanderFermeture();
    finCharge(21, suivante);
}

// An UnlockConnector that comes while an ended CHAdeMO charge runs its simulated unplug has
// nothing to stop there: it leaves no stop for the lane's command step, the lane keeps the charge's
// own stop reason, and it is answered Unlocked once the hatch request is taken. The lane's next
// charge, launched once the unplug is over, is not stopped by the command step that follows.
TEST_F(ChargeDCBout, AnUnlockDuringTheSimulatedUnplugStopsNothingAndTheNextChargeRuns)
{
    const QPointer<QThread> thread = lancerCharge(21, "plug 31");
    const auto debut = jusquauDebranchementSimule(thread);
    ASSERT_FALSE(HasFailure());
    // Well into the unplug; the station clock then stands still while the unlock runs (its waits
    // look at the lane in real time).
    EXPECT_TRUE(jusqua([&] { return bus.horloge.monotonic() - debut >= 30s; }, 1s));
    GetCapturedStdout();
    CaptureStdout();
    const Deverrouillage d = deverrouiller(21, 0ms);
    std::string lignes = GetCapturedStdout();
    CaptureStdout();
    EXPECT_EQ(d.reponse, 0);
    EXPECT_TRUE(d.prise);
    EXPECT_FALSE(d.sousTension);
    EXPECT_NE(lignes.find("[UnlockConnector] connectorId: 21 -> done"), std::string::npos) << lignes;
    EXPECT_EQ(lignes.find("charging -> stop"), std::string::npos) << lignes;
    EXPECT_EQ(chademo->get_commande(), COMMANDE_AUCUNE);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
    // Answered within the unplug.
    EXPECT_FALSE(thread.isNull());
    EXPECT_TRUE(chademo->get_sequenceEnCours());

    EXPECT_TRUE(jusqua([&] { return thread.isNull(); }, 1s));
    EXPECT_TRUE(jusqua([&] { return chademo->get_statutConnecteur() == STATUT_DISPONIBLE; }));
    chademo->suivreTransaction();
    // No early return from here: a charge left running would outlive the fixture.
    const QPointer<QThread> suivante = lancerCharge(21, "plug 31");
    lignes = etapeDeCommandePuisArret(21, suivante, [&] { session(21)->demanderFermeture(); });
    EXPECT_EQ(QByteArray::fromStdString(lignes).count("voie 21 - demande d'arret reçue"), 1) << lignes;
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
}

// A stop that an SMS leaves for the lane's command step is of the charge the lane held when it was
// asked. That charge ends on its own first (its Combo cable unplugged) and the lane's next charge
// is launched before the step: the step drops the stop, and the next charge runs.
TEST_F(ChargeDCBout, AStopLeftForTheCommandStepNeverReachesTheLanesNextCharge)
{
    // No early return: a charge left running would outlive the fixture.
    const QPointer<QThread> premiere = lancerCharge(22, "plug 32");
    EXPECT_TRUE(ASMS_Charge_Stop(nullptr, 22).executer());
    EXPECT_EQ(combo->get_commande(), COMMANDE_ARRET);
    simulateur->commander("unplug 32");
    finCharge(22, premiere);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_REMOTE);
    EXPECT_TRUE(jusqua([&] { return combo->get_statutConnecteur() == STATUT_DISPONIBLE; }));
    combo->suivreTransaction();
    const QPointer<QThread> suivante = lancerCharge(22, "plug 32");
    EXPECT_EQ(combo->get_commande(), COMMANDE_ARRET);

    const std::string lignes =
        etapeDeCommandePuisArret(22, suivante, [&] { simulateur->commander("unplug 32"); });
    EXPECT_EQ(combo->get_commande(), COMMANDE_AUCUNE);
    EXPECT_NE(lignes.find("[ V   22] arrêt demandé pour une charge terminée depuis, une autre "
                          "lancée - ignoré"),
              std::string::npos)
        << lignes;
    EXPECT_EQ(QByteArray::fromStdString(lignes).count("voie 22 - demande d'arret reçue"), 1) << lignes;
    EXPECT_EQ(combo->get_etatCommande(), RAISON_LOCAL);
}

// The station has one power-unit token. A Combo charge launched while the ended CHAdeMO charge's
// simulated unplug runs keeps it when that sequence ends: no stop request, no stop frame to the
// power unit, its power, its board and its cable as they were; it stays launched and ends on its
// own unplug, which switches the token off.
TEST_F(ChargeDCBout, AComboChargeLaunchedDuringTheChademoUnplugKeepsTheToken)
{
    ASSERT_NO_FATAL_FAILURE(ecouterCommandesGPU());
    const QPointer<QThread> threadChademo = lancerCharge(21, "plug 31");
    jusquauDebranchementSimule(threadChademo);
    ASSERT_FALSE(HasFailure());
    const QPointer<QThread> threadCombo = lancerCharge(22, "plug 32");
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(threadChademo.isNull());
    EXPECT_TRUE(jeton.get_actif());
    std::atomic<int> arrets{0};
    QObject::connect(&jeton, &GPU_Token::event_requete_commande_stop, [&] { ++arrets; });
    const auto framesArret = simulateur->sortie().count("gpu: stop ");

    EXPECT_TRUE(jusqua([&] { return threadChademo.isNull(); }, 1s));
    // The power unit's command frames go on, each a run request.
    lireCommandesGPU();
    const std::size_t avant = commandesGPU.size();
    EXPECT_TRUE(jusqua([&] { return commandesGPU.size() >= avant + 3; }));
    for (std::size_t i = avant; i < commandesGPU.size(); ++i)
        EXPECT_EQ(commandesGPU[i].data[5], 1) << "frame " << i;
    EXPECT_EQ(arrets, 0);
    EXPECT_EQ(simulateur->sortie().count("gpu: stop "), framesArret);
    EXPECT_TRUE(jeton.get_actif());
    EXPECT_TRUE(combo->get_chargeLancee());
    EXPECT_TRUE(combo->get_sequenceEnCours());
    EXPECT_EQ(combo->get_statutConnecteur(), STATUT_EN_CHARGE);
    EXPECT_EQ(gpu.B().lire(0, 19), 1);
    EXPECT_EQ(gpu.B().lire(0, 21), 3);
    EXPECT_EQ(gpu.B().lire(0, 16), 20000);
    EXPECT_TRUE(connecteur(22)->get_cables().estBranche());

    simulateur->commander("unplug 32");
    finCharge(22, threadCombo);
    EXPECT_EQ(arrets, 1);
}

// An SMS stop reaches a Combo charge from the moment it is launched, confirmed or not: at once
// after the launch, whether or not its sequence took its first step yet, and while it waits for
// its vehicle, the power unit running for it. The stop is left for the command step, which ends
// the charge before it is ever confirmed, with the reason Remote.
TEST_F(ChargeDCBout, AnSmsStopReachesAChargeFromItsLaunchOn)
{
    struct Cas {
        const char* nom;
        bool attendreVehicule;
    };
    for (const Cas& c : {Cas{"at once after the launch", false},
                         Cas{"while it waits for its vehicle", true}}) {
        SCOPED_TRACE(c.nom);
        ouvrirSession(22);
        GetCapturedStdout();
        CaptureStdout();
        const int marches = simulateur->sortie().count("gpu: run 20000 W for board 3");
        ASSERT_EQ(combo->executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(22);
        if (c.attendreVehicule) {
            EXPECT_TRUE(jusqua([&] { return combo->get_sequenceEnCours(); }));
            EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3", marches + 1));
        }
        EXPECT_TRUE(ASMS_Charge_Stop(nullptr, 22).executer());
        EXPECT_EQ(combo->get_commande(), COMMANDE_ARRET);
        combo->gestionCommandesADistance();
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        EXPECT_NE(lignes.find("voie 22 - demande d'arret reçue"), std::string::npos) << lignes;
        EXPECT_EQ(lignes.find("charge confirmée comme lancée"), std::string::npos) << lignes;
        EXPECT_EQ(combo->get_etatCommande(), RAISON_REMOTE);
        EXPECT_FALSE(combo->get_chargeArretable());
        EXPECT_EQ(gpu.B().lire(0, 19), 0);
        EXPECT_TRUE(jusqua([&] { return combo->get_statutConnecteur() == STATUT_DISPONIBLE; }));
        combo->suivreTransaction();
    }
}

// Every stop path reaches a Combo charge launched but not yet confirmed (its vehicle not there
// yet, the power unit running for it; no transaction yet, so no RemoteStopTransaction): the SMS
// stops through the command step, the user's badge at once. The charge ends before it is ever
// confirmed, with the path's reason.
TEST_F(ChargeDCBout, EveryStopPathReachesAChargeNotYetConfirmed)
{
    GestionOCPP ocpp(nullptr, nullptr);
    for (const CheminArret& chemin : cheminsArret(*combo, ocpp, "BADGE22", 0, 20)) {
        SCOPED_TRACE(chemin.nom);
        ouvrirSession(22);
        combo->get_infosCharge()->set_idTag("BADGE22");
        const int marches = simulateur->sortie().count("gpu: run 20000 W for board 3");
        ASSERT_EQ(combo->executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(22);
        EXPECT_TRUE(jusqua([&] { return combo->get_sequenceEnCours(); }));
        EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3", marches + 1));
        chemin.arreter();
        if (combo->get_commande() == COMMANDE_ARRET)
            combo->gestionCommandesADistance();
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
        EXPECT_FALSE(combo->get_chargeLancee());
        EXPECT_EQ(combo->get_etatCommande(), chemin.raison);
        EXPECT_TRUE(jusqua([&] { return combo->get_statutConnecteur() == STATUT_DISPONIBLE; }));
        combo->suivreTransaction();
    }
}

// An UnlockConnector reaches a charge launched but not yet confirmed (its Combo vehicle not there
// yet, the power unit running for it): it leaves the charge its stop, and raises the hatch request
// only once the charge has ended and the power unit no longer runs for it.
TEST_F(ChargeDCBout, AnUnlockStopsAChargeNotYetConfirmedBeforeItOpens)
{
    ouvrirSession(22);
    ASSERT_EQ(combo->executerCommande(COMMANDE_LANCEMENT, false), 0);
    const QPointer<QThread> thread = puissance->get_threadCharge(22);
    EXPECT_TRUE(jusqua([&] { return combo->get_sequenceEnCours(); }));
    EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3"));
    GetCapturedStdout();
    CaptureStdout();
    // The lane's command step, as soon as a stop is left for it.
    const Deverrouillage d = deverrouiller(22, 100ms, false, [&] {
        if (combo->get_commande() == COMMANDE_ARRET)
            combo->gestionCommandesADistance();
    });
    const std::string lignes = GetCapturedStdout();
    CaptureStdout();
    EXPECT_EQ(d.reponse, 0);
    EXPECT_TRUE(d.prise);
    EXPECT_FALSE(d.sousTension);
    EXPECT_NE(lignes.find("[UnlockConnector] connector 22 charging -> stop (UnlockCommand)"),
              std::string::npos)
        << lignes;
    EXPECT_EQ(lignes.find("charge confirmée comme lancée"), std::string::npos) << lignes;
    EXPECT_EQ(combo->get_etatCommande(), RAISON_UNLOCK_COMMAND);
    // Whatever the unlock did, the charge ends before the fixture does.
    combo->executerCommande(COMMANDE_ARRET, false);
    EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
}

// An UnlockConnector that comes as a Combo charge ends: its sequence is in its end phase, but the
// main loop is held up and has not read the board's stop, so the power unit still runs for it and
// its connector reads Charging. While the loop stays held, the unlock's bound passes: it answers
// UnlockFailed and has never raised the hatch request. Once the loop turns, the power goes off and
// the next unlock is answered Unlocked, the request raised with the power off. The charge keeps
// its own reason.
TEST_F(ChargeDCBout, AnUnlockAsAChargeEndsOpensOnlyOnceItsPowerIsOff)
{
    // No early return: a charge left running would outlive the fixture.
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    combo->set_etatCommande(RAISON_LOCAL);
    combo->executerCommande(COMMANDE_ARRET, false);
    EXPECT_TRUE(attendreQue([&] { return combo->get_finSequenceEnCours(); }));
    EXPECT_EQ(gpu.B().lire(0, 19), 1);
    EXPECT_EQ(combo->get_statutConnecteur(), STATUT_EN_CHARGE);

    GetCapturedStdout();
    CaptureStdout();
    Deverrouillage d = deverrouiller(22, 1000ms, true);
    std::string lignes = GetCapturedStdout();
    CaptureStdout();
    EXPECT_EQ(d.reponse, 1);
    EXPECT_FALSE(d.prise);
    EXPECT_FALSE(connecteur(22)->get_demandeOuverture());
    EXPECT_NE(lignes.find("[UnlockConnector] connector 22 -> waiting for its charge to end and its "
                          "power to be off"),
              std::string::npos)
        << lignes;
    EXPECT_NE(lignes.find("[UnlockConnector] connectorId: 22 -> charge not ended or its power not "
                          "off -> UnlockFailed"),
              std::string::npos)
        << lignes;
    EXPECT_EQ(gpu.B().lire(0, 19), 1);

    d = deverrouiller(22, 100ms);
    EXPECT_EQ(d.reponse, 0);
    EXPECT_TRUE(d.prise);
    EXPECT_FALSE(d.sousTension);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_LOCAL);
    simulateur->commander("unplug 32");
    finCharge(22, thread);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_LOCAL);
}

// Stops that come once a charge is in its end phase leave it the reason it ended with: the
// energy-management service's set-point of 0 ends a Combo charge (reason Other), which then waits
// for its vehicle to leave. No SMS, badge or RemoteStopTransaction rewrites that reason, and none
// leaves a stop for the command step.
TEST_F(ChargeDCBout, StopsThatComeOnceTheChargeHasEndedLeaveItsReason)
{
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    combo->get_infosCharge()->set_idTag("BADGE22");
    combo->get_infosTransaction()->set_transactionId(77);
    pousserConsigne(22, 0);
    EXPECT_TRUE(jusqua([&] { return combo->get_finSequenceEnCours() && gpu.B().lire(0, 19) == 0; }));
    EXPECT_EQ(combo->get_etatCommande(), RAISON_OTHER);
    EXPECT_TRUE(combo->get_etatCommandePositionnee());
    EXPECT_FALSE(thread.isNull());
    GestionOCPP ocpp(nullptr, nullptr);
    for (const CheminArret& chemin : cheminsArret(*combo, ocpp, "BADGE22", 77, 20)) {
        SCOPED_TRACE(chemin.nom);
        chemin.arreter();
        EXPECT_EQ(combo->get_etatCommande(), RAISON_OTHER);
        EXPECT_EQ(combo->get_commande(), COMMANDE_AUCUNE);
    }
    simulateur->commander("unplug 32");
    finCharge(22, thread);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_OTHER);
}

// A launch refused while a charge runs (forced past the connector's status, refused by the power
// manager: the lane's sequence runs) is no new charge: the SMS stop left for that charge before it
// is still carried out by the command step.
TEST_F(ChargeDCBout, ALaunchRefusedWhileAChargeRunsLeavesItsPendingStopInForce)
{
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    EXPECT_TRUE(ASMS_Charge_Stop(nullptr, 22).executer());
    EXPECT_EQ(combo->executerCommande(COMMANDE_LANCEMENT, true), 2);
    EXPECT_EQ(combo->get_commande(), COMMANDE_ARRET);
    const std::string lignes =
        etapeDeCommandePuisArret(22, thread, [&] { simulateur->commander("unplug 32"); });
    EXPECT_EQ(lignes.find("une autre lancée - ignoré"), std::string::npos) << lignes;
    EXPECT_EQ(QByteArray::fromStdString(lignes).count("voie 22 - demande d'arret reçue"), 2) << lignes;
}

struct ConnecteurDC {
    const char* nom;
    unsigned id;
    const char* brancher;
    int phaseArretee;  // the first phase in which the board's charge counts as stopped
};
const ConnecteurDC CONNECTEURS_DC[] = {{"CHAdeMO", 21, "plug 31", 5}, {"Combo", 22, "plug 32", 3}};

// After a restart, a DC board that still charges while its connector reads Available is no
// power off: as long as the charge restart is still resuming that charge (the step leaves the
// board to it), an unlock waits for the board's word and, past its bound, fails without raising
// the hatch request.
TEST_F(ChargeDCBout, AfterARestartABoardStillChargingKeepsTheHatchShut)
{
    for (const ConnecteurDC& c : CONNECTEURS_DC) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(enregistrerChargeInterrompue(*restarter, c.id, "BADGE" + std::to_string(c.id)));
        laisserChargeSurCarte(c.id, c.brancher);
        GetCapturedStdout();
        CaptureStdout();
        const Deverrouillage d = deverrouiller(c.id, 1000ms);
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        EXPECT_EQ(d.reponse, 1);
        EXPECT_FALSE(d.prise);
        EXPECT_NE(lignes.find("connectorId: " + std::to_string(c.id) +
                              " -> charge not ended or its power not off -> UnlockFailed"),
                  std::string::npos)
            << lignes;
        EXPECT_EQ(lignes.find("délivre sans charge"), std::string::npos) << lignes;
        EXPECT_EQ(voie(c.id).get_sortieCarte().etat, SortieCarte::active);
        // The next connector's case starts with no restart pending: this board is stopped.
        restarter = std::make_unique<ChargeRestarter>(&modele);
        ASSERT_TRUE(jusqua([&] { return voie(c.id).get_sortieCarte().etat == SortieCarte::coupee; }));
    }
}

// A DC board left charging with no charge is told to end it once the charge restart has given up
// on the charge it had registered (no answer of the energy-management service within 15 s): the
// log names the lane and what the board reported, the board ends its charge, and the hatch may
// then open.
TEST_F(ChargeDCBout, ABoardDeliveringWithNoChargeIsStoppedOnceTheRestartGivesUp)
{
    for (const ConnecteurDC& c : CONNECTEURS_DC) {
        SCOPED_TRACE(c.nom);
        const int g = chargeInterrompueSurCarte(c.id, c.brancher);
        const std::string cote = "dc: side " + std::to_string(g);
        GetCapturedStdout();
        CaptureStdout();
        restarter->activer();
        ASSERT_TRUE(jusqua([&] { return !restarter->estActif(); }, 1000ms));
        ASSERT_TRUE(simulateurDit((cote + " command 2").c_str()));
        EXPECT_EQ(dc.B().lire(g, 0), 2);
        ASSERT_TRUE(jusqua([&] { return voie(c.id).get_sortieCarte().etat == SortieCarte::coupee; }));
        boucle(100ms);
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        const std::size_t abandon = lignes.find("-> process cancelled");
        const std::size_t arret =
            lignes.find("( ! )[ SORTIE] voie(s) " + std::to_string(c.id) + " - carte dc0 groupe " +
                        std::to_string(g) + ": délivre sans charge (erreur 0, phase 1) -> arrêt commandé");
        ASSERT_NE(abandon, std::string::npos) << lignes;
        ASSERT_NE(arret, std::string::npos) << lignes;
        EXPECT_LT(abandon, arret);
        EXPECT_NE(lignes.find("voie(s) " + std::to_string(c.id) + " - carte dc0 groupe " +
                              std::to_string(g) + ": sortie coupée (erreur 0, phase " +
                              std::to_string(c.phaseArretee) + ")"),
                  std::string::npos)
            << lignes;

        const Deverrouillage d = deverrouiller(c.id, 100ms);
        EXPECT_EQ(d.reponse, 0);
        EXPECT_TRUE(d.prise);
        EXPECT_FALSE(d.sousTension);
    }
}

// A resumed charge whose set-point falls to 0 between its confirmation and its launch waits for
// a set-point; meanwhile the DC board, which still charges from the process before, is told to
// end its charge, with a line that names the resumed charge. When the set-point returns, the
// launch step starts the charge again, which the step never touches.
TEST_F(ChargeDCBout, AResumedChargeHeldAtZeroBeforeItsLaunchLeavesNoBoardDelivering)
{
    for (const ConnecteurDC& c : CONNECTEURS_DC) {
        SCOPED_TRACE(c.nom);
        const int g = chargeInterrompueSurCarte(c.id, c.brancher);
        const std::string cote = "dc: side " + std::to_string(g);
        restarter->activer();
        Session* s = session(c.id);
        ASSERT_TRUE(jusqua([&] { return restarter->get_etat() == 2; }));
        ServeurEVSE* serveur = s->get_serveurEVSE();
        ASSERT_TRUE(jusqua([&] { return serveur->get_port() != 0; }));
        pousserConsigne(c.id, 20);
        ASSERT_TRUE(jusqua([&] { return s->estConfirmee(); }));
        // The service takes the power back before the next pass launches the charge.
        ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), s->get_referenceSession(), 0,
                                           serveur->get_ipAddr()),
                  1);
        ASSERT_TRUE(attendreQue([&] { return serveur->get_max_current_setpoint() == 0; }));
        GetCapturedStdout();
        CaptureStdout();
        ASSERT_TRUE(simulateurDit((cote + " command 2").c_str()));
        ASSERT_TRUE(jusqua([&] { return voie(c.id).get_sortieCarte().etat == SortieCarte::coupee; }));
        EXPECT_FALSE(voie(c.id).get_chargeArretable());
        EXPECT_TRUE(s->estOuverte());
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        EXPECT_NE(lignes.find("( ! )[ SORTIE] voie(s) " + std::to_string(c.id) + " - carte dc0 groupe " +
                              std::to_string(g) + ": délivre pour la charge reprise de la voie " +
                              std::to_string(c.id) + ", en attente d'une consigne non nulle (erreur "
                              "0, phase 1) -> arrêt commandé"),
                  std::string::npos)
            << lignes;

        // Once the board is at rest, the set-point returns: the charge is launched and runs on
        // the power unit.
        ASSERT_TRUE(jusqua([&] { return dc.C().lire(g, 25) == 5; }));
        pousserConsigne(c.id, 20);
        ASSERT_TRUE(jusqua([&] { return voie(c.id).get_chargeLancee(); }));
        const QPointer<QThread> thread = puissance->get_threadCharge(c.id);
        ASSERT_FALSE(thread.isNull());
        EXPECT_TRUE(simulateurDit("gpu: run 20000 W for board 3"));
        EXPECT_TRUE(jusqua([&] { return voie(c.id).get_infosCharge()->get_energie() > 0.0f; }));
        EXPECT_EQ(voie(c.id).get_sortieCarte().etat, SortieCarte::active);
        // The user's stop, then the session closes and the vehicle leaves.
        const std::string apres = etapeDeCommandePuisArret(c.id, thread, [&] {
            s->demanderFermeture();
            simulateur->commander((std::string("un") + c.brancher).c_str());
        });
        EXPECT_EQ(apres.find("arrêt commandé"), std::string::npos) << apres;
        EXPECT_TRUE(jusqua([&] { return voie(c.id).get_sortieCarte().etat == SortieCarte::coupee; }));
    }
}

// A DC board that does not answer gives no word on its output: once the board watch holds it
// lost, an unlock fails past its bound, saying that the board's output is unknown, and raises
// nothing, though its last frames said its charge was stopped. Once it answers again, the unlock
// opens.
TEST_F(ChargeDCBout, ASilentBoardsOutputIsUnknownToAnUnlock)
{
    surveillerCarte = true;
    for (const ConnecteurDC& c : CONNECTEURS_DC) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(jusqua([&] { return voie(c.id).get_sortieCarte().etat == SortieCarte::coupee; }));
        simulateur->commander("silence dc on");
        ASSERT_TRUE(jusqua([&] { return dc.get_etatCommunication() == 0; }));
        GetCapturedStdout();
        CaptureStdout();
        Deverrouillage d = deverrouiller(c.id, 1000ms);
        const std::string lignes = GetCapturedStdout();
        CaptureStdout();
        EXPECT_EQ(d.reponse, 1);
        EXPECT_FALSE(d.prise);
        const std::string n = std::to_string(c.id);
        EXPECT_NE(lignes.find("connector " + n + " -> its board does not answer: its output is unknown"),
                  std::string::npos)
            << lignes;
        EXPECT_NE(lignes.find("connectorId: " + n + " -> board not answering, its output unknown -> "
                              "UnlockFailed"),
                  std::string::npos)
            << lignes;

        simulateur->commander("silence dc off");
        ASSERT_TRUE(jusqua([&] { return dc.get_etatCommunication() == 1; }));
        d = deverrouiller(c.id, 100ms);
        EXPECT_EQ(d.reponse, 0);
        EXPECT_TRUE(d.prise);
    }
}

// The reset's stop of the lanes (CAS_RESET) on a Combo charge: the lane keeps the charge's reason
// to its closing, which does not wait for the vehicle to leave.
class ChargeDCReset : public ChargeDCBout, public testing::WithParamInterface<CasReset> {};

TEST_P(ChargeDCReset, TheResetsStopLeavesAChargeInItsEndPhaseItsReason)
{
    const QPointer<QThread> thread = lancerCharge(22, "plug 32");
    if (GetParam().finie) {
        pousserConsigne(22, 0);
        EXPECT_TRUE(jusqua([&] { return combo->get_finSequenceEnCours() && gpu.B().lire(0, 19) == 0; }));
        EXPECT_EQ(combo->get_etatCommande(), RAISON_OTHER);
    }
    arreterVoiesPourReset(RAISON_SOFT_RESET);
    EXPECT_TRUE(combo->estArreteePourReset());
    finCharge(22, thread);
    EXPECT_TRUE(connecteur(22)->get_cables().estBranche());
    EXPECT_EQ(combo->get_etatCommande(), GetParam().raison);
}

INSTANTIATE_TEST_SUITE_P(, ChargeDCReset, testing::ValuesIn(CAS_RESET), nomCasReset);

}  // namespace
