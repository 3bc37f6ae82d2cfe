// The DC charge sequence driven slot by slot on the test thread, with the DC board's and the
// power unit's register tables written by the test, a manual station clock, the connectors'
// sessions open on a scripted energy-management service, and the power-unit token: the claim of
// the power unit, the plug lock and the launch, the forwarding to the power unit, the set-point,
// the confirmation, each stop of the supervision with its reason, the under-power pause, the end
// and the closing with the token released and the simulated unplug.

#include "Contexte/sequencedc.h"
#include "Boucle/charges_differees.h"
#include "Boucle/echange_ecran_contexte.h"
#include "Cartes/gpu_token.h"
#include "Cartes/screen_buffer.h"
#include "Contexte/requetes_voies.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Sessions/session.h"
#include "identification/gestion_id_validation.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/actions_sms.h"
#include "horloge_lue.h"
#include "service_ems_essai.h"
#include "voies_essai.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

class SequenceDCEssai : public VoiesEssai {
protected:
    void SetUp() override
    {
        // The sessions, built with the model, reach the service at their "ems" address.
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
        ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
        VoiesEssai::SetUp();
        carteDC = std::make_unique<EsclaveDC>("dc0", 2, 3, 1, "Borne", "1", nullptr, nullptr);
        gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
        chademo = std::make_unique<VoieDeCharge>(0, 21, false, carteDC.get(), nullptr, &modele);
        combo = std::make_unique<VoieDeCharge>(1, 22, false, carteDC.get(), nullptr, &modele);
        listeVoies = {chademo.get(), combo.get()};
        puissanceDC = std::make_unique<Puissance>(nullptr, gpu.get(), nullptr);
        for (VoieDeCharge* v : listeVoies)
            v->set_puissance(puissanceDC.get());
        for (VoieDeCharge* v : listeVoies)
            v->set_tempsSelectionne(QTime(23, 59, 59));
        set_gpuToken(&jeton);
        QObject::connect(&jeton, &GPU_Token::event_requete_commande_stop, [this] { ++arretsJeton; });
    }

    void TearDown() override
    {
        sequence.reset();
        set_gpuToken(nullptr);
        for (unsigned id : {21u, 22u})
            connecteur(id)->get_session()->reinitialiser();
        VoiesEssai::TearDown();
        ::unsetenv("GRIDWARDEN_PORT");
        ::unsetenv("STATION_EVSE_PORT_BASE");
    }

    VoieDeCharge& voie(unsigned id) { return id == 21 ? *chademo : *combo; }
    int groupe(unsigned id) const { return id == 21 ? 0 : 1; }
    Session* session(unsigned id) { return connecteur(id)->get_session(); }

    // The DC board's values for the connector as its frames report them, then as the lane update
    // hands them over.
    void carte(unsigned id, int erreur, int phase, int conditionChademo = 0, int prise = 2)
    {
        const int g = groupe(id);
        carteDC->C().recevoir(g, 10, erreur);
        carteDC->C().recevoir(g, 25, phase);
        carteDC->C().recevoir(g, 35, conditionChademo);
        carteDC->C().recevoir(g, 38, prise);
        connecteur(id)->actualiserDepuisCarte(*carteDC, static_cast<unsigned>(g));
        connecteur(id)->actualiserCable();
    }

    void ouvrirSession(unsigned id, uint16_t kW)
    {
        ASSERT_TRUE(session(id)->ouvrir("U" + std::to_string(id), 60, false, false));
        session(id)->set_consigne(kW);
    }

    // A sequence on the lane, started; the board shows the charge running, the session is open
    // with a set-point of 50 kW.
    SequenceDC& demarrer(unsigned id, int statutInitial = STATUT_EN_CHARGE, bool ouverte = true)
    {
        if (ouverte && !session(id)->estOuverte())
            ouvrirSession(id, 50);
        carte(id, 0, 1);
        statut(id, statutInitial);
        gpu->B().ecrire(0, 19, 0);  // released by the charge before
        voie(id).compterLancement();  // as the power manager marks a launch
        sequence = std::make_unique<SequenceDC>(&voie(id), gpu.get());
        sequence->process();
        return *sequence;
    }

    // A charge confirmed as launched.
    SequenceDC& lancer(unsigned id)
    {
        SequenceDC& s = demarrer(id);
        s.confirmer_charge();
        EXPECT_TRUE(voie(id).get_chargeLancee());
        return s;
    }

    std::string passe()
    {
        reprendreCapture();
        sequence->repetable_verifcharge();
        return sortie();
    }

    int registreDC(unsigned id, int registre) const { return carteDC->B().lire(groupe(id), registre); }

    ServiceEMSEssai service;
    std::unique_ptr<EsclaveDC> carteDC;
    std::unique_ptr<EsclaveGPU> gpu;
    std::unique_ptr<VoieDeCharge> chademo;
    std::unique_ptr<VoieDeCharge> combo;
    std::unique_ptr<Puissance> puissanceDC;
    GPU_Token jeton;
    std::atomic<int> arretsJeton{0};
    std::unique_ptr<SequenceDC> sequence;
};

// The sequence's two end signals, and whether each finds the lane closed (not running, no launch
// waiting, closed), as seen on the sequence's thread. The power manager frees the lane at the
// first: a closing that still has its simulated unplug to run keeps the lane busy, and closes it
// by the last.
struct Signaux {
    explicit Signaux(SequenceDC& s, const VoieDeCharge* voie = nullptr)
    {
        const auto fermee = [voie] {
            return voie->get_sequenceCloturee() && !voie->get_sequenceEnCours() &&
                   !voie->get_lancementEnAttente();
        };
        QObject::connect(&s, &SequenceDC::sequencefinie, [this, voie, fermee](uint id) {
            finies.push_back(id);
            if (voie != nullptr)
                voieFermeeALaFin.push_back(fermee());
        });
        QObject::connect(&s, &SequenceDC::finished, [this, voie, fermee] {
            ++fins;
            if (voie != nullptr)
                voieFermeeAuDernier.push_back(fermee());
        });
    }
    std::vector<uint> finies;
    std::vector<bool> voieFermeeALaFin;
    std::vector<bool> voieFermeeAuDernier;
    int fins = 0;
};

TEST_F(SequenceDCEssai, ConstructionClaimsThePowerUnitLocksTheChademoPlugAndLaunches)
{
    chademo->set_etatCommande(RAISON_REMOTE);
    chademo->get_infosCharge()->set_energie(10.0f);
    chademo->get_infosTransaction()->set_cmdStart(true);
    gpu->B().ecrire(0, 21, 99);
    SequenceDC& s = demarrer(21, STATUT_DISPONIBLE);
    EXPECT_EQ(s.get_type(), SequenceDC::TYPE_CHADEMO);
    EXPECT_EQ(gpu->B().lire(0, 19), 1);
    EXPECT_EQ(gpu->B().lire(0, 21), 3);
    EXPECT_EQ(registreDC(21, 0), 1);
    EXPECT_TRUE(chademo->estPriseVerrouillee());
    EXPECT_TRUE(connecteur(21)->get_cables().get_cableSimule().estBranche());
    EXPECT_EQ(get_chargeEnCours(21), 0);
    EXPECT_EQ(chademo->get_compteurConfirmation(), 0);
    EXPECT_EQ(chademo->get_infosCharge()->get_energie(), 0.0f);
    EXPECT_FALSE(chademo->get_infosTransaction()->get_cmdStart());
    EXPECT_FALSE(chademo->get_etatCommandePositionnee());
    EXPECT_TRUE(jeton.get_actif());
    EXPECT_TRUE(chademo->get_sequenceEnCours());
    EXPECT_FALSE(chademo->get_sequenceCloturee());
    EXPECT_TRUE(session(21)->chargeNotifieeLancee());
    // The 50 kW set-point of the open session.
    EXPECT_EQ(s.get_puissanceMax(), 50000);
    EXPECT_EQ(gpu->B().lire(0, 17), 500);
    const std::string lignes = sortie();
    EXPECT_NE(lignes.find("[ V   21] verrouillage de la prise [ ON  ]"), std::string::npos);
    EXPECT_NE(lignes.find("[(⚡)][ SEQ DC] voie 21 - ---------- DEBUT DE SEQUENCE CHADEMO -------"),
              std::string::npos);

    sequence.reset();
    SequenceDC& c = demarrer(22, STATUT_DISPONIBLE);
    EXPECT_EQ(c.get_type(), SequenceDC::TYPE_COMBO);
    EXPECT_EQ(registreDC(22, 0), 1);
    EXPECT_EQ(registreDC(22, 10), 0);
    EXPECT_FALSE(connecteur(22)->get_cables().get_cableSimule().estBranche());
}

// The sequence on a thread of its own with an event loop, as the power manager runs it:
// process() first, then its timers, until rendre() hands it back to the test's thread. Both
// hand-overs go through a std::mutex, which ThreadSanitizer sees; Qt's event queue and its
// thread end it does not, and the test reads and frees what that thread used.
class FilDeSequence {
public:
    explicit FilDeSequence(SequenceDC& s)
        : sequence(s), fil(QThread::create([this] { courir(); }))
    {
        sequence.moveToThread(fil.get());
        fil->start();
    }
    ~FilDeSequence() { rendre(); }

    // Idempotent. The thread looks at the request before each wait of its loop, and is woken
    // once it is made: a request made before the loop is entered is not missed.
    void rendre()
    {
        std::unique_lock<std::mutex> verrou(mutex);
        if (rendu && !fil->isRunning())
            return;
        demande = true;
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(fil.get()))
            d->wakeUp();
        fin.wait(verrou, [this] { return rendu; });
        verrou.unlock();
        fil->wait();
        QCoreApplication::processEvents();  // the timers moved back start again here
    }

private:
    void courir()
    {
        HorlogeLue::compter = true;
        sequence.process();
        QEventLoop boucle;
        for (;;) {
            {
                std::lock_guard<std::mutex> verrou(mutex);
                if (demande)
                    break;
            }
            boucle.processEvents(QEventLoop::WaitForMoreEvents);
        }
        sequence.moveToThread(QCoreApplication::instance()->thread());
        std::lock_guard<std::mutex> verrou(mutex);
        rendu = true;
        fin.notify_all();
    }

    SequenceDC& sequence;
    std::mutex mutex;
    std::condition_variable fin;
    bool demande = false;
    bool rendu = false;
    std::unique_ptr<QThread> fil;  // last: its thread uses the rest
};

// The station's test clock, which can also run an action on the thread of the sequence at its
// first read of the clock at or past an instant: a stop that lands after a wait's last look at
// the lane and before what follows the wait.
class HorlogeEssai : public HorlogeLue {
public:
    using HorlogeLue::HorlogeLue;
    void auPassage(std::chrono::steady_clock::time_point instant, std::function<void()> action)
    {
        std::lock_guard<std::mutex> verrou(mutex);
        passage = instant;
        actionPassage = std::move(action);
    }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        const auto t = HorlogeLue::monotonic();
        if (!compter)
            return t;
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> verrou(mutex);
            if (actionPassage && t >= passage)
                action = std::exchange(actionPassage, {});
        }
        if (action)
            action();
        return t;
    }

private:
    mutable std::mutex mutex;
    mutable std::function<void()> actionPassage;
    std::chrono::steady_clock::time_point passage;
};

// A power unit still claimed by an earlier charge is released at once, without holding the
// thread that asks for the launch; the sequence's own thread, started as the power manager starts
// it, claims the unit for this charge and launches it 8 s of the station clock later.
class SequenceDCLiberation : public SequenceDCEssai {
protected:
    void SetUp() override
    {
        SequenceDCEssai::SetUp();
        plateforme::installerHorloge(&horlogeLue);
        gpu->B().ecrire(0, 19, 1);
        gpu->B().ecrire(0, 21, 9);
    }
    void TearDown() override
    {
        fil.reset();
        plateforme::installerHorloge(&horloge);
        SequenceDCEssai::TearDown();
    }

    // The lane as a launch finds it once an earlier charge has ended: the power unit still
    // running for that charge, the DC board at rest, the connector Available, no stop reason,
    // the user's session open.
    void preparer(unsigned id = 21)
    {
        gpu->B().ecrire(0, 19, 1);
        gpu->B().ecrire(0, 21, 9);
        carteDC->B().ecrire(groupe(id), 0, 0);
        carte(id, 0, 5);
        statut(id, STATUT_DISPONIBLE);
        voie(id).razEtatCommande();
        voie(id).set_sequenceEnCours(false);
        session(id)->reinitialiser();
        ouvrirSession(id, 50);
    }

    // The sequence of that lane built on another thread, as the main loop builds it; false when
    // the constructor waited (the clock is then moved on, so that the test ends).
    bool construireAilleurs(unsigned id = 21)
    {
        std::atomic<bool> construit{false};
        voie(id).compterLancement();
        std::thread demandeur([&] {
            sequence = std::make_unique<SequenceDC>(&voie(id), gpu.get());
            sequence->moveToThread(QCoreApplication::instance()->thread());
            construit = true;
        });
        const bool libre = attendre([&] { return construit.load(); });
        if (!libre)
            horlogeLue.advance(1h);
        demandeur.join();
        return libre;
    }

    // Starts the sequence's thread, and waits until its wait has taken its start (a wait that a
    // stop ends at its first look reads the clock only then, maybe before this waits).
    bool demarrerFil()
    {
        const int lectures = horlogeLue.lectures();
        fil = std::make_unique<FilDeSequence>(*sequence);
        return horlogeLue.attendreLecturesDepuis(lectures, 1);
    }

    // Waits for the sequence's outcome, then hands the sequence back to the test; when the
    // outcome does not come, the clock is first moved on an hour, so that the sequence's wait
    // ends.
    bool finir(const std::function<bool()>& issue)
    {
        const bool vue = attendre(issue);
        if (!vue)
            horlogeLue.advance(1h);
        fil->rendre();
        return vue;
    }

    // What a cancelled launch leaves: the sequence ended once, the lane closed before the power
    // manager frees it; the unit neither claimed nor its board changed; no plug lock, no launch
    // command over the stop's, no token; the session not told that the charge was launched, and
    // asked to close; the stop's reason as the stop set it; the cancel's line, and no start.
    void verifierAnnule(const Signaux& signaux, unsigned id, int commandeDC,
                        std::optional<int> raison, const std::string& motif)
    {
        const VoieDeCharge& v = voie(id);
        EXPECT_EQ(signaux.fins, 1);
        EXPECT_EQ(signaux.finies, std::vector<uint>{id});
        EXPECT_EQ(signaux.voieFermeeALaFin, std::vector<bool>{true});
        EXPECT_EQ(gpu->B().lire(0, 19), 0);
        EXPECT_EQ(gpu->B().lire(0, 21), 9);
        EXPECT_EQ(registreDC(id, 0), commandeDC);
        EXPECT_FALSE(chademo->estPriseVerrouillee());
        EXPECT_FALSE(jeton.get_actif());
        EXPECT_FALSE(session(id)->chargeNotifieeLancee());
        EXPECT_TRUE(!session(id)->estOuverte() || session(id)->estFermetureDemandee());
        EXPECT_FALSE(v.get_sequenceEnCours());
        EXPECT_FALSE(v.get_chargeLancee());
        EXPECT_FALSE(v.get_lancementEnAttente());
        EXPECT_TRUE(v.get_sequenceCloturee());
        EXPECT_EQ(v.get_etatCommandePositionnee(), raison.has_value());
        if (raison) {
            EXPECT_EQ(v.get_etatCommande(), *raison);
        }
        const std::string lignes = sortie();
        EXPECT_NE(lignes.find("voie " + std::to_string(id) + " - " + motif +
                              " pendant la libération de l'unité de puissance - lancement annulé"),
                  std::string::npos)
            << lignes;
        EXPECT_EQ(lignes.find("DEBUT DE SEQUENCE"), std::string::npos) << lignes;
    }

    // The sequence handed back and freed, the lane's next charge, the power unit free, runs.
    void verifierChargeSuivante()
    {
        fil.reset();
        sequence.reset();
        chademo->set_situationARU(false);
        demarrer(21);
        EXPECT_EQ(gpu->B().lire(0, 19), 1);
        EXPECT_EQ(registreDC(21, 0), 1);
        EXPECT_TRUE(chademo->estPriseVerrouillee());
        EXPECT_TRUE(jeton.get_actif());
        EXPECT_TRUE(chademo->get_sequenceEnCours());
        EXPECT_FALSE(chademo->get_etatCommandePositionnee());
        sequence.reset();
        // The power it asked for, as its end phase would have cut it.
        chademo->set_puissanceDemandee(false);
        jeton.set_actif(21, false);
        chademo->deverrouillerPrise();
    }

    HorlogeEssai horlogeLue;
    std::unique_ptr<FilDeSequence> fil;
};

TEST_F(SequenceDCLiberation, PowerUnitStillRunningIsReleasedThenClaimedEightSecondsLaterOnTheSequencesThread)
{
    ASSERT_TRUE(construireAilleurs());
    // Released only: neither claimed nor launched.
    EXPECT_EQ(gpu->B().lire(0, 19), 0);
    EXPECT_EQ(gpu->B().lire(0, 21), 9);
    EXPECT_EQ(registreDC(21, 0), 0);
    EXPECT_FALSE(chademo->estPriseVerrouillee());

    // The wait's start taken, then 7.9 s looked at twice: still released.
    const bool attente = demarrerFil();
    horlogeLue.advance(7900ms);
    const bool regarde = attente && horlogeLue.attendreLectures(2);
    EXPECT_EQ(gpu->B().lire(0, 19), 0);
    EXPECT_EQ(registreDC(21, 0), 0);
    EXPECT_FALSE(jeton.get_actif());
    horlogeLue.advance(100ms);
    const bool lance = finir([&] { return regarde && chademo->get_sequenceEnCours(); });
    ASSERT_TRUE(attente);
    ASSERT_TRUE(regarde);
    ASSERT_TRUE(lance);
    EXPECT_EQ(gpu->B().lire(0, 19), 1);
    EXPECT_EQ(gpu->B().lire(0, 21), 3);
    EXPECT_EQ(registreDC(21, 0), 1);
    EXPECT_TRUE(chademo->estPriseVerrouillee());
    EXPECT_TRUE(jeton.get_actif());
}

// Whatever asks the lane to stop while the power unit is let stop ends the wait at once, the
// station clock standing still, and the sequence closes on its own thread having launched
// nothing (verifierAnnule). An emergency stop counts even once its button is up again, and one
// pressed before the release counts while it is held. A stop reason counts on its own, before
// the stop command that the SMS stop and the unlock leave to the lane's next pass, and so does a
// stop command without a reason. The lane's next charge then runs.
TEST_F(SequenceDCLiberation, WhateverStopsTheLaneDuringTheReleaseWaitCancelsTheLaunch)
{
    struct Cas {
        const char* nom;
        // Before the sequence is built, and once its wait has begun.
        std::function<void(VoieDeCharge&)> avant;
        std::function<void(VoieDeCharge&, Session&)> arreter;
        int commandeDC;               // what the stop wrote into the DC board's B0
        std::optional<int> raison;    // the reason it set
        const char* motif;
    };
    const std::function<void(VoieDeCharge&)> urgence = [](VoieDeCharge& v) {
        v.set_situationARU(true);
        v.executerCommande(COMMANDE_ARRET_RESET, false);
    };
    const std::vector<Cas> cas = {
        {"emergency stop pressed and held", nullptr,
         [&](VoieDeCharge& v, Session&) { urgence(v); }, 4, RAISON_EMERGENCY_STOP,
         "arrêt d'urgence"},
        {"emergency stop pressed and released", nullptr,
         [&](VoieDeCharge& v, Session&) {
             urgence(v);
             v.set_situationARU(false);
         },
         4, RAISON_EMERGENCY_STOP, "arrêt d'urgence"},
        {"emergency stop pressed before the release and still held", urgence,
         [](VoieDeCharge&, Session&) {}, 4, RAISON_EMERGENCY_STOP, "arrêt d'urgence"},
        // As the screens carry a RemoteStopTransaction: the reason, then the stop command.
        {"remote stop", nullptr,
         [](VoieDeCharge& v, Session&) {
             v.set_etatCommande(RAISON_REMOTE);
             v.executerCommande(COMMANDE_ARRET, false);
         },
         0, RAISON_REMOTE, "arrêt demandé"},
        {"a reason alone, its stop command still to come", nullptr,
         [](VoieDeCharge& v, Session&) { v.set_etatCommande(RAISON_REMOTE); }, 0, RAISON_REMOTE,
         "arrêt demandé"},
        {"a stop command without a reason", nullptr,
         [](VoieDeCharge& v, Session&) { v.executerCommande(COMMANDE_ARRET, false); }, 0,
         std::nullopt, "arrêt demandé"},
        {"session closed", nullptr, [](VoieDeCharge&, Session& s) { s.reinitialiser(); }, 0,
         std::nullopt, "fermeture de la session"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        preparer();
        if (c.avant)
            c.avant(*chademo);
        reprendreCapture();
        ASSERT_TRUE(construireAilleurs());
        Signaux signaux(*sequence, chademo.get());
        EXPECT_TRUE(chademo->get_lancementEnAttente());
        EXPECT_FALSE(chademo->get_sequenceCloturee());
        const bool attente = demarrerFil();
        c.arreter(*chademo, *session(21));
        const bool fini = finir([&] { return attente && chademo->get_sequenceCloturee(); });
        ASSERT_TRUE(attente);
        EXPECT_TRUE(fini);
        verifierAnnule(signaux, 21, c.commandeDC, c.raison, c.motif);
        verifierChargeSuivante();
    }
}

// A stop that lands after the wait's last look at the lane, as the 8 s come, and before the
// launch: the launch looks at the lane's stops again under the lock the stops count under, and
// is cancelled.
TEST_F(SequenceDCLiberation, AStopAfterTheWaitsLastLookCancelsTheLaunch)
{
    preparer();
    ASSERT_TRUE(construireAilleurs());
    Signaux signaux(*sequence, chademo.get());
    const bool attente = demarrerFil();
    reprendreCapture();
    horlogeLue.auPassage(horlogeLue.monotonic() + SequenceDC::ATTENTE_LIBERATION_GPU, [this] {
        chademo->set_etatCommande(RAISON_REMOTE);
        chademo->executerCommande(COMMANDE_ARRET, false);
    });
    horlogeLue.advance(SequenceDC::ATTENTE_LIBERATION_GPU);
    const bool fini = finir([&] { return attente && chademo->get_sequenceCloturee(); });
    ASSERT_TRUE(attente);
    EXPECT_TRUE(fini);
    verifierAnnule(signaux, 21, 0, RAISON_REMOTE, "arrêt demandé");
    verifierChargeSuivante();
}

// The Combo cable plugged at the release and unplugged before the wait first looks at it (the
// sequence built, its thread not started yet), or while it waits: the launch is cancelled.
TEST_F(SequenceDCLiberation, AComboCableUnpluggedAfterTheReleaseCancelsTheLaunch)
{
    for (const bool avantLeFil : {true, false}) {
        SCOPED_TRACE(avantLeFil ? "before the wait's first look" : "during the wait");
        preparer(22);
        carte(22, 0, 1);
        ASSERT_TRUE(connecteur(22)->get_cables().estBranche());
        reprendreCapture();
        ASSERT_TRUE(construireAilleurs(22));
        Signaux signaux(*sequence, combo.get());
        if (avantLeFil)
            carte(22, 0, 1, 0, 0);
        const bool attente = demarrerFil();
        if (!avantLeFil)
            carte(22, 0, 1, 0, 0);
        const bool fini = finir([&] { return attente && combo->get_sequenceCloturee(); });
        ASSERT_TRUE(attente);
        EXPECT_TRUE(fini);
        verifierAnnule(signaux, 22, 0, std::nullopt, "câble débranché");
        fil.reset();
        sequence.reset();
    }
}

// Every stop path of the station, tried on a lane whose launch waits for the power unit (the
// sequence on its own thread), reaches it as it reaches a launched charge: the launch is
// cancelled with the stop's reason, and the caller is told that the charge was stopped. The
// unlock opens nothing before the lane's sequence has closed.
TEST_F(SequenceDCLiberation, EveryStopPathReachesALaunchThatWaits)
{
    GestionOCPP ocpp(nullptr, nullptr);
    struct Cas {
        const char* nom;
        bool independante;
        // Runs the stop path; true when its caller was told that the charge stopped.
        std::function<bool()> arreter;
        int raison;
    };
    const auto parEcran = [&](bool independante) {
        EsclaveECRAN ecran("scrn0", 200, 0, 1, "Borne", "1", nullptr, nullptr);
        ScreenBuffer tampon(&ecran);
        GestionID_Validation validation(nullptr);
        ChargesDifferees charges;
        tampon.set_session_ID("U21");
        tampon.set_commandeCharge_stop(true);
        traiterEchangeEcran(tampon, &validation, charges);
        const int correspond = independante ? tampon.get_chargeIndep_sessionID_correspond()
                                            : tampon.get_charge_sessionID_correspond();
        return correspond == 1 && tampon.get_commande_stop_traitee() == 1;
    };
    const std::vector<Cas> cas = {
        {"SMS STOPCHARGE", false, [] { return ASMS_Charge_Stop(nullptr, 21).executer(); },
         RAISON_REMOTE},
        {"SMS STOPALLTRANSACTIONS", false,
         [] { return ASMS_Transaction_ArreterToutes(nullptr).executer(); }, RAISON_REMOTE},
        {"the shared charge stopped by its user's badge", false, [&] { return parEcran(false); },
         RAISON_LOCAL},
        {"the independent charge stopped by its user's badge", true,
         [&] { return parEcran(true); }, RAISON_LOCAL},
        // The test takes the open request as the side hatch's group would.
        {"UnlockConnector", false,
         [&] {
             std::atomic<int> reponse{-1};
             std::thread appel(
                 [&] { reponse = ocpp.traiter_UnlockConnector("OCPP", "[UnlockConnector] ", 21); });
             const bool demandee =
                 attendre([&] { return connecteur(21)->get_demandeOuverture(); });
             const bool closeAvant = chademo->get_sequenceCloturee() &&
                                     !chademo->get_lancementEnAttente() &&
                                     gpu->B().lire(0, 19) == 0;
             if (!demandee)
                 horlogeLue.advance(1h);
             connecteur(21)->prendreDemandeOuverture();
             appel.join();
             return demandee && closeAvant && reponse == 0;
         },
         RAISON_UNLOCK_COMMAND},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        preparer();
        chademo->set_independante(c.independante);
        chademo->get_infosCharge()->set_idTag("U21");
        ASSERT_TRUE(construireAilleurs());
        Signaux signaux(*sequence, chademo.get());
        const bool attente = demarrerFil();
        reprendreCapture();
        EXPECT_TRUE(c.arreter());
        const bool fini = finir([&] { return attente && chademo->get_sequenceCloturee(); });
        ASSERT_TRUE(attente);
        EXPECT_TRUE(fini);
        verifierAnnule(signaux, 21, 0, c.raison, "arrêt demandé");
        EXPECT_FALSE(combo->get_etatCommandePositionnee());
        chademo->set_independante(false);
        verifierChargeSuivante();
    }
}

// While its launch waits, the lane is busy to whatever looks for a free lane or a running shared
// charge: a second start touches nothing, and the delayed charges wait.
TEST_F(SequenceDCLiberation, ALaunchThatWaitsIsBusy)
{
    preparer();
    chademo->get_infosCharge()->set_idTag("U21");
    ASSERT_TRUE(construireAilleurs());
    EXPECT_TRUE(existeChargePartageeLancee());
    EXPECT_EQ(trouverVoiePartageeLancee(), chademo.get());
    EXPECT_FALSE(voieEstPermise(*chademo));
    EXPECT_FALSE(lancerCharge(*chademo, "AUTRE", "30 min", 0, "NR", true));
    EXPECT_EQ(chademo->get_infosCharge()->get_idTag(), "U21");
    chademo->set_independante(true);
    EXPECT_FALSE(existeVoieIndependanteLibre());
    EXPECT_EQ(trouverVoieIndependanteLancee(), chademo.get());
    chademo->set_independante(false);
    const bool attente = demarrerFil();
    chademo->set_etatCommande(RAISON_LOCAL);
    EXPECT_TRUE(finir([&] { return attente && chademo->get_sequenceCloturee(); }));
    EXPECT_FALSE(existeChargePartageeLancee());
}

// The launch that waited holds the lane's launch lock across its register writes and the lane's
// flags only: with the console held by another thread, the launch's lines wait, but the lane's
// emergency stop, given as the supervision gives it, writes the DC board's stop at once.
TEST_F(SequenceDCLiberation, AnEmergencyStopDuringALaunchDoesNotWaitForTheConsole)
{
    preparer();
    ASSERT_TRUE(construireAilleurs());
    const bool attente = demarrerFil();
    reprendreCapture();
    std::atomic<bool> arretDonne{false};
    std::thread supervision;
    bool commence = false;
    bool arrete = false;
    ::flockfile(stdout);
    horlogeLue.advance(SequenceDC::ATTENTE_LIBERATION_GPU);
    // The power unit claimed: the launch's first write, under the lock.
    commence = attente && attendre([&] { return gpu->B().lire(0, 19) == 1; });
    if (commence) {
        supervision = std::thread([&] {
            chademo->set_situationARU(true);
            chademo->executerCommande(COMMANDE_ARRET_RESET, false);
            arretDonne = true;
        });
        arrete = attendre([&] { return registreDC(21, 0) == 4; });
    }
    ::funlockfile(stdout);
    if (supervision.joinable())
        supervision.join();
    EXPECT_TRUE(finir([&] { return chademo->get_sequenceEnCours(); }));
    ASSERT_TRUE(attente);
    ASSERT_TRUE(commence);
    EXPECT_TRUE(arrete);
    EXPECT_TRUE(arretDonne);
    // Launched, then stopped over it: its lines came once the console was free.
    EXPECT_EQ(registreDC(21, 0), 4);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_EMERGENCY_STOP);
    EXPECT_NE(sortie().find("[ V   21] verrouillage de la prise [ ON  ]"), std::string::npos);
    fil.reset();
    sequence.reset();
    jeton.set_actif(21, false);
    chademo->set_situationARU(false);
    chademo->deverrouillerPrise();
}

TEST_F(SequenceDCEssai, DcBoardValuesGoToThePowerUnitEveryFiftyMilliseconds)
{
    SequenceDC& s = demarrer(22);
    carteDC->C().ecrire(1, 7, 70);
    carteDC->C().ecrire(1, 8, 80);
    carteDC->C().ecrire(1, 9, 2);
    carteDC->C().ecrire(1, 25, 0);
    connecteur(22)->set_couleurLED(COULEUR_LED_VERT);
    s.repetable();
    EXPECT_EQ(gpu->B().lire(0, 5), 70);
    EXPECT_EQ(gpu->B().lire(0, 4), 80);
    EXPECT_EQ(gpu->B().lire(0, 3), 2);
    EXPECT_EQ(connecteur(22)->get_couleurLED(), COULEUR_LED_VERT);
    carteDC->C().ecrire(1, 25, 1);
    s.repetable();
    EXPECT_EQ(connecteur(22)->get_couleurLED(), 3);
    // The timer of process() runs it on the sequence's thread.
    gpu->B().ecrire(0, 5, 0);
    ASSERT_TRUE(attendre([&] { return gpu->B().lire(0, 5) == 70; }));
}

TEST_F(SequenceDCEssai, SetPointInKilowattsBecomesThePowerUnitsMaximum)
{
    struct Cas {
        uint16_t kW;
        int w, cw;
        bool journal;
    };
    const std::vector<Cas> cas = {
        {70, 65535, 700, true}, {5, 5000, 50, true}, {5, 5000, 50, false}, {7000, 65535, 65535, true}};
    demarrer(21);
    for (const Cas& c : cas) {
        session(21)->set_consigne(c.kW);
        const std::string lignes = passe();
        EXPECT_EQ(gpu->B().lire(0, 16), c.w) << c.kW;
        EXPECT_EQ(gpu->B().lire(0, 17), c.cw) << c.kW;
        EXPECT_EQ(lignes.find("puissance max -> ") != std::string::npos, c.journal) << c.kW;
        EXPECT_EQ(lignes.find("détection"), std::string::npos) << lignes;
    }
    session(21)->set_consigne(5);
    passe();
    session(21)->set_consigne(70);
    EXPECT_NE(passe().find("voie 21 - puissance max -> 70 -> 65535W (700cW)"), std::string::npos);
    session(21)->set_consigne(5);
    EXPECT_NE(passe().find("voie 21 - puissance max -> 5 -> 5000W (50cW)"), std::string::npos);
}

TEST_F(SequenceDCEssai, ConfirmationWithinTheStartLimit)
{
    SequenceDC& s = demarrer(21, STATUT_PREPARATION);
    for (int i = 1; i < 210; ++i)
        s.confirmer_charge();
    EXPECT_EQ(chademo->get_compteurConfirmation(), 209);
    EXPECT_FALSE(chademo->get_etatCommandePositionnee());
    reprendreCapture();
    s.confirmer_charge();
    EXPECT_EQ(chademo->get_compteurConfirmation(), 0);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_OTHER);
    EXPECT_TRUE(chademo->get_finSequenceEnCours());
    EXPECT_FALSE(chademo->get_chargeLancee());
    EXPECT_NE(sortie().find("voie 21 - charge confirmée comme non lancée, arret de la séquence "),
              std::string::npos);

    // A fault at the first check refuses at once, but no stop command in the emergency-stop
    // situation.
    sequence.reset();
    SequenceDC& defaut = demarrer(22, STATUT_EN_DEFAUT);
    combo->set_situationARU(true);
    reprendreCapture();
    defaut.confirmer_charge();
    EXPECT_NE(sortie().find("charge confirmée comme non lancée"), std::string::npos);
    EXPECT_EQ(sortie().find("[demandeArret]"), std::string::npos);
    EXPECT_FALSE(combo->get_etatCommandePositionnee());
    EXPECT_TRUE(combo->get_finSequenceEnCours());
}

TEST_F(SequenceDCEssai, ChargingStatusLaunchesTheSupervisionAndTheMeterValues)
{
    SequenceDC& s = demarrer(21, STATUT_EN_CHARGE);
    reprendreCapture();
    s.confirmer_charge();
    EXPECT_TRUE(chademo->get_chargeLancee());
    EXPECT_EQ(registreDC(21, 0), 0);
    EXPECT_TRUE(chademo->get_infosTransaction()->get_cmdStart());
    EXPECT_NE(sortie().find("voie 21 - charge confirmée comme lancée "), std::string::npos);
    // The supervision runs every 100 ms on the sequence's thread.
    gpu->set_valeurCAN1(1234);
    ASSERT_TRUE(attendre([&] { return chademo->get_infosCharge()->get_energie() == 1234.0f; }));

    reprendreCapture();
    sequence.reset();
    EXPECT_EQ(get_chargeEnCours(21), 1);
    EXPECT_NE(sortie().find("[  METER] voie 21 - Metervalues: terminés"), std::string::npos);
}

TEST_F(SequenceDCEssai, AfterAStopRequestNothingIsLaunched)
{
    SequenceDC& s = demarrer(21, STATUT_PREPARATION);
    reprendreCapture();
    s.findesequence(22);
    EXPECT_EQ(sortie(), "");

    s.findesequence(21);
    s.findesequence(21);
    const std::string lignes = sortie();
    EXPECT_EQ(compter(lignes, "voie 21 - demande d'arret reçue"), 2);
    EXPECT_EQ(compter(lignes, "[(⚡)][ SEQ DC] voie 21 - ---------- FIN DE SEQUENCE CHADEMO -------DEBUT"),
              1);
    EXPECT_NE(lignes.find("voie 21 - DC  - raison de fin de charge:  0\n"), std::string::npos);
    EXPECT_NE(lignes.find("voie 21 - DC  - during charge:            999\n"), std::string::npos);
    EXPECT_NE(lignes.find("voie 21 - DC  - chademo end:              999\n"), std::string::npos);
    EXPECT_NE(lignes.find("voie 21 - DC  - end lock process:         999\n"), std::string::npos);
    EXPECT_EQ(lignes.find("Metervalues: arrêt des envois"), std::string::npos);
    EXPECT_EQ(registreDC(21, 0), 2);
    EXPECT_TRUE(chademo->get_finSequenceEnCours());

    statut(21, STATUT_EN_CHARGE);
    s.confirmer_charge();
    s.repetable_verifcharge();
    EXPECT_EQ(chademo->get_compteurConfirmation(), 0);
    EXPECT_FALSE(chademo->get_chargeLancee());
    EXPECT_EQ(registreDC(21, 0), 2);
}

// One supervision pass for each stop, with its line and the reason that reaches StopTransaction.
TEST_F(SequenceDCEssai, EachSupervisionStopLogsItsLineAndReason)
{
    struct Cas {
        const char* nom;
        unsigned id;
        std::function<void()> preparer;
        const char* ligne;
        int raison;
    };
    const std::vector<Cas> cas = {
        {"chademo board error", 21, [this] { carte(21, 3, 1); },
         "détection statut différent d'en charge (EN CHARGE)", RAISON_OTHER},
        {"chademo board available", 21, [this] { carte(21, 0, 5); },
         "détection statut différent d'en charge", RAISON_OTHER},
        {"combo unplugged", 22, [this] { carte(22, 0, 5, 0, 0); },
         "détection statut différent d'en charge", RAISON_EV_DISCONNECTED},
        {"combo board end", 22, [this] { carte(22, 0, 3); },
         "détection statut différent d'en charge", RAISON_OTHER},
        {"remote kept", 22,
         [this] {
             carte(22, 0, 5, 0, 0);
             combo->set_etatCommande(RAISON_REMOTE);
         },
         "détection statut différent d'en charge", RAISON_REMOTE},
        {"time", 21,
         [this] {
             chademo->set_tempsSelectionne(QTime(0, 30, 0));
             chademo->get_infosCharge()->get_chronometre()->redemarrer();
             horloge.advance(30min + 1ms);
         },
         "détection temps sélectionné atteint", RAISON_OTHER},
        {"set-point 0", 22, [this] { session(22)->set_consigne(0); },
         "détection consigne de serveur d'énergie à 0", RAISON_OTHER},
        {"session closed", 21, [this] { session(21)->reinitialiser(); },
         "détection de fermeture de la session", RAISON_OTHER},
    };
    for (const Cas& c : cas) {
        VoieDeCharge& v = voie(c.id);
        demarrer(c.id);
        v.razEtatCommande();
        c.preparer();
        const std::string lignes = passe();
        const std::string prefixe = "voie " + std::to_string(c.id) + " - ";
        EXPECT_NE(lignes.find(prefixe + c.ligne), std::string::npos) << c.nom << "\n" << lignes;
        EXPECT_EQ(v.get_etatCommande(), c.raison) << c.nom;
        EXPECT_EQ(lignes.find("raison de fin de charge: affectée à [ " + texteRaisonArret(c.raison) +
                              " ]") != std::string::npos,
                  c.raison != RAISON_REMOTE)
            << c.nom;
        // CHAdeMO ends at once; Combo through the lane's stop command.
        EXPECT_EQ(lignes.find("FIN DE SEQUENCE") != std::string::npos, c.id == 21) << c.nom;
        EXPECT_EQ(lignes.find("[demandeArret]") != std::string::npos, c.id == 22) << c.nom;
        EXPECT_EQ(lignes.find("demande d'arret reçue"), std::string::npos) << c.nom;
        // The stop command comes back to a Combo sequence (here by hand: the power manager did
        // not start this one); then no further pass acts.
        if (c.id == 22)
            sequence->findesequence(22);
        EXPECT_EQ(passe(), "") << c.nom;
        sequence.reset();
        chademo->set_tempsSelectionne(QTime(23, 59, 59));
    }
}

TEST_F(SequenceDCEssai, ChademoUnderPowerPauseReleasesAndRelocksThePlug)
{
    lancer(21);
    EXPECT_TRUE(chademo->estPriseVerrouillee());
    carte(21, 0, 2, 3);
    std::string lignes = passe();
    EXPECT_NE(lignes.find("voie 21 - carte DC: interruption de charge par CHARGER_BY_UNDER_POWER_LIMIT\n"),
              std::string::npos)
        << lignes;
    EXPECT_NE(lignes.find("voie 21 - carte DC: attente de reprise de la séquence"), std::string::npos);
    EXPECT_FALSE(chademo->estPriseVerrouillee());
    EXPECT_EQ(lignes.find("détection"), std::string::npos);
    EXPECT_EQ(passe().find("carte DC"), std::string::npos);

    // The board leaves the end phases: the charge resumes with the plug locked again.
    carte(21, 0, 1, 3);
    lignes = passe();
    EXPECT_NE(lignes.find("voie 21 - carte DC: séquence relancée"), std::string::npos);
    EXPECT_TRUE(chademo->estPriseVerrouillee());
    // The end condition still reads 3: no new pause until it has cleared.
    EXPECT_EQ(passe().find("carte DC"), std::string::npos);
    carte(21, 0, 1, 0);
    passe();
    carte(21, 0, 2, 3);
    EXPECT_NE(passe().find("interruption de charge"), std::string::npos);

    // A Combo charge knows no pause.
    sequence.reset();
    lancer(22);
    carte(22, 0, 2, 3);
    EXPECT_EQ(passe().find("carte DC"), std::string::npos);
}

TEST_F(SequenceDCEssai, EnergyAndMeasuresComeFromThePowerUnit)
{
    lancer(22);
    gpu->set_valeurCAN1(-1);  // 0xFFFFFFFF Wh as an unsigned counter
    gpu->C().ecrire(0, 45, 120);
    gpu->C().ecrire(0, 43, 410);
    passe();
    EXPECT_EQ(combo->get_infosCharge()->get_energie(), 4294967295.0f);
    auto* mesures = dynamic_cast<Session_DC_Mesures*>(session(22));
    ASSERT_NE(mesures, nullptr);
    EXPECT_EQ(mesures->get_courantMesure(), 120);
    EXPECT_EQ(mesures->get_tensionMesure(), 410);
    gpu->set_valeurCAN1(2500);
    passe();
    EXPECT_EQ(combo->get_infosCharge()->get_energie(), 2500.0f);
    EXPECT_EQ(combo->get_infosTransaction()->get_meterStart(), 2500);
}

// The end of a CHAdeMO charge, driven by the sequence's own timers: reports until the DC board
// shows the charge stopped, the power unit released, the token off once the unit has stopped,
// the closing once the plug lock is released, the 46 s simulated unplug before the end.
TEST_F(SequenceDCEssai, ChademoEndWaitsForThePlugReleaseThenUnplugsTheSimulatedCable)
{
    SequenceDC& s = lancer(21);
    Signaux signaux(s, chademo.get());
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->get_infosTransaction()->set_started(true);
    gpu->set_valeurCAN1(12);
    passe();
    gpu->C().ecrire(0, 58, 3);
    carteDC->C().ecrire(0, 9, 4);
    reprendreCapture();
    s.findesequence(21);
    EXPECT_EQ(get_chargeEnCours(21), 1);
    EXPECT_EQ(registreDC(21, 0), 2);
    EXPECT_NE(sortie().find("voie 21 - Metervalues: arrêt des envois"), std::string::npos);

    // The board still charges: the reports go on (each forwards C9 to the power unit's B3) and
    // the power unit stays claimed.
    gpu->B().ecrire(0, 3, 0);
    ASSERT_TRUE(attendre([&] { return gpu->B().lire(0, 3) == 4; }));
    EXPECT_EQ(gpu->B().lire(0, 19), 1);
    reprendreCapture();
    carte(21, 0, 5);
    ASSERT_TRUE(attendre([&] { return gpu->B().lire(0, 19) == 0; }));
    EXPECT_EQ(gpu->B().lire(0, 21), 0);
    EXPECT_EQ(connecteur(21)->get_couleurLED(), COULEUR_LED_VERT);
    EXPECT_TRUE(session(21)->chargeNotifieeTerminee());
    std::string lignes = sortie();
    EXPECT_NE(lignes.find("voie 21 - DC  - mode convertisseur buck:  4\n"), std::string::npos);
    EXPECT_NE(lignes.find("voie 21 - GPU - état DC:                  4\n"), std::string::npos);
    EXPECT_NE(lignes.find("voie 21 - énergie consommée: 12\n"), std::string::npos);
    EXPECT_NE(lignes.find("---------- FIN DE SEQUENCE CHADEMO -------ATTENTE DE CLOTURE"),
              std::string::npos);

    // Locked plug: no closing; the token goes off once the power unit reports it stopped.
    EXPECT_TRUE(jeton.get_actif());
    gpu->C().ecrire(0, 58, 0);
    ASSERT_TRUE(attendre([&] { return !jeton.get_actif(); }));
    EXPECT_EQ(arretsJeton, 1);
    EXPECT_TRUE(signaux.finies.empty());

    // The session closes: the lane releases the lock, the closing follows.
    session(21)->reinitialiser();
    chademo->libererPriseSiSessionFermee();
    reprendreCapture();
    avecHorlogeQuiAvance([&] { ASSERT_TRUE(attendre([&] { return signaux.fins == 1; })); });
    EXPECT_EQ(signaux.finies, std::vector<uint>{21});
    // Busy through the simulated unplug, past the power manager's freeing of the lane; closed by
    // the sequence's end. The token, off since the power unit stopped, is not switched again.
    EXPECT_EQ(signaux.voieFermeeALaFin, std::vector<bool>{false});
    EXPECT_EQ(signaux.voieFermeeAuDernier, std::vector<bool>{true});
    EXPECT_EQ(arretsJeton, 1);
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
    EXPECT_FALSE(chademo->get_chargeLancee());
    EXPECT_FALSE(chademo->get_sequenceEnCours());
    EXPECT_TRUE(chademo->get_sequenceCloturee());
    EXPECT_TRUE(chademo->get_infosTransaction()->get_cmdStop());
    EXPECT_EQ(chademo->get_infosTransaction()->get_meterStop(), 12);
    EXPECT_EQ(registreDC(21, 0), 0);
    EXPECT_FALSE(connecteur(21)->get_cables().get_cableSimule().estBranche());
    lignes = sortie();
    const auto cloture = lignes.find("---------- FIN DE SEQUENCE CHADEMO -------CLOTURE CONFIRMEE");
    const auto debut = lignes.find("---------- CABLE SIMULE DEBRANCHE CHADEMO -------DEBUT");
    const auto finCable = lignes.find("---------- CABLE SIMULE DEBRANCHE CHADEMO -------FIN");
    const auto fin = lignes.find("[(⚡)][ SEQ DC] voie 21 - ---------- FIN DE SEQUENCE CHADEMO -------FIN");
    ASSERT_NE(cloture, std::string::npos);
    ASSERT_NE(debut, std::string::npos);
    ASSERT_NE(finCable, std::string::npos);
    ASSERT_NE(fin, std::string::npos);
    EXPECT_LT(cloture, debut);
    EXPECT_LT(finCable, fin);
}

TEST_F(SequenceDCEssai, ChademoWithoutTransactionReleasesThePlugAndClosesAtOnce)
{
    SequenceDC& s = demarrer(21);
    Signaux signaux(s);
    s.findesequence(21);
    avecHorlogeQuiAvance([&] { s.attente_ordre_cloture_session(); });
    EXPECT_FALSE(chademo->estPriseVerrouillee());
    EXPECT_EQ(signaux.fins, 1);
    // A stop that came without a reason is not taken for an unplug.
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_OTHER);
}

TEST_F(SequenceDCEssai, ComboClosesOnceTheCableIsUnpluggedOrTheLaneIsReset)
{
    SequenceDC& s = lancer(22);
    Signaux signaux(s, combo.get());
    s.findesequence(22);
    s.attente_ordre_cloture_session();
    EXPECT_EQ(signaux.fins, 0);
    carte(22, 0, 5, 0, 0);
    reprendreCapture();
    s.attente_ordre_cloture_session();
    EXPECT_EQ(signaux.fins, 1);
    EXPECT_EQ(signaux.voieFermeeAuDernier, std::vector<bool>{true});
    EXPECT_NE(sortie().find("voie 22 - détection cable débranché"), std::string::npos);
    EXPECT_EQ(sortie().find("CABLE SIMULE"), std::string::npos);
    EXPECT_TRUE(session(22)->estFermetureDemandee());

    sequence.reset();
    SequenceDC& r = lancer(22);
    Signaux reset(r);
    combo->set_etatCommande(RAISON_SOFT_RESET);
    r.findesequence(22);
    r.attente_ordre_cloture_session();
    EXPECT_EQ(reset.fins, 0);
    combo->set_arreteePourReset(true);
    r.attente_ordre_cloture_session();
    EXPECT_EQ(reset.fins, 1);
    EXPECT_EQ(combo->get_etatCommande(), RAISON_SOFT_RESET);
}

// A closing reached while the power unit still reports running (a Combo lane reset with its
// cable still in, a CHAdeMO charge ended before its transaction started) gives the lane's hold on
// the token back itself: the token is off, its one stop request made, by the time the power
// manager frees the unit, and no run request follows.
TEST_F(SequenceDCEssai, AClosingWhileThePowerUnitRunsSwitchesTheTokenOffBeforeTheUnitIsFreed)
{
    struct Cas {
        const char* nom;
        unsigned id;
        std::function<SequenceDC&()> jusquauLancement;
    };
    const std::vector<Cas> cas = {
        {"a Combo lane reset", 22,
         [&]() -> SequenceDC& {
             SequenceDC& s = lancer(22);
             combo->set_etatCommande(RAISON_SOFT_RESET);
             combo->set_arreteePourReset(true);
             return s;
         }},
        {"a CHAdeMO charge without transaction", 21, [&]() -> SequenceDC& { return demarrer(21); }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        SequenceDC& s = c.jusquauLancement();
        ASSERT_TRUE(jeton.get_actif());
        gpu->C().ecrire(0, 58, 3);
        const int arretsAvant = arretsJeton;
        std::vector<bool> jetonActifALaFin;
        std::vector<int> arretsALaFin;
        QObject::connect(&s, &SequenceDC::sequencefinie, [&](uint) {
            jetonActifALaFin.push_back(jeton.get_actif());
            arretsALaFin.push_back(arretsJeton);
        });
        Signaux signaux(s);
        s.findesequence(c.id);
        // The DC board stops; the power unit still reports running through the closing.
        carte(c.id, 0, 5);
        avecHorlogeQuiAvance([&] { ASSERT_TRUE(attendre([&] { return signaux.fins == 1; })); });
        EXPECT_EQ(jetonActifALaFin, std::vector<bool>{false});
        EXPECT_EQ(arretsALaFin, std::vector<int>{arretsAvant + 1});
        EXPECT_EQ(arretsJeton, arretsAvant + 1);
        EXPECT_EQ(gpu->C().lire(0, 58), 3);

        // The main loop's token steps that follow ask for no run command.
        QObject contexte;
        int demandesMarche = 0;
        QObject::connect(&jeton, &GPU_Token::event_requete_commande, &contexte,
                         [&] { ++demandesMarche; });
        for (int i = 0; i < 5; ++i) {
            horloge.advance(GPU_Token::PERIODE);
            jeton.actualiser();
        }
        EXPECT_EQ(demandesMarche, 0);
        EXPECT_FALSE(jeton.get_actif());
        sequence.reset();
        gpu->C().ecrire(0, 58, 0);
    }
}

// The power manager starts the DC sequence on a thread of its own when the station has a power
// unit, and refuses the start without one.
TEST_F(SequenceDCEssai, PowerManagerRunsTheDcSequenceOnlyWithAPowerUnit)
{
    Puissance sansGPU(nullptr, nullptr, nullptr);
    chademo->set_puissance(&sansGPU);
    statut(21, STATUT_DISPONIBLE);
    EXPECT_EQ(chademo->executerCommande(COMMANDE_LANCEMENT, false), 2);
    EXPECT_NE(sortie().find("[ X ][ PUI.CE] [demandeLancement] voie 21: charge DC non disponible - "
                            "lancement refusé (pas d'unité de puissance)"),
              std::string::npos);
    EXPECT_EQ(gpu->B().lire(0, 19), 0);

    chademo->set_puissance(puissanceDC.get());
    EXPECT_EQ(chademo->executerCommande(COMMANDE_LANCEMENT, false), 0);
    const QPointer<QThread> thread = puissanceDC->get_threadCharge(21);
    ASSERT_FALSE(thread.isNull());
    EXPECT_EQ(gpu->B().lire(0, 19), 1);
    ASSERT_TRUE(attendre([&] { return chademo->get_sequenceEnCours(); }));
    // Stopped before it was confirmed: the DC board still shows no charge, so the sequence
    // closes and, after the simulated unplug on the station clock, is gone.
    chademo->set_etatCommande(RAISON_LOCAL);
    chademo->executerCommande(COMMANDE_ARRET, false);
    ASSERT_TRUE(attendre([&] {
        horloge.advance(1s);
        return thread.isNull();
    }));
    EXPECT_TRUE(puissanceDC->get_voiesEnCharge().empty());
    EXPECT_TRUE(chademo->get_sequenceCloturee());
    EXPECT_EQ(gpu->B().lire(0, 19), 0);
    EXPECT_FALSE(jeton.get_actif());
    EXPECT_EQ(chademo->get_etatCommande(), RAISON_LOCAL);
}

}  // namespace
