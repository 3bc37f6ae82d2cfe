// The emergency-stop supervision driven pass by pass on the station's boards and its
// station-input collector: the button, the doors, breaker D1, the insulation monitor's feedback,
// the power unit's hold and the under-voltage release coil; then its thread, with its start
// delay on a test clock.

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_aru.h"
#include "Cartes/gestion_can.h"
#include "Cartes/gestion_defauts.h"
#include "attente_essai.h"
#include "horloge_lue.h"
#include "common/passage_fil.h"
#include "journal_qt.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using namespace std::chrono_literals;

class Supervision : public testing::Test {
protected:
    Supervision()
    {
        assurerAppliQt();
        razEtatGlobal();
        CaptureStdout();
        dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
        gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
        listeEsclaves = {dc.get(), ac.get(), gpu.get()};
        puissance = std::make_unique<Puissance>(nullptr, gpu.get(), nullptr);
        GetCapturedStdout();
        set_collecteurStation(&collecteur);
    }
    ~Supervision() override
    {
        listeEsclaves.clear();
        plateforme::installerHorloge(nullptr);
        razEtatGlobal();
    }

    // A supervision without any lane: the station's DC board is watched all the same.
    std::unique_ptr<GestionARU> creer(std::deque<VoieDeCharge*> voies = {})
    {
        auto aru = std::make_unique<GestionARU>(std::move(voies), puissance.get());
        QObject::connect(aru.get(), &GestionARU::sigARU_resetable_detecte, [this] { ++detectes; });
        QObject::connect(aru.get(), &GestionARU::sigARU_resetable_annule, [this] { ++annules; });
        return aru;
    }

    int commandeGPU() const { return gpu->B().lire(0, 0); }
    // Lines of the supervision's log, without their prefix.
    std::vector<std::string> lignes() const
    {
        std::vector<std::string> textes;
        const std::string entete = GestionARU::entete().substr(21);
        for (const std::string& l : journal.lignes()) {
            EXPECT_EQ(l.substr(21, entete.size()), entete) << l;
            textes.push_back(l.substr(21 + entete.size() + 1));
        }
        return textes;
    }

    CollecteurStation collecteur;
    std::unique_ptr<EsclaveDC> dc;
    std::unique_ptr<EsclaveGPU> gpu;
    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<Puissance> puissance;
    JournalQt journal;
    int detectes = 0;
    int annules = 0;
};

using Lignes = std::vector<std::string>;

TEST_F(Supervision, AValidFeedbackAtStartReleasesThePowerUnitInTheFirstPass)
{
    auto aru = creer();
    aru->repetable();
    EXPECT_EQ(lignes(), Lignes{"Retour TOR CPI - valide"});
    EXPECT_EQ(commandeGPU(), 0);
    aru->repetable();
    EXPECT_EQ(lignes().size(), 1u);
}

TEST_F(Supervision, AnInvalidFeedbackHoldsThePowerUnit)
{
    dc->C().ecrire(0, 5, 1);
    auto aru = creer();
    aru->repetable();
    EXPECT_TRUE(lignes().empty());
    EXPECT_EQ(commandeGPU(), 1);
    dc->C().ecrire(0, 5, 0);
    aru->repetable();
    EXPECT_EQ(commandeGPU(), 0);
    dc->C().ecrire(0, 5, 1);
    aru->repetable();
    EXPECT_EQ(commandeGPU(), 1);
    dc->C().ecrire(0, 5, 2);  // neither valid nor invalid: the state stays
    aru->repetable();
    EXPECT_EQ(commandeGPU(), 1);
    EXPECT_EQ(lignes(), (Lignes{"Retour TOR CPI - valide", "Retour TOR CPI - invalide"}));
}

// While it lives, each line that the supervision logs runs the lanes' update on another thread
// and waits for its end: the context's lane step coming in the middle of a pass, as on a loaded
// machine where the supervision's thread waits at its log line. The lanes' own lines go on to the
// handler installed before it (the fixture's journal).
class VoiesPendantLesLignes {
public:
    explicit VoiesPendantLesLignes(std::function<void()> voies)
    {
        etape() = std::move(voies);
        suivant() = qInstallMessageHandler(&VoiesPendantLesLignes::recevoir);
    }
    ~VoiesPendantLesLignes()
    {
        qInstallMessageHandler(suivant());
        etape() = nullptr;
    }
    VoiesPendantLesLignes(const VoiesPendantLesLignes&) = delete;
    VoiesPendantLesLignes& operator=(const VoiesPendantLesLignes&) = delete;

private:
    static void recevoir(QtMsgType type, const QMessageLogContext& contexte, const QString& message)
    {
        suivant()(type, contexte, message);
        // The date (21 characters) differs; the supervision's tag and level follow it.
        if (message.toStdString().find(GestionARU::entete().substr(21)) == 21)
            std::thread(etape()).join();
    }
    static std::function<void()>& etape()
    {
        static std::function<void()> e;
        return e;
    }
    static QtMessageHandler& suivant()
    {
        static QtMessageHandler s = nullptr;
        return s;
    }
};

// The test model with its CHAdeMO (21) and Combo (22) lanes on the station's DC board, served by
// the power manager: the lanes that the supervision stops.
struct VoiesDC {
    VoiesDC(Esclave* dc, Puissance* puissance)
    {
        installerSetupEssai(racine);
        modele = std::make_unique<ModeleEssai>();
        CaptureStdout();
        modele->construireModele();
        voie21 = std::make_unique<VoieDeCharge>(0, 21, false, dc, nullptr, modele.get());
        voie22 = std::make_unique<VoieDeCharge>(1, 22, false, dc, nullptr, modele.get());
        GetCapturedStdout();
        for (VoieDeCharge* voie : {voie21.get(), voie22.get()})
            voie->set_puissance(puissance);
    }
    RacineStation racine;
    std::unique_ptr<ModeleEssai> modele;
    std::unique_ptr<VoieDeCharge> voie21;
    std::unique_ptr<VoieDeCharge> voie22;
};

// The lanes read the power unit's emergency-stop command from the context's thread whenever
// their step comes. The first pass finds the insulation feedback valid (the DC board reports no
// other value) and releases the power unit: no lane ever sees it held, so no lane warns that it
// is commanded in emergency stop. D1 going down holds it, and each lane warns once.
TEST_F(Supervision, TheLanesSeeThePowerUnitHeldOnlyWhenThePassHoldsIt)
{
    VoiesDC voies(dc.get(), puissance.get());
    VoieDeCharge& voie21 = *voies.voie21;
    VoieDeCharge& voie22 = *voies.voie22;
    const std::string alarme = " --> a détecté que le GPU est commandé en aru";
    auto aru = creer({&voie21, &voie22});
    {
        VoiesPendantLesLignes etape([&] {
            voie21.actualiser_voie();
            voie22.actualiser_voie();
        });
        aru->repetable();
        EXPECT_EQ(journal.compter("Retour TOR CPI - valide"), 1);
        EXPECT_EQ(journal.compter(alarme), 0);
        voie21.actualiser_voie();
        EXPECT_EQ(journal.compter(alarme), 0);
        EXPECT_TRUE(voie21.get_connecteur()->get_unitePuissanceDisponible());

        collecteur.set_d1(true);
        aru->repetable();
        voie21.actualiser_voie();
        voie22.actualiser_voie();
        EXPECT_EQ(journal.compter("D1 abaissé"), 1);
        EXPECT_EQ(journal.compter(alarme), 2);
        EXPECT_EQ(journal.compter("[ V   21] " + alarme), 1);
        EXPECT_FALSE(voie21.get_connecteur()->get_unitePuissanceDisponible());

        collecteur.set_d1(false);
        aru->repetable();
        voie21.actualiser_voie();
        voie22.actualiser_voie();
    }
    EXPECT_EQ(journal.compter(alarme), 2);
    EXPECT_EQ(journal.compter(" --> a détecté que le GPU n'est plus commandé en aru"), 2);
    EXPECT_TRUE(voie22.get_connecteur()->get_unitePuissanceDisponible());
}

// A press of the button stops the lanes before the supervision writes its line: a console that
// another thread holds never holds the stop. What the lane shows is taken at each of the pass's
// lines, the button's first.
TEST_F(Supervision, APressStopsTheLanesBeforeItsLine)
{
    VoiesDC voies(dc.get(), puissance.get());
    VoieDeCharge& voie21 = *voies.voie21;
    auto aru = creer({&voie21});
    std::vector<bool> arreteeALaLigne;
    {
        VoiesPendantLesLignes etape([&] {
            arreteeALaLigne.push_back(voie21.get_situationARU() && dc->B().lire(0, 0) == 4 &&
                                      voie21.get_etatCommande() == RAISON_EMERGENCY_STOP);
        });
        collecteur.set_aru(true);
        aru->repetable();
    }
    EXPECT_EQ(journal.compter("BOUTON ARRET D'URGENCE - resetable -> activé"), 1);
    ASSERT_FALSE(arreteeALaLigne.empty());
    EXPECT_TRUE(arreteeALaLigne.front());
}

TEST_F(Supervision, TheButtonHeldIsSignalledOnceAndItsFlagWrittenOnEveryPass)
{
    auto aru = creer();
    collecteur.set_aru(true);
    for (int i = 0; i < 3; ++i) {
        set_aruResetable(false);
        aru->repetable();
        EXPECT_TRUE(get_aruResetable());
    }
    EXPECT_EQ(detectes, 1);
    collecteur.set_aru(false);
    aru->repetable();
    aru->repetable();
    EXPECT_FALSE(get_aruResetable());
    EXPECT_EQ(annules, 1);
    EXPECT_EQ(lignes(), (Lignes{"BOUTON ARRET D'URGENCE - resetable -> activé",
                                "Retour TOR CPI - valide",
                                "BOUTON ARRET D'URGENCE - resetable -> annulé"}));
}

// The boards' emergency-stop mode follows the button, D1 and the doors on every pass, sent from
// the supervision's own thread to the CAN manager.
TEST_F(Supervision, EmergencyStopModeFollowsTheInputsOnEveryPass)
{
    GestionCAN can;
    auto aru = creer();
    QObject::connect(aru.get(), &GestionARU::modeARU, &can, [&can](bool actif) {
        if (actif)
            can.slot_commander_all_modeAru_on();
        else
            can.slot_commander_all_modeAru_off();
    });
    const struct {
        bool aru, d1, porte;
        int mode;
    } cas[] = {{false, false, true, 1}, {false, false, false, 0}, {true, false, false, 1},
               {false, true, false, 1}, {false, false, false, 0}};
    for (const auto& c : cas) {
        collecteur.set_aru(c.aru);
        collecteur.set_d1(c.d1);
        collecteur.set_porte(c.porte);
        aru->repetable();
        EXPECT_EQ(can.get_modeAru(), c.mode) << c.aru << c.d1 << c.porte;
    }
}

TEST_F(Supervision, DoorsSetTheirFlagOnAChange)
{
    auto aru = creer();
    aru->repetable();
    collecteur.set_porte(true);
    aru->repetable();
    aru->repetable();
    EXPECT_TRUE(get_porteOuverte());
    collecteur.set_porte(false);
    aru->repetable();
    EXPECT_FALSE(get_porteOuverte());
    EXPECT_EQ(lignes(), (Lignes{"Retour TOR CPI - valide", "PORTE(s) OUVERTE(s)",
                                "PORTE(s) FERMEE(s)"}));
    EXPECT_EQ(commandeGPU(), 0);  // the doors do not hold the power unit
}

struct CasD1 {
    const char* nom;
    int retourCPI;
    int commandeApresRemontee;
};

class D1 : public Supervision, public testing::WithParamInterface<CasD1> {};

TEST_P(D1, HoldsThePowerUnitWhileDown)
{
    dc->C().ecrire(0, 5, GetParam().retourCPI);
    auto aru = creer();
    aru->repetable();
    collecteur.set_d1(true);
    aru->repetable();
    EXPECT_TRUE(get_d1Abaisse());
    EXPECT_EQ(commandeGPU(), 1);
    aru->repetable();
    EXPECT_EQ(commandeGPU(), 1);
    collecteur.set_d1(false);
    aru->repetable();
    EXPECT_FALSE(get_d1Abaisse());
    EXPECT_EQ(commandeGPU(), GetParam().commandeApresRemontee);
    const Lignes l = lignes();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "D1 abaissé");
    EXPECT_EQ(l.back(), "D1 levé ");
}

// Raised with the insulation feedback invalid, the power unit stays held.
INSTANTIATE_TEST_SUITE_P(Supervision, D1,
                         testing::Values(CasD1{"FeedbackValid", 0, 0},
                                         CasD1{"FeedbackInvalid", 1, 1}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Supervision, TheCoilOnceCommandedStaysCommanded)
{
    auto aru = creer();
    aru->repetable();
    aru->bobineAMinima();
    EXPECT_EQ(dc->B().lire(0, 3), 0);
    aru->repetable();
    EXPECT_EQ(dc->B().lire(0, 3), 1);
    EXPECT_TRUE(aru->get_bobineCommandee());
    // A second request is only logged; D1 going down and up again does not release the coil.
    aru->bobineAMinima();
    collecteur.set_d1(true);
    aru->repetable();
    collecteur.set_d1(false);
    aru->repetable();
    aru->repetable();
    EXPECT_EQ(dc->B().lire(0, 3), 1);
    EXPECT_EQ(dc->B().lire(1, 3), 0);
    EXPECT_EQ(lignes(), (Lignes{"Retour TOR CPI - valide", "COMMANDE BOBINE A MINIMA",
                                "Commande Bobine a minima - demandée", "COMMANDE BOBINE A MINIMA",
                                "D1 abaissé", "D1 levé "}));
}

TEST_F(Supervision, OnlyGroupZeroOfTheStationDCBoardIsWatched)
{
    dc->C().ecrire(1, 5, 1);
    // Another DC board, not the station's: never watched.
    CaptureStdout();
    EsclaveDC autre("dc1", 3, 0, 1, "Voie", "2", nullptr, nullptr);
    GetCapturedStdout();
    autre.C().ecrire(0, 5, 1);
    listeEsclaves.push_back(&autre);
    auto aru = creer();
    aru->repetable();
    EXPECT_EQ(commandeGPU(), 0);
    aru->bobineAMinima();
    aru->repetable();
    EXPECT_EQ(dc->B().lire(0, 3), 1);
    EXPECT_EQ(autre.B().lire(0, 3), 0);
    listeEsclaves.pop_back();
}

TEST_F(Supervision, WithoutADCBoardNothingIsSupervised)
{
    listeEsclaves = {ac.get(), gpu.get()};
    auto aru = creer();
    collecteur.set_aru(true);
    collecteur.set_porte(true);
    collecteur.set_d1(true);
    aru->bobineAMinima();
    for (int i = 0; i < 3; ++i)
        aru->repetable();
    EXPECT_FALSE(get_aruResetable() || get_porteOuverte() || get_d1Abaisse());
    EXPECT_EQ(detectes, 0);
    EXPECT_FALSE(aru->get_bobineCommandee());
    EXPECT_EQ(commandeGPU(), 0);
    EXPECT_EQ(lignes(), Lignes{"COMMANDE BOBINE A MINIMA"});
}

TEST_F(Supervision, TheThreadNamesItsDCLanesAndWaitsItsStartDelayOnTheStationClock)
{
    RacineStation racine;
    installerSetupEssai(racine);
    HorlogeLue horloge;
    plateforme::installerHorloge(&horloge);
    ModeleEssai modele;
    CaptureStdout();
    modele.construireModele();
    VoieDeCharge voieAC(1, 12, false, ac.get(), nullptr, &modele);
    VoieDeCharge voie21(0, 21, false, dc.get(), nullptr, &modele);
    VoieDeCharge voie22(1, 22, false, dc.get(), nullptr, &modele);
    GetCapturedStdout();
    dc->C().ecrire(0, 5, 1);
    auto aru = creer({&voieAC, &voie21, &voie22});
    QThread fil;
    aru->moveToThread(&fil);
    // Runs on the new thread before process(): its reads of the clock are counted.
    QObject::connect(&fil, &QThread::started, [] { HorlogeLue::compter = true; });
    QObject::connect(&fil, &QThread::started, aru.get(), &GestionARU::process);
    QObject::connect(aru.get(), &GestionARU::finished, &fil, &QThread::quit, Qt::DirectConnection);
    CaptureStdout();
    fil.start();
    // The start delay taken from the clock, then looked at again one period short of its end.
    EXPECT_TRUE(horloge.attendreLectures(1));
    horloge.advance(GestionARU::DELAI_DEMARRAGE - GestionARU::PERIODE);
    EXPECT_TRUE(horloge.attendreLectures(2));
    EXPECT_EQ(commandeGPU(), 0);  // no pass yet
    horloge.advance(GestionARU::PERIODE);
    EXPECT_TRUE(attendreQue([&] { return commandeGPU() == 1; }));
    // A queued coil request is taken between two passes.
    QMetaObject::invokeMethod(aru.get(), "bobineAMinima", Qt::QueuedConnection);
    EXPECT_TRUE(attendreQue([&] { return dc->B().lire(0, 3) == 1; }));
    aru->arreter();
    EXPECT_TRUE(fil.wait(60000));
    const std::string sortie = GetCapturedStdout();
    for (const char* voie : {"21", "22"})
        EXPECT_NE(sortie.find(std::string("[    ARU] Surveillance: voie ") + voie +
                              " -> mémorisée par la gestion de l'aru \n"),
                  std::string::npos)
            << sortie;
    EXPECT_EQ(sortie.find("Surveillance: voie 12"), std::string::npos) << sortie;
}

// Both safety workers on their threads, as the context wires them, while this thread writes
// the boards' registers and the collector's bits as the CAN thread and the loop do: a blocked
// mode-3 contactor reaches the coil through a queued request, the button reaches the context.
TEST_F(Supervision, TheFaultManagerAsksTheSupervisionForTheCoilAcrossThreads)
{
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    GestionDefauts defauts(nullptr);
    CaptureStdout();
    EsclaveAC carte("ac1", 1, 200, 1, "Borne", "1", &defauts, nullptr);
    GetCapturedStdout();
    for (int g : {0, 1}) {
        carte.A().ecrire(g, 6, 1);
        carte.C().ecrire(g, 52, 1);
    }
    carte.declarerDefautsVariante(0);
    auto aru = creer();
    QObject contexte;  // stands for the context's thread: the signals come back queued
    std::atomic<int> boutons{0};
    QObject::connect(aru.get(), &GestionARU::sigARU_resetable_detecte, &contexte,
                     [&boutons] { ++boutons; });
    QObject::connect(&defauts, &GestionDefauts::sigCommandebobineAMinima, aru.get(),
                     &GestionARU::bobineAMinima);
    QThread filDefauts, filARU;
    defauts.moveToThread(&filDefauts);
    aru->moveToThread(&filARU);
    QObject::connect(&filDefauts, &QThread::started, &defauts, &GestionDefauts::process);
    QObject::connect(&filARU, &QThread::started, aru.get(), &GestionARU::process);
    // The objects the workers read are destroyed here once both threads have ended.
    annoncerFinDeFil(&filDefauts);
    annoncerFinDeFil(&filARU);
    filDefauts.start();
    filARU.start();

    carte.C().ecrire(0, 8, 1);
    collecteur.set_aru(true);
    EXPECT_TRUE(attendreQue([&] {
        horloge.advance(100ms);  // past the start delay, whenever the thread started
        QCoreApplication::processEvents();
        return dc->B().lire(0, 3) == 1 && boutons > 0;
    }, 60s, 5ms));
    EXPECT_EQ(dc->B().lire(0, 3), 1);
    EXPECT_EQ(boutons, 1);
    EXPECT_TRUE(get_aruResetable());
    defauts.arreter();
    aru->arreter();
    filDefauts.quit();
    filARU.quit();
    EXPECT_TRUE(filDefauts.wait(60000));
    EXPECT_TRUE(filARU.wait(60000));
    constaterFinDeFil(&filDefauts);
    constaterFinDeFil(&filARU);
}

}  // namespace
