// The AC charge sequence driven slot by slot on the test thread with the board's register
// tables written by the test and a manual station clock: the start command, the wait for the
// start, the confirmation, each stop condition of the supervision with its stop reason, the end
// of the charge and its closing.

#include "Configuration/chargepointinfos.h"
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/sequenceac.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Sessions/session.h"
#include "service_ems_essai.h"
#include "voies_essai.h"

namespace {

class SequenceACEssai : public VoiesEssai {
protected:
    void TearDown() override
    {
        sequence.reset();
        VoiesEssai::TearDown();
    }

    // A sequence on the lane, started; the lane's board shows the vehicle connected and
    // charging, without fault, with the cable plugged.
    SequenceAC& demarrer(VoieDeCharge& voie, int statutInitial = STATUT_EN_CHARGE)
    {
        const int g = static_cast<int>(voie.get_datagroup());
        registreC(g, 3, 0);
        registreC(g, 8, 0);
        registreC(g, 17, 3);
        lireCarte(voie.get_id(), g);
        connecteur(voie.get_id())->get_cables().get_cableVehicule().set_branche(
            voie.get_id() == 12);
        statut(voie.get_id(), statutInitial);
        voie.compterLancement();  // as the power manager marks a launch
        sequence = std::make_unique<SequenceAC>(&voie);
        sequence->process();
        return *sequence;
    }

    // Supervision passes, one station-clock second apart; the output of the last one.
    std::string passes(int nombre, bool avancer = true)
    {
        std::string derniere;
        for (int i = 0; i < nombre; ++i) {
            if (avancer)
                horloge.advance(std::chrono::seconds(1));
            reprendreCapture();
            sequence->repetable_verifcharge();
            derniere = sortie();
        }
        return derniere;
    }

    // The pass at which the line first appears, 0 when never within the limit.
    int passeOu(const std::string& ligne, int limite)
    {
        for (int i = 1; i <= limite; ++i)
            if (passes(1).find(ligne) != std::string::npos)
                return i;
        return 0;
    }

    std::unique_ptr<SequenceAC> sequence;
};

// Counts the closing signals of a sequence.
struct Signaux {
    explicit Signaux(SequenceAC& s)
    {
        QObject::connect(&s, &SequenceAC::sequencefinie, [this](uint id) { finies.push_back(id); });
        QObject::connect(&s, &SequenceAC::finished, [this] { ++fins; });
    }
    std::vector<uint> finies;
    int fins = 0;
};

TEST_F(SequenceACEssai, ConstructionCommandsTheStartAndPreparesTheLane)
{
    voieMD3->set_etatCommande(RAISON_REMOTE);
    voieMD3->get_infosCharge()->set_energie(10.0f);
    SequenceAC& s = demarrer(*voieMD3, STATUT_DISPONIBLE);
    EXPECT_EQ(s.get_type(), SequenceAC::TYPE_MD3);
    EXPECT_EQ(registreB(1, 1), 3);
    EXPECT_EQ(registreB(0, 1), 0);
    EXPECT_TRUE(voieMD3->get_commandeACDemandee());
    EXPECT_EQ(get_chargeEnCours(12), 0);
    EXPECT_EQ(voieMD3->get_infosCharge()->get_energie(), 0.0f);
    EXPECT_FALSE(voieMD3->get_etatCommandePositionnee());
    // Variant 0 asks for the transaction at once.
    EXPECT_TRUE(voieMD3->get_infosTransaction()->get_cmdStart());
    EXPECT_TRUE(voieMD3->get_sequenceEnCours());
    EXPECT_FALSE(voieMD3->get_sequenceCloturee());
    // The mode-3 vehicle cable detects its plug: no simulated cable.
    EXPECT_FALSE(connecteur(12)->get_cables().get_cableSimule().estBranche());
    EXPECT_NE(sortie().find("[(⚡)][ SEQ AC] voie 12 - ---------- DEBUT DE SEQUENCE MD3 -------"),
              std::string::npos);

    sequence.reset();
    SequenceAC& ef = demarrer(*voieEF, STATUT_DISPONIBLE);
    EXPECT_EQ(ef.get_type(), SequenceAC::TYPE_EF);
    EXPECT_EQ(registreB(0, 1), 4);
    EXPECT_TRUE(connecteur(11)->get_cables().get_cableSimule().estBranche());
}

TEST_F(SequenceACEssai, NoStartWithinTheLimitStopsWithOther)
{
    SequenceAC& s = demarrer(*voieMD3, STATUT_DISPONIBLE);
    for (int i = 1; i < 60; ++i)
        s.repetable_attentechargelancee();
    EXPECT_EQ(voieMD3->get_compteurConfirmation(), 59);
    EXPECT_FALSE(voieMD3->get_etatCommandePositionnee());
    reprendreCapture();
    s.repetable_attentechargelancee();
    EXPECT_EQ(voieMD3->get_compteurConfirmation(), 0);
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_OTHER);
    EXPECT_TRUE(voieMD3->get_etatCommandePositionnee());
    const std::string sortieArret = sortie();
    EXPECT_NE(sortieArret.find("voie 12 - temps max d'attente de mise en charge atteint, arret de la "
                               "séquence "),
              std::string::npos);
    EXPECT_NE(sortieArret.find("[demandeArret]"), std::string::npos);
}

TEST_F(SequenceACEssai, EmergencyStopAndDoorStopTheWait)
{
    SequenceAC& s = demarrer(*voieEF, STATUT_PREPARATION);
    voieEF->set_etatCommande(RAISON_LOCAL);
    set_aruResetable(true);
    set_porteOuverte(true);
    reprendreCapture();
    s.repetable_attentechargelancee();
    const std::string lignes = sortie();
    const auto aru = lignes.find("( ! )[ SEQ AC] voie 11 - ARU detected");
    const auto porte = lignes.find("( ! )[ SEQ AC] voie 11 - Opened door detected");
    ASSERT_NE(aru, std::string::npos) << lignes;
    ASSERT_NE(porte, std::string::npos);
    EXPECT_LT(aru, porte);
    EXPECT_EQ(lignes.find("détection passage en charge"), std::string::npos);
    EXPECT_EQ(voieEF->get_etatCommande(), RAISON_LOCAL);
}

TEST_F(SequenceACEssai, DetectionThenConfirmationLaunchesTheCharge)
{
    SequenceAC& s = demarrer(*voieMD3, STATUT_PREPARATION);
    // The vehicle is not connected yet.
    registreC(1, 17, 1);
    lireCarte(12, 1);
    reprendreCapture();
    s.repetable_attentechargelancee();
    EXPECT_EQ(sortie().find("détection passage en charge"), std::string::npos);

    registreC(1, 17, 3);
    lireCarte(12, 1);
    reprendreCapture();
    s.repetable_attentechargelancee();
    EXPECT_NE(sortie().find("voie 12 - détection passage en charge, attente de la confirmation de "
                            "l'état "),
              std::string::npos);

    reprendreCapture();
    s.confirmer_charge();
    EXPECT_TRUE(voieMD3->get_chargeLancee());
    EXPECT_EQ(connecteur(12)->get_couleurLED(), 3);
    EXPECT_EQ(registreB(1, 1), 0);
    EXPECT_NE(sortie().find("voie 12 - charge confirmée comme lancée"), std::string::npos);

    // Ending the sequence ends its meter-values worker, which it joins.
    reprendreCapture();
    sequence.reset();
    EXPECT_EQ(get_chargeEnCours(12), 1);
    EXPECT_NE(sortie().find("[  METER] voie 12 - Metervalues: terminés"), std::string::npos);
}

TEST_F(SequenceACEssai, ConfirmationLostStopsUnlessInEmergencyStop)
{
    SequenceAC& s = demarrer(*voieEF, STATUT_DISPONIBLE);
    s.confirmer_charge();
    EXPECT_FALSE(voieEF->get_chargeLancee());
    EXPECT_TRUE(voieEF->get_finSequenceEnCours());
    EXPECT_EQ(voieEF->get_etatCommande(), RAISON_OTHER);
    EXPECT_NE(sortie().find("charge confirmée comme non lancée, arret de la séquence "),
              std::string::npos);

    sequence.reset();
    SequenceAC& aru = demarrer(*voieEF, STATUT_DISPONIBLE);
    voieEF->set_situationARU(true);
    reprendreCapture();
    aru.confirmer_charge();
    EXPECT_FALSE(voieEF->get_etatCommandePositionnee());
    EXPECT_EQ(sortie().find("[demandeArret]"), std::string::npos);
    EXPECT_TRUE(voieEF->get_finSequenceEnCours());
}

TEST_F(SequenceACEssai, AfterAStopRequestNothingIsLaunched)
{
    SequenceAC& s = demarrer(*voieEF, STATUT_PREPARATION);
    reprendreCapture();
    s.findesequence(12);
    EXPECT_EQ(sortie().find("FIN DE SEQUENCE"), std::string::npos);

    reprendreCapture();
    s.findesequence(11);
    s.findesequence(11);
    EXPECT_EQ(compter(sortie(), "[(⚡)][ SEQ AC] voie 11 - ---------- FIN DE SEQUENCE EF  -------DEBUT"),
              1);
    EXPECT_EQ(registreB(0, 1), 1);
    EXPECT_TRUE(voieEF->get_finSequenceEnCours());

    s.repetable_attentechargelancee();
    s.confirmer_charge();
    s.repetable_verifcharge();
    EXPECT_EQ(voieEF->get_compteurConfirmation(), 0);
    EXPECT_FALSE(voieEF->get_chargeLancee());
    EXPECT_EQ(registreB(0, 1), 1);
}

// One supervision pass for each condition, with the line it logs and the reason that reaches
// StopTransaction. The session of the connector is not open, so every pass also stops for it.
TEST_F(SequenceACEssai, EachStopConditionLogsItsLineAndReason)
{
    struct Cas {
        const char* nom;
        unsigned voie;
        std::function<void()> preparer;
        const char* ligne;
        int raison;
        bool ligneDefautAttendue;
    };
    const std::vector<Cas> cas = {
        {"EF fault code", 11, [this] { registreC(0, 3, 2); }, "détection défaut actif",
         RAISON_OTHER, true},
        {"EF faulted", 11, [this] { statut(11, STATUT_EN_DEFAUT); },
         "détection défaut actif", RAISON_OTHER, true},
        {"mode-3 code 1", 12, [this] { registreC(1, 8, 1); },
         "détection de fermeture de la session", RAISON_OTHER, false},
        {"EF cable", 11,
         [this] { connecteur(11)->get_cables().get_cableSimule().set_branche(false); },
         "unplugged cable detected", RAISON_EV_DISCONNECTED, false},
        {"mode-3 cable", 12,
         [this] { connecteur(12)->get_cables().get_cableVehicule().set_branche(false); },
         "unplugged cable detected", RAISON_EV_DISCONNECTED, false},
        {"remote kept", 12,
         [this] {
             connecteur(12)->get_cables().get_cableVehicule().set_branche(false);
             voieMD3->set_etatCommande(RAISON_REMOTE);
         },
         "unplugged cable detected", RAISON_REMOTE, false},
        {"session closed", 11, [] {}, "détection de fermeture de la session",
         RAISON_OTHER, false},
    };
    for (const Cas& c : cas) {
        VoieDeCharge& voie = c.voie == 11 ? *voieEF : *voieMD3;
        demarrer(voie);
        c.preparer();
        const std::string lignes = passes(1);
        const std::string prefixe = "voie " + std::to_string(c.voie) + " - ";
        EXPECT_NE(lignes.find(prefixe + c.ligne), std::string::npos) << c.nom << "\n" << lignes;
        EXPECT_EQ(lignes.find("détection défaut actif") != std::string::npos, c.ligneDefautAttendue)
            << c.nom;
        EXPECT_EQ(voie.get_etatCommande(), c.raison) << c.nom;
        EXPECT_NE(lignes.find("[demandeArret]"), std::string::npos) << c.nom;
        EXPECT_EQ(lignes.find("PowerLoss"), std::string::npos) << c.nom;
        const bool raisonLoguee = c.raison != RAISON_REMOTE;
        EXPECT_EQ(lignes.find("raison de fin de charge: affectée à [ " + texteRaisonArret(c.raison) +
                              " ]") != std::string::npos,
                  raisonLoguee)
            << c.nom;
        sequence.reset();
        registreC(0, 3, 0);
        registreC(1, 8, 0);
        voie.razEtatCommande();
    }
}

TEST_F(SequenceACEssai, SelectedTimeReachedOnTheStationClock)
{
    demarrer(*voieEF);
    voieEF->set_tempsSelectionne(QTime(0, 30, 0));
    voieEF->get_infosCharge()->get_chronometre()->redemarrer();
    horloge.advance(std::chrono::minutes(30) - std::chrono::seconds(1));
    EXPECT_EQ(passes(1).find("détection temps sélectionné atteint"), std::string::npos);
    horloge.advance(std::chrono::milliseconds(1));
    EXPECT_NE(passes(1, false).find("voie 11 - détection temps sélectionné atteint"),
              std::string::npos);
}

TEST_F(SequenceACEssai, StatusOtherThanChargingIsNoted)
{
    demarrer(*voieEF, STATUT_PAUSE_EV);
    EXPECT_NE(passes(1).find("Note: statut voie différent d'en charge (8)"), std::string::npos);
}

TEST_F(SequenceACEssai, ModeThreeFaultIsToleratedForTwentyDistinctSeconds)
{
    demarrer(*voieMD3);
    registreC(1, 8, 5);
    const std::string ligne = "voie 12 - détection défaut actif, temps max de 20sec écoulé";
    // However often the pass runs, one count per second of the station clock.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(passes(1, false).find(ligne), std::string::npos);
    EXPECT_EQ(passeOu(ligne, 30), 21);
    // A fault that clears resets the count.
    EXPECT_EQ(passeOu(ligne, 10), 0);
    registreC(1, 8, 0);
    passes(1);
    registreC(1, 8, 5);
    EXPECT_EQ(passeOu(ligne, 30), 21);
}

TEST_F(SequenceACEssai, ModeThreeVehicleUnpluggedForMoreThanFourPasses)
{
    demarrer(*voieMD3);
    const std::string ligne = "voie 12 - unplugged cable detected (EV side) and 5 seconds spent since";
    registreC(1, 17, 1);
    lireCarte(12, 1);
    EXPECT_EQ(passeOu(ligne, 10), 6);
    // An invalid reading counts as connected.
    passes(2);
    registreC(1, 17, 0);
    lireCarte(12, 1);
    passes(1);
    registreC(1, 17, 1);
    lireCarte(12, 1);
    EXPECT_EQ(passeOu(ligne, 10), 6);
    // The user's cable still plugged in the socket keeps the plain cable test quiet.
    EXPECT_EQ(passes(1).find("unplugged cable detected\n"), std::string::npos);
}

TEST_F(SequenceACEssai, EfLowEnergyOverTwentyMinutes)
{
    demarrer(*voieEF);
    const std::string ligne = "voie 11 - détection E consommée inférieure à 50W sur 20min";
    EXPECT_EQ(passeOu(ligne, 1300), 1201);
    // A 50 Wh step, seen by the next pass, starts the 1200 passes again.
    passes(599);
    voieEF->get_infosCharge()->set_energie(60.0f);
    EXPECT_EQ(passeOu(ligne, 1300), 1202);

    sequence.reset();
    demarrer(*voieMD3);
    EXPECT_EQ(passeOu("inférieure à 50W", 1300), 0);
}

TEST_F(SequenceACEssai, EnergyOfOnePassAtTheFixedVoltage)
{
    struct Cas {
        int type, phase;
        double courant, wh;
    };
    const std::vector<Cas> cas = {{SequenceAC::TYPE_EF, 3, 16, 230.0 * 16 / 3600},
                                  {SequenceAC::TYPE_MD3, 3, 16, 3 * 230.0 * 16 / 3600},
                                  {SequenceAC::TYPE_MD3, 1, 16, 230.0 * 16 / 3600},
                                  {SequenceAC::TYPE_MD3, 0, 32, 230.0 * 32 / 3600},
                                  {SequenceAC::TYPE_EF, 1, 0, 0.0}};
    for (const Cas& c : cas)
        EXPECT_DOUBLE_EQ(SequenceAC::incrementEnergie(c.type, c.phase, c.courant), c.wh)
            << c.type << " " << c.phase;
    EXPECT_NEAR(SequenceAC::incrementEnergie(SequenceAC::TYPE_EF, 1, 16), 1.02, 0.01);
}

TEST_F(SequenceACEssai, EndReportsUntilTheBoardLeavesChargingThenClosesOnUnplug)
{
    ChargePointInfos infos;
    infos.set_ForceHatchAsOpenedWhenChargeEnds(true, false);
    set_infosBorne(&infos);
    SequenceAC& s = demarrer(*voieMD3, STATUT_EN_CHARGE);
    s.confirmer_charge();
    voieMD3->get_infosCharge()->set_energie(12.2f);
    Signaux signaux(s);

    reprendreCapture();
    s.findesequence(12);
    EXPECT_EQ(get_chargeEnCours(12), 1);
    EXPECT_EQ(registreB(1, 1), 1);
    EXPECT_NE(sortie().find("voie 12 - arret metervalues"), std::string::npos);

    // Still charging: the stop is sent again.
    ac->B().ecrire(1, 1, 0);
    s.repetable_continuer_reports();
    EXPECT_EQ(registreB(1, 1), 1);
    EXPECT_EQ(connecteur(12)->get_couleurLED(), 3);

    statut(12, STATUT_FIN_DE_CHARGE);
    reprendreCapture();
    s.repetable_continuer_reports();
    EXPECT_EQ(connecteur(12)->get_couleurLED(), 2);
    EXPECT_NE(sortie().find("voie 12 - énergie consommée: 12.2"), std::string::npos);

    // The vehicle is gone but the user's cable stays in the socket: the hatch is held open.
    registreC(1, 17, 1);
    lireCarte(12, 1);
    s.attente_ordre_cloture_session();
    EXPECT_TRUE(connecteur(12)->get_bloque());
    EXPECT_TRUE(signaux.finies.empty());

    connecteur(12)->get_cables().get_cableVehicule().set_branche(false);
    reprendreCapture();
    s.attente_ordre_cloture_session();
    EXPECT_EQ(signaux.finies, std::vector<uint>{12});
    EXPECT_EQ(signaux.fins, 1);
    EXPECT_FALSE(connecteur(12)->get_bloque());
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_LOCAL);
    EXPECT_FALSE(voieMD3->get_chargeLancee());
    EXPECT_FALSE(voieMD3->get_sequenceEnCours());
    EXPECT_TRUE(voieMD3->get_sequenceCloturee());
    EXPECT_TRUE(voieMD3->get_infosTransaction()->get_cmdStop());
    EXPECT_EQ(voieMD3->get_infosTransaction()->get_meterStop(), 13);
    const std::string lignes = sortie();
    const auto meter = sortieComplete().find("Metervalues: terminés");
    const auto derniere = lignes.find("voie 12 - ---------- FIN DE SEQUENCE MD3 -------FIN");
    EXPECT_NE(lignes.find("-------CLOTURE CONFIRMEE"), std::string::npos);
    ASSERT_NE(meter, std::string::npos);
    ASSERT_NE(derniere, std::string::npos);
    set_infosBorne(nullptr);
}

TEST_F(SequenceACEssai, ResetStopClosesWithTheCablePlugged)
{
    SequenceAC& s = demarrer(*voieMD3);
    Signaux signaux(s);
    voieMD3->set_etatCommande(RAISON_SOFT_RESET);
    s.findesequence(12);
    s.attente_ordre_cloture_session();
    EXPECT_EQ(signaux.fins, 0);
    voieMD3->set_arreteePourReset(true);
    s.attente_ordre_cloture_session();
    EXPECT_EQ(signaux.fins, 1);
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_SOFT_RESET);
}

// An EF socket cannot tell whether it is plugged: it closes at once, then holds its thread for
// the simulated unplug (46 s of the station clock) before the simulated cable is unplugged.
TEST_F(SequenceACEssai, EfSimulatedUnplugAfterTheClosing)
{
    SequenceAC& s = demarrer(*voieEF, STATUT_DISPONIBLE);
    Signaux signaux(s);
    s.findesequence(11);
    // The sequence runs its own end (the reports, then the wait for the closing) on its timers;
    // the station clock moves only while the unplug holds the thread.
    avecHorlogeQuiAvance([&] { ASSERT_TRUE(attendre([&] { return signaux.fins == 1; })); },
                         "---------- CABLE SIMULE DEBRANCHE EF  -------DEBUT");
    EXPECT_EQ(signaux.fins, 1);
    EXPECT_EQ(signaux.finies, std::vector<uint>{11});
    EXPECT_FALSE(connecteur(11)->get_cables().get_cableSimule().estBranche());
    const std::string lignes = sortie();
    const auto attente = lignes.find("FIN DE SEQUENCE EF  -------ATTENTE DE CLOTURE");
    const std::string ligneCloture = "FIN DE SEQUENCE EF  -------CLOTURE CONFIRMEE";
    const auto cloture = lignes.find(ligneCloture);
    const auto debut = lignes.find("---------- CABLE SIMULE DEBRANCHE EF  -------DEBUT");
    const auto finLigne = lignes.find("---------- CABLE SIMULE DEBRANCHE EF  -------FIN");
    ASSERT_NE(attente, std::string::npos);
    ASSERT_NE(cloture, std::string::npos);
    ASSERT_NE(debut, std::string::npos);
    ASSERT_NE(finLigne, std::string::npos);
    EXPECT_LT(attente, cloture);
    EXPECT_LT(cloture, debut);
    EXPECT_EQ(lignes.find(ligneCloture, cloture + 1), std::string::npos);
    EXPECT_LT(finLigne, lignes.find("FIN DE SEQUENCE EF  -------FIN"));
}

// The same sequence with the connector's session open on a scripted energy-management service.
class SequenceACSession : public SequenceACEssai {
protected:
    void SetUp() override
    {
        // Before the model is built: its sessions read the service's address at construction.
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
        SequenceACEssai::SetUp();
    }
    void TearDown() override
    {
        SequenceACEssai::TearDown();
        ::unsetenv("GRIDWARDEN_PORT");
    }
    // Opens the connector's session and gives it a set-point of 16 A.
    Session& ouvrir(unsigned id, bool reprise)
    {
        Session& s = *connecteur(id)->get_session();
        EXPECT_TRUE(s.ouvrir("ABC", 7200, false, reprise));
        ServeurEVSE& serveur = *s.get_serveurEVSE();
        EXPECT_EQ(ServiceEMSEssai::pousser(serveur.get_port(), serveur.get_session_ref(), 16,
                                           serveur.get_ipAddr()),
                  1);
        s.actualiser();
        EXPECT_EQ(s.get_consigne(), 16);
        // Two hours of charge selected.
        for (VoieDeCharge* v : {voieEF.get(), voieMD3.get()}) {
            v->set_tempsSelectionne(QTime(2, 0, 0));
            v->get_infosCharge()->get_chronometre()->redemarrer();
        }
        return s;
    }

    ServiceEMSEssai service;
};

// The side hatch in front of the mode-3 socket (variant-0 product): while it is open the start
// is held back and the charge is held stopped, paused by the station, without being ended.
TEST_F(SequenceACSession, AnOpenSideHatchHoldsTheStartAndPausesTheCharge)
{
    ouvrir(12, false);
    ConnectorSideHatchGroup* groupe = modele.creerGroupeTrappe();
    groupe->ajouterConnecteur(connecteur(12));
    auto* trappe = new SideHatch;
    groupe->lier(trappe);
    trappe->set_etat(true);
    ASSERT_TRUE(connecteur(12)->trappeOuverte());

    demarrer(*voieMD3, STATUT_PREPARATION);
    EXPECT_EQ(registreB(1, 1), 0);
    EXPECT_FALSE(voieMD3->get_commandeACDemandee());

    // Each pass while it is open: stop command, end-of-charge flag, and the charge goes on.
    for (const int etat : {STATUT_EN_CHARGE, STATUT_PAUSE_EV, STATUT_EN_CHARGE}) {
        statut(12, etat);
        ac->B().ecrire(1, 1, 0);
        const std::string lignes = passes(1);
        EXPECT_EQ(registreB(1, 1), 1) << etat;
        EXPECT_TRUE(connecteur(12)->get_drapeauFinCharge()) << etat;
        EXPECT_EQ(lignes.find("[demandeArret]"), std::string::npos) << lignes;
        EXPECT_EQ(lignes.find("FIN DE SEQUENCE"), std::string::npos) << lignes;
    }
    // The board has left the charge: the connector reports a pause of the station.
    registreC(1, 1, 1);
    lireCarte(12, 1);
    connecteur(12)->set_enCharge(true);
    connecteur(12)->set_chargeLancee(true);
    connecteur(12)->actualiserDisponibilite();
    EXPECT_EQ(voieMD3->get_statutConnecteur(), STATUT_PAUSE_EVSE);

    // Closed again: the start while the board does not charge, no request once it does.
    trappe->set_etat(false);
    statut(12, STATUT_PAUSE_EV);
    passes(1);
    EXPECT_EQ(registreB(1, 1), 3);
    EXPECT_FALSE(connecteur(12)->get_drapeauFinCharge());
    statut(12, STATUT_EN_CHARGE);
    passes(1);
    EXPECT_EQ(registreB(1, 1), 0);

    // The start of a sequence with the hatch closed is written at once.
    sequence.reset();
    demarrer(*voieMD3, STATUT_PREPARATION);
    EXPECT_EQ(registreB(1, 1), 3);
}

TEST_F(SequenceACSession, TheSessionIsToldOfTheChargeAndOfTheMeasuredCurrent)
{
    Session& session = ouvrir(12, false);
    SequenceAC& s = demarrer(*voieMD3);
    EXPECT_TRUE(session.chargeNotifieeLancee());
    EXPECT_NE(sortie().find("charge notifiée [lancée]"), std::string::npos);
    s.confirmer_charge();

    registreC(1, 48, 13);
    passes(2);
    const auto mesures = service.requetes(3);
    ASSERT_EQ(mesures.size(), 1u);
    EXPECT_EQ(mesures[0]["ev_current"].asInt(), 13);
    EXPECT_EQ(mesures[0]["ev_voltage"].asInt(), 230);
    EXPECT_EQ(dynamic_cast<Session_AC_MD3&>(session).get_courantMesure(), 13);
    EXPECT_FALSE(session.chargeNotifieeTerminee());

    s.findesequence(12);
    s.repetable_continuer_reports();
    EXPECT_FALSE(session.chargeNotifieeTerminee());
    statut(12, STATUT_FIN_DE_CHARGE);
    reprendreCapture();
    s.repetable_continuer_reports();
    EXPECT_TRUE(session.chargeNotifieeTerminee());
    EXPECT_NE(sortie().find("charge notifiée [terminée]"), std::string::npos);
}

TEST_F(SequenceACSession, AChargeResumedAfterARebootStopsOnAnInoperativeConnector)
{
    struct Cas {
        const char* nom;
        bool reprise;
        int disponibilite;
        bool arret;
    };
    const Cas cas[] = {
        {"resumed, inoperative", true, DISPONIBILITE_INOPERATIVE, true},
        {"resumed, forced out of service", true, DISPONIBILITE_INOPERATIVE_FORCEE, true},
        {"resumed, operative", true, DISPONIBILITE_OPERATIVE, false},
        {"new charge, inoperative", false, DISPONIBILITE_INOPERATIVE, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Session& session = ouvrir(11, c.reprise);
        SequenceAC& s = demarrer(*voieEF, STATUT_DISPONIBLE);
        connecteur(11)->get_etat()->set_disponibilite(c.disponibilite);
        reprendreCapture();
        s.repetable_attentechargelancee();
        const std::string lignes = sortie();
        EXPECT_EQ(lignes.find("( ! )[ SEQ AC] voie 11 - Followed a reboot, but is in an "
                              "inoperative "
                              "state") != std::string::npos,
                  c.arret)
            << lignes;
        EXPECT_EQ(lignes.find("[demandeArret]") != std::string::npos, c.arret) << lignes;
        EXPECT_EQ(voieEF->get_etatCommandePositionnee(), c.arret);
        if (c.arret) {
            EXPECT_EQ(voieEF->get_etatCommande(), RAISON_OTHER);
        }
        sequence.reset();
        voieEF->razEtatCommande();
        connecteur(11)->get_etat()->set_disponibilite(DISPONIBILITE_OPERATIVE);
        session.demanderFermeture();
        session.actualiser();
        ASSERT_TRUE(session.estFermee());
    }
}

}  // namespace
