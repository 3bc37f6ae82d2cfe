// Charging lanes, their charge and transaction records, and the power manager: construction
// presets, the commands and their results, the stop reason, the presence sensors, the CHAdeMO
// plug lock, the records' rules, and the start, refusal and removal of sequences.

#include "Contexte/infoscharge.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "voies_essai.h"

#include <QPointer>

#include <cmath>
#include <limits>
#include <map>

namespace {

using Voies = VoiesEssai;

// The fixture builds the lanes before the test body runs, so these reads show what lane
// construction left in the C registers of the AC and DC boards' groups. Register 3 is expected at
// 999 in both group 0 and group 1 of the AC board.
TEST_F(Voies, ConstructionPresetsTheBoardRegistersOfItsGroup)
{
    EXPECT_EQ(ac->C().lire(1, 1), 1);
    EXPECT_EQ(ac->C().lire(1, 47), 0);
    EXPECT_EQ(ac->C().lire(1, 3), 999);
    EXPECT_EQ(ac->C().lire(1, 8), 999);
    EXPECT_EQ(ac->C().lire(0, 3), 999);
    EXPECT_EQ(dc->C().lire(0, 10), 1);
    for (int r : {15, 16, 17})
        EXPECT_EQ(dc->C().lire(0, r), 999) << r;
    // Group 1 has no lane: it keeps the DC board's own start value.
    EXPECT_EQ(dc->C().lire(1, 15), 999);
    // The same tag prefixes the construction line in the log, which also names the AC board and
    // the datagroup (1) that lane 12 uses.
    EXPECT_EQ(voieMD3->get_tag(), "V   12");
    EXPECT_NE(sortie().find("[ V   12] New VOIE object | AC card ac0 datagroup 1 | internal ID: 12 | "
                            "enabled: 0"),
              std::string::npos);
    // A new lane has no sequence running, but its sequence already counts as closed. Its stop
    // reason is RAISON_OTHER, and get_etatCommandePositionnee reports that no reason is set.
    EXPECT_FALSE(voieMD3->get_sequenceEnCours());
    EXPECT_TRUE(voieMD3->get_sequenceCloturee());
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_OTHER);
    EXPECT_FALSE(voieMD3->get_etatCommandePositionnee());
    EXPECT_EQ(voieMD3->get_tempsSelectionne(), QTime(0, 0, 0));
    // Lane 12 is OCPP connector 2 of charge point BORNE-A, while the DC lane belongs to BORNE-B.
    EXPECT_EQ(voieMD3->get_connecteurOCPP(), 2u);
    EXPECT_EQ(voieMD3->get_identitePDC(), "BORNE-A");
    EXPECT_EQ(voieDC->get_identitePDC(), "BORNE-B");
}

// Each refused start returns 2 and leaves both power managers with no lane in charge. The log line
// names the check that refused it: DC charge not available for lane 21, no connector for lane 31,
// no board for lane 22, and lane 19 not found.
TEST_F(Voies, StartsAreRefusedByStatusBoardKindAndMissingParts)
{
    // Each lane lacks exactly one thing: lane 31 has no connector, lane 22 has no board, and lane
    // 19 is never pushed into the lane list.
    VoieDeCharge sansConnecteur(0, 31, false, ac.get(), nullptr, &modele);
    VoieDeCharge sansCarte(0, 22, false, nullptr, nullptr, &modele);
    VoieDeCharge horsListe(0, 19, false, ac.get(), nullptr, &modele);
    for (VoieDeCharge* v : {&sansConnecteur, &sansCarte, &horsListe})
        v->set_puissance(puissance.get());
    // The power manager copied the lane list when it was built: add the two lanes it must know.
    listeVoies.push_back(&sansConnecteur);
    listeVoies.push_back(&sansCarte);
    // This manager is built after the two push_back calls, so its copy of the list holds both
    // lanes. Lane 19 stays unknown to every manager.
    Puissance connaitTout(nullptr, nullptr, nullptr);
    sansConnecteur.set_puissance(&connaitTout);
    sansCarte.set_puissance(&connaitTout);

    // Lane 11 is faulted, and that status alone refuses its start.
    statut(11, STATUT_EN_DEFAUT);
    EXPECT_EQ(voieEF->executerCommande(COMMANDE_LANCEMENT, false), 2);
    EXPECT_EQ(voieDC->executerCommande(COMMANDE_LANCEMENT, false), 2);
    EXPECT_EQ(sansConnecteur.executerCommande(COMMANDE_LANCEMENT, false), 2);
    // Passing true as the second argument does not get past a missing connector.
    EXPECT_EQ(sansConnecteur.executerCommande(COMMANDE_LANCEMENT, true), 2);
    EXPECT_EQ(sansCarte.executerCommande(COMMANDE_LANCEMENT, false), 2);
    EXPECT_EQ(horsListe.executerCommande(COMMANDE_LANCEMENT, true), 2);
    EXPECT_TRUE(puissance->get_voiesEnCharge().empty());
    EXPECT_TRUE(connaitTout.get_voiesEnCharge().empty());

    const std::string s = sortie();
    EXPECT_NE(s.find("[demandeLancement] voie 21: charge DC non disponible - lancement refusé"),
              std::string::npos);
    EXPECT_NE(s.find("[ X ][ PUI.CE] [demandeLancement] voie 31 sans connecteur - lancement refusé"),
              std::string::npos);
    EXPECT_NE(s.find("[ X ][ PUI.CE] [demandeLancement] voie 22 sans carte - lancement refusé"),
              std::string::npos);
    EXPECT_NE(s.find("[demandeLancement] voie non trouvée 19"), std::string::npos);
    // The pops remove the two stack lanes from the fixture's list before they are destroyed at the
    // end of the test.
    listeVoies.pop_back();
    listeVoies.pop_back();
}

TEST_F(Voies, StopAndResetCommandsWriteTheBoardAndTheReason)
{
    // With no sequence thread, the stop still returns 0 and only logs that the arretCharge signal
    // was not emitted.
    EXPECT_EQ(voieMD3->executerCommande(COMMANDE_ARRET, false), 0);
    EXPECT_NE(sortie().find("[demandeArret] Pointeur nul sur thread de séquence de charge, signal "
                            "arretCharge non émit"),
              std::string::npos);

    // On the AC lane, stop-reset writes 1 to B register 1 of group 1 and leaves group 0 at 0. It
    // also asks for an AC command and sets the emergency stop as the reason, marked as set.
    EXPECT_EQ(voieMD3->executerCommande(COMMANDE_ARRET_RESET, false), 0);
    EXPECT_EQ(registreB(1, 1), 1);
    EXPECT_EQ(registreB(0, 1), 0);
    EXPECT_TRUE(voieMD3->get_commandeACDemandee());
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_EMERGENCY_STOP);
    EXPECT_TRUE(voieMD3->get_etatCommandePositionnee());

    // On the DC lane, the same command writes 4 to B register 0 of group 0 and asks for no AC
    // command.
    EXPECT_EQ(voieDC->executerCommande(COMMANDE_ARRET_RESET, false), 0);
    EXPECT_EQ(dc->B().lire(0, 0), 4);
    EXPECT_FALSE(voieDC->get_commandeACDemandee());

    // The value 3 is one that set_commande does not keep (see the next test). Even forced, it
    // returns 0 and writes nothing to the EF lane's register.
    EXPECT_EQ(voieEF->executerCommande(3, true), 0);
    EXPECT_EQ(registreB(0, 1), 0);
}

TEST_F(Voies, PendingCommandTakesOnlyKnownValues)
{
    // Values 0, 1, 2 and 4 are kept as they are, while 3, 5 and -1 read back as 0. Each case
    // resets the command first, so a rejected value can never show the value from the previous
    // case.
    const std::map<int, int> attendu = {{1, 1}, {2, 2}, {4, 4}, {0, 0}, {3, 0}, {5, 0}, {-1, 0}};
    for (const auto& [valeur, resultat] : attendu) {
        voieEF->set_commande(COMMANDE_AUCUNE);
        voieEF->set_commande(valeur);
        EXPECT_EQ(voieEF->get_commande(), resultat) << valeur;
    }
    // gestionCommandesADistance runs the pending stop-reset, which writes B(1,1) to 1 as in the
    // previous test, and then clears the command.
    voieMD3->set_commande(COMMANDE_ARRET_RESET);
    voieMD3->gestionCommandesADistance();
    EXPECT_EQ(voieMD3->get_commande(), COMMANDE_AUCUNE);
    EXPECT_EQ(registreB(1, 1), 1);
}

TEST_F(Voies, StopReasonIsSetOnceUntilReset)
{
    // Only the first call sets a reason, so the second returns false and REMOTE stays.
    // set_etatCommande overwrites the reason without that check. razEtatCommande returns to
    // RAISON_OTHER and unsets it.
    EXPECT_TRUE(voieEF->positionnerEtatCommandeSiAucune(RAISON_REMOTE));
    EXPECT_FALSE(voieEF->positionnerEtatCommandeSiAucune(RAISON_OTHER));
    EXPECT_EQ(voieEF->get_etatCommande(), RAISON_REMOTE);
    voieEF->set_etatCommande(RAISON_LOCAL);
    EXPECT_EQ(voieEF->get_etatCommande(), RAISON_LOCAL);
    voieEF->razEtatCommande();
    EXPECT_EQ(voieEF->get_etatCommande(), RAISON_OTHER);
    EXPECT_FALSE(voieEF->get_etatCommandePositionnee());

    // Each code from 0 to 9 maps to an OCPP stop reason text. Code 6 has no text of its own and
    // gives "Other", the same as code 4.
    const std::map<int, std::string> textes = {
        {0, "EmergencyStop"}, {1, "EVDisconnected"}, {2, "HardReset"}, {3, "Local"},
        {4, "Other"},         {5, "PowerLoss"},      {7, "Remote"},    {8, "SoftReset"},
        {6, "Other"}, {9, "UnlockCommand"}};
    for (const auto& [code, texteRaison] : textes)
        EXPECT_EQ(texteRaisonArret(code), texteRaison) << code;
}

TEST_F(Voies, SequenceFlagSettersReturnThePreviousValue)
{
    // Each setter returns the value held before the call. The second call returns true because the
    // first one set the flag, and sequenceCloturee starts out true.
    EXPECT_FALSE(voieEF->set_sequenceEnCours(true));
    EXPECT_TRUE(voieEF->set_sequenceEnCours(false));
    EXPECT_TRUE(voieEF->set_sequenceCloturee(false));
    EXPECT_FALSE(voieEF->set_chargeLancee(true));
    EXPECT_FALSE(voieEF->set_finSequenceEnCours(true));
    EXPECT_TRUE(voieEF->get_finSequenceEnCours());
}

// One sensor board: its Modbus address, whether it communicates, its detection bit and the seconds
// value written to its register 1.
struct Capteur {
    int adresseModbus;
    bool communique;
    bool detecte;
    int secondes;
};

// Builds one CEP board per sensor, writes its communication state and registers 0 and 1 of group
// 0, links it to the lane, then evaluates presence once. The boards go into the caller's vector,
// so they stay alive while the result is checked.
VoieDeCharge::Presence evaluer(VoieDeCharge& voie, const std::vector<Capteur>& capteurs,
                               std::vector<std::unique_ptr<EsclaveCEP>>& cartes)
{
    for (const Capteur& c : capteurs) {
        auto carte = std::make_unique<EsclaveCEP>("cep" + std::to_string(cartes.size()), 100, 0,
                                                  c.adresseModbus, "Borne", "1", nullptr, nullptr);
        carte->set_etatCommunication(c.communique ? 1 : 0);
        carte->C().ecrire(0, 0, c.detecte ? 1 : 0);
        carte->C().ecrire(0, 1, c.secondes);
        voie.lierCapteur(carte.get());
        cartes.push_back(std::move(carte));
    }
    voie.actualiserPresence();
    return voie.get_presence();
}

TEST_F(Voies, PresenceFromTheLinkedSensorBoards)
{
    struct Cas {
        std::vector<Capteur> capteurs;
        int mode, valeur, canal, source;
    };
    // With no sensor, the result is mode 1, value 0, channel 1 and source 1. A single
    // communicating, non-detecting sensor at address 5 gives mode 0, with its address as the
    // channel and source 0. Two silent sensors give the no-sensor result, even though one of them
    // detects. Three communicating sensors with no detection give mode 1 and value 12, the
    // smallest of 40, 12 and 77. Once sensor 13 detects, the result is mode 2 with its 77.
    const std::vector<Cas> cas = {
        {{}, 1, 0, 1, 1},
        {{{5, true, false, 9}}, 0, 0, 5, 0},
        {{{11, false, false, 9}, {12, false, true, 9}}, 0, 0, 1, 1},
        {{{11, true, false, 40}, {12, true, false, 12}, {13, true, false, 77}}, 1, 12, 1, 1},
        {{{11, true, false, 40}, {12, true, false, 12}, {13, true, true, 77}}, 2, 77, 1, 1},
    };
    for (size_t i = 0; i < cas.size(); ++i) {
        // Each case uses a new lane, so boards linked in earlier cases play no part.
        VoieDeCharge voie(0, 11, false, ac.get(), nullptr, &modele);
        std::vector<std::unique_ptr<EsclaveCEP>> cartes;
        const VoieDeCharge::Presence p = evaluer(voie, cas[i].capteurs, cartes);
        EXPECT_EQ(p.modeDetection, cas[i].mode) << i;
        EXPECT_EQ(p.valeurAgregee, cas[i].valeur) << i;
        EXPECT_EQ(p.canalCarteAC, cas[i].canal) << i;
        EXPECT_EQ(p.source, cas[i].source) << i;
    }
    EXPECT_NE(sortie().find("cep0 linked "), std::string::npos);
}

TEST_F(Voies, ChademoPlugLockOnlyOnTheDcBoard)
{
    // Locking the DC lane writes 1 to the DC board's B register 10 of group 0. A second lock logs
    // nothing.
    voieDC->verrouillerPrise();
    EXPECT_TRUE(voieDC->estPriseVerrouillee());
    EXPECT_EQ(dc->B().lire(0, 10), 1);
    reprendreCapture();
    voieDC->verrouillerPrise();
    EXPECT_EQ(compter(sortie(), "verrouillage de la prise"), 0);

    // The session of the connector is closed: the main loop's step releases the plug.
    reprendreCapture();
    // The release logs the OFF line exactly once and clears the lock.
    voieDC->libererPriseSiSessionFermee();
    EXPECT_FALSE(voieDC->estPriseVerrouillee());
    EXPECT_EQ(compter(sortie(), "verrouillage de la prise [ OFF ]"), 1);

    // A lane on group 1 of the DC board gets no lock write. The AC lane is never locked and its
    // B(0,3) stays 0.
    VoieDeCharge combo(1, 22, false, dc.get(), nullptr, &modele);
    combo.verrouillerPrise();
    EXPECT_EQ(dc->B().lire(1, 10), 0);
    voieEF->verrouillerPrise();
    EXPECT_FALSE(voieEF->estPriseVerrouillee());
    EXPECT_EQ(registreB(0, 3), 0);
}

TEST_F(Voies, ChargeRecordRules)
{
    InfosCharge& charge = *voieEF->get_infosCharge();
    // "NR" is stored as an empty parent id, and an empty id never matches estParentId.
    charge.set_parentId("NR");
    EXPECT_EQ(charge.get_parentId(), "");
    EXPECT_FALSE(charge.estParentId(""));
    charge.set_parentId("P1");
    EXPECT_TRUE(charge.estParentId("P1"));
    charge.set_idTag("ABC");
    EXPECT_TRUE(charge.estIdentifiant("ABC"));

    // 12.2 Wh gives a meter start of 13. Once the transaction has started, setting the energy to
    // 40 leaves the meter start at 13. 1234.5 shows as "1.23", which is divided by 1000 and cut to
    // two decimals. razEnergie zeroes both the energy and the meter start.
    charge.set_energie(12.2f);
    EXPECT_EQ(voieEF->get_infosTransaction()->get_meterStart(), 13);
    voieEF->get_infosTransaction()->set_started(true);
    charge.set_energie(40.0f);
    EXPECT_EQ(voieEF->get_infosTransaction()->get_meterStart(), 13);
    charge.set_energie(1234.5f);
    EXPECT_EQ(charge.get_energieTexte(), "1.23");
    charge.razEnergie();
    EXPECT_EQ(charge.get_energie(), 0.0f);
    EXPECT_EQ(voieEF->get_infosTransaction()->get_meterStart(), 0);
    EXPECT_EQ(charge.get_cheminSauvegarde(), racine.chemin() + "/home/root/charge_save_11.txt");

    const auto max = std::numeric_limits<int32_t>::max();
    // The conversion rounds up to whole Wh (12.2 gives 13, -0.5 gives 0) and clamps to the int32
    // range (3e9 gives max, -3e9 gives min). NaN gives 0.
    const std::vector<std::pair<double, int32_t>> entiers = {
        {0.0, 0}, {12.2, 13}, {13.0, 13}, {-0.5, 0}, {3e9, max}, {double(max), max},
        {std::nan(""), 0}, {-3e9, std::numeric_limits<int32_t>::min()}};
    for (const auto& [wh, attendu] : entiers)
        EXPECT_EQ(energieEnWhEntiers(wh), attendu) << wh;
}

TEST_F(Voies, TransactionRecordLogsOnlyChanges)
{
    InfosTransaction& t = *voieEF->get_infosTransaction();
    t.set_tag(voieEF->get_tag());
    reprendreCapture();
    // set_cmdStart(false) and the second demanderDemarrage log nothing because the value does not
    // change. demanderArret(57) logs both meterstop and cmdstop. Only the answer whose message id
    // matches "start-1" sets id 42. terminerTransaction returns 42, keeps it as the last id and
    // clears the current one. raz logs only the three fields that were not already zero.
    t.set_cmdStart(false);
    t.demanderDemarrage();
    t.demanderDemarrage();
    t.demanderArret(57);
    t.set_idMessageStart("start-1");
    EXPECT_FALSE(t.poserTransactionIdDuStart("start-0", 41));
    EXPECT_TRUE(t.poserTransactionIdDuStart("start-1", 42));
    EXPECT_EQ(t.terminerTransaction(), 42);
    EXPECT_EQ(t.get_dernierTransactionId(), 42);
    EXPECT_EQ(t.get_transactionId(), 0);
    // The answer of a StartTransaction the lane has ended leaves the next charge without an id.
    EXPECT_FALSE(t.poserTransactionIdDuStart("start-1", 42));
    EXPECT_EQ(t.get_transactionId(), 0);
    EXPECT_TRUE(t.get_cmdStop());
    t.raz();
    const std::string s = sansDates(sortie());
    EXPECT_EQ(s,
              "[   ][ V   11] i__transaction_cmdstart 1\n"
              "[   ][ V   11] i__transaction_meterstop 57\n"
              "[   ][ V   11] i__transaction_cmdstop 1\n"
              "[   ][ V   11] i__transaction_cmdstart 0\n"
              "[   ][ V   11] i__transaction_cmdstop 0\n"
              "[   ][ V   11] i__transaction_meterstop 0\n");
}

TEST_F(Voies, PowerUnitStateAndConstructorLine)
{
    // Building the manager clears the GPU's B register 18 from 5 to 0 and logs the constructor
    // line with the board's 64. Updating twice at the same value logs nothing the second time, so
    // each of the three distinct values 3, 1 and 7 logs its state text once.
    EsclaveGPU gpu("gpu0", 7, 64, 1, "Borne", "1", nullptr, nullptr);
    gpu.B().ecrire(0, 18, 5);
    reprendreCapture();
    Puissance p(nullptr, &gpu, nullptr);
    EXPECT_EQ(gpu.B().lire(0, 18), 0);
    gpu.C().ecrire(0, 58, 3);
    p.actualiserEtatGPU();
    gpu.C().ecrire(0, 58, 1);
    p.actualiserEtatGPU();
    p.actualiserEtatGPU();
    EXPECT_TRUE(p.gpuEnDefaut());
    EXPECT_TRUE(p.gpuEnDefautResetable());
    EXPECT_FALSE(p.gpuEnDefautPermanent());
    gpu.C().ecrire(0, 58, 7);
    p.actualiserEtatGPU();
    EXPECT_FALSE(p.gpuNeCommuniquePas());
    // The communication state is read at call time, with no new actualiserEtatGPU call, and the
    // fixture's manager sees it too.
    gpu.set_etatCommunication(0);
    EXPECT_TRUE(p.gpuNeCommuniquePas());
    EXPECT_TRUE(puissance->gpuNeCommuniquePas());
    const std::string s = sortie();
    EXPECT_NE(s.find("CONSTRUCTEUR ---> ( GPU / 64) "), std::string::npos);
    EXPECT_EQ(compter(s, "GPU: EN FONCTIONNEMENT"), 1);
    EXPECT_EQ(compter(s, "GPU: EN DEFAUT RESETABLE"), 1);
    EXPECT_EQ(compter(s, "GPU: ETAT INCONNU"), 1);
}

// A lane holds a charge from the power manager's mark of its launch, before its sequence's first
// step: a stop then gives its reason and leaves its command for that charge. A late mark of an
// earlier charge's end phase ends nothing; the mark of this charge's does, and a stop after it
// gives the charge no new reason and leaves nothing.
TEST_F(Voies, ALaneHoldsAChargeFromItsLaunchUntilItsEndPhase)
{
    // Before any launch, the lane holds no charge and refuses a deferred stop. The first launch
    // gets number premiere, and marking its end releases it. After the second launch, a repeated
    // mark for premiere is a late one and leaves the new charge held, so the stop is accepted with
    // command STOP and reason REMOTE.
    EXPECT_FALSE(voieMD3->get_chargeArretable());
    EXPECT_FALSE(voieMD3->get_chargeLanceeOuEnAttente());
    EXPECT_FALSE(voieMD3->demanderArretDiffere(RAISON_REMOTE));
    voieMD3->compterLancement();
    const unsigned premiere = voieMD3->get_numeroCharge();
    voieMD3->marquerFinDeCharge(premiere);
    voieMD3->compterLancement();
    voieMD3->marquerFinDeCharge(premiere);
    EXPECT_TRUE(voieMD3->get_chargeArretable());
    EXPECT_TRUE(voieMD3->get_chargeLanceeOuEnAttente());
    EXPECT_TRUE(voieMD3->demanderArretDiffere(RAISON_REMOTE));
    EXPECT_EQ(voieMD3->get_commande(), COMMANDE_ARRET);
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_REMOTE);

    voieMD3->set_commande(COMMANDE_AUCUNE);
    // Marking the current number ends the charge: after that, both requests return false, REMOTE
    // stays and the command stays none.
    voieMD3->marquerFinDeCharge(voieMD3->get_numeroCharge());
    EXPECT_FALSE(voieMD3->get_chargeArretable());
    EXPECT_FALSE(voieMD3->donnerRaisonArret(RAISON_LOCAL));
    EXPECT_FALSE(voieMD3->demanderArretDiffere(RAISON_UNLOCK_COMMAND));
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_REMOTE);
    EXPECT_EQ(voieMD3->get_commande(), COMMANDE_AUCUNE);
}

// A mode-3 start on the real thread: a second start is refused while it runs, forced or not;
// the stop command ends it, its entry is removed and the sequence and its thread are gone.
TEST_F(Voies, StartRunsOneSequencePerLaneUntilItsEnd)
{
    // Counts chargeStopee emissions; the single stop must emit exactly one.
    int stoppees = 0;
    QObject::connect(puissance.get(), &Puissance::chargeStopee, [&] { ++stoppees; });
    statut(12, STATUT_RESERVE);
    // The start of reserved lane 12 is accepted. It sets the selected time to 23:59:59, makes 12
    // the only lane in charge and writes 3 to B(1,1).
    EXPECT_EQ(voieMD3->executerCommande(COMMANDE_LANCEMENT, false), 0);
    EXPECT_EQ(voieMD3->get_tempsSelectionne(), QTime(23, 59, 59));
    ASSERT_EQ(puissance->get_voiesEnCharge(), std::vector<unsigned>{12});
    EXPECT_EQ(registreB(1, 1), 3);
    // The QPointer becomes null once the thread object is deleted, which lets the test wait at the
    // end for the thread to be gone.
    const QPointer<QThread> thread = puissance->get_threadCharge(12);
    ASSERT_FALSE(thread.isNull());
    ASSERT_TRUE(attendre([&] { return voieMD3->get_sequenceEnCours(); }));
    EXPECT_EQ(voieMD3->executerCommande(COMMANDE_LANCEMENT, false), 2);
    EXPECT_EQ(voieMD3->executerCommande(COMMANDE_LANCEMENT, true), 2);
    EXPECT_EQ(puissance->get_voiesEnCharge().size(), 1u);

    // A stop for another lane changes nothing.
    voieEF->executerCommande(COMMANDE_ARRET, false);
    // The lane's own stop empties the list, closes the sequence with reason LOCAL, sets cmdStop
    // and writes B(1,1) back to 1.
    voieMD3->executerCommande(COMMANDE_ARRET, false);
    ASSERT_TRUE(attendre([&] { return puissance->get_voiesEnCharge().empty(); }));
    ASSERT_TRUE(attendre([&] { return voieMD3->get_sequenceCloturee(); }));
    EXPECT_EQ(stoppees, 1);
    EXPECT_FALSE(voieMD3->get_sequenceEnCours());
    EXPECT_EQ(voieMD3->get_etatCommande(), RAISON_LOCAL);
    EXPECT_TRUE(voieMD3->get_infosTransaction()->get_cmdStop());
    EXPECT_EQ(registreB(1, 1), 1);
    ASSERT_TRUE(attendre([&] { return thread.isNull(); }));
    const std::string s = sortie();
    EXPECT_NE(s.find("[demandeLancement] séquence déjà en cours sur la voie 12 - lancement refusé"),
              std::string::npos);
    EXPECT_NE(s.find("Retrait des infos pour voie 12"), std::string::npos);
    // A single FIN line shows that exactly one sequence ran to its end.
    EXPECT_EQ(compter(s, "-------FIN\n"), 1);
}

}  // namespace
