// Connector groups, LED panels, side hatches and the product's model build. The panels and
// hatches send through a real board protocol on the simulated bus, so the tests read the exact
// frames; the hatch's remote-unlock delay runs on the hand-moved station clock.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/Elements/Indicators/LEDs/led_panel.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"
#include "bus_can_simule.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_can.h"
#include "modele_essai.h"

#include <gtest/gtest.h>

#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Trames = std::vector<std::string>;

namespace {

class Groupes : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        // The grid file is written before the model is built, so the build reads phase 2 for side
        // 1; side 2 is left out of the file and its connectors keep another phase, as the tree
        // test checks.
        racine.ecrire("/etc/quenvarutils/grid.conf", "phase_side_1=2\n");
        // The build's log is captured and thrown away so it stays out of the test output.
        CaptureStdout();
        modele.construireModele();
        GetCapturedStdout();
    }
    void TearDown() override
    {
        // Some tests point these globals at records on their own stack; clearing them here keeps
        // the next test from seeing pointers to objects that no longer exist.
        set_infosBorne(nullptr);
        set_collecteurStation(nullptr);
    }
    // The variant is passed through to GestionCAN and picks the board protocol the manager speaks.
    void demarrerCan(int variante = 0)
    {
        CaptureStdout();
        can = std::make_unique<GestionCAN>("can0", variante);
        can->demarrer();
        GetCapturedStdout();
        // Whatever the start-up put on the bus is read here and dropped, so the first trames()
        // call in a test returns only frames sent by the code under test.
        tramesRecues(*pair);
    }
    // The LED and hatch frames the bus saw (the once-a-second frames left out).
    Trames trames()
    {
        // The manager runs two passes before the bus is read, so frames queued by the calls under
        // test have gone out on the simulated bus.
        can->passe();
        can->passe();
        Trames vues;
        // rfind with position 0 matches only at the start of the string, so this keeps frames
        // whose identifier begins with one of the two prefixes.
        for (const std::string& t : tramesRecues(*pair))
            if (t.rfind("004003C8", 0) == 0 || t.rfind("004004C8", 0) == 0)
                vues.push_back(t);
        return vues;
    }
    // The result of get_connecteur is dereferenced unchecked, so id must be a connector the model
    // built (11, 12, 21, 22, 31 or 32 in these tests).
    Connecteur& con(unsigned id) { return *modele.get_connecteur(id); }
    void statut(unsigned id, int s) { con(id).get_etat()->changerStatut(s); }
    // Runs one update of the LED group and returns what it logged, so tests can check the colour
    // without the log in their output.
    std::string pas(ConnectorACBoardLEDGroup& g)
    {
        CaptureStdout();
        g.actualiser();
        return GetCapturedStdout();
    }

    // Members are built in declaration order, so the simulated bus and the station root exist
    // before pair's initializer opens can0.
    BusCanSimule bus;  // CAN_SIM_DIR and the manual station clock
    RacineStation racine;
    Model modele;
    // A second endpoint on the same simulated interface, used only to read back what GestionCAN
    // sends.
    std::unique_ptr<plateforme::can::CanEndpoint> pair = plateforme::can::open("can0");
    std::unique_ptr<GestionCAN> can;
};

}  // namespace

TEST_F(Groupes, ProductTreeDumpMatchesTheGoldenText)
{
    CaptureStdout();
    modele.afficherModele();
    // sansDates strips the date text from the dump so it can be compared with the stored golden
    // file.
    EXPECT_EQ(sansDates(GetCapturedStdout()), lireFichierTexte(GOLDEN_DIR "/modele_produit.txt"));
    ASSERT_EQ(modele.get_groupesAffichage().size(), 2u);
    EXPECT_EQ(modele.get_groupeAffichage(1)->get_icone(), "\xEF\x81\x93");
    EXPECT_EQ(modele.get_groupeAffichage(2)->get_icone(), "\xEF\x81\x94");
    // Display groups are looked up by id starting at 1, and an id with no group gives nullptr
    // rather than failing.
    EXPECT_EQ(modele.get_groupeAffichage(3), nullptr);
    for (ConnectorACBoardLEDGroup* g : modele.get_groupesLED())
        EXPECT_TRUE(g->estPiloteePar("ac0"));
    // Index 1 of the hatch groups is the group for side 2.
    EXPECT_TRUE(modele.get_groupesTrappe()[1]->estCote(2));
    EXPECT_EQ(con(12).get_infosEcran().get_icone(2), ICONE_AC_TYPE3);
    EXPECT_EQ(con(22).get_carteLiee().get_datagroup(), 1u);
    EXPECT_EQ(con(32).get_carteLiee().get_uuid(), "dc0");
    // Connector 31 is built with no screen entry, no LED group, no display group and no hatch
    // group.
    EXPECT_FALSE(con(31).get_infosEcran().estAffiche());
    EXPECT_EQ(con(31).get_groupeLED(), nullptr);
    EXPECT_EQ(con(31).get_groupeAffichage(), nullptr);
    EXPECT_FALSE(con(31).aGroupeTrappe());
    // Status group 1 holds connector 21 and status group 2 holds connector 32.
    EXPECT_EQ(con(21).get_groupeStatut(), modele.get_groupesStatut()[1]);
    EXPECT_EQ(con(32).get_groupeStatut(), modele.get_groupesStatut()[2]);
    // Side 1's phase was found, side 2's was not.
    EXPECT_EQ(con(11).get_session()->get_phaseReseau(), 2);
    EXPECT_EQ(con(12).get_session()->get_phaseReseau(), 2);
    EXPECT_EQ(con(22).get_session()->get_phaseReseau(), 3);
}

// A plain TEST with no fixture, so it builds its own model and clears the infos pointer itself,
// since there is no TearDown to do it.
TEST(ModeleProduit, CablesAttachedPerSide)
{
    assurerAppliQt();
    RacineStation racine;
    ChargePointInfos infos;
    // Side 1 is set to detached cables and side 2 to attached ones before the build, which reads
    // these values.
    infos.set_SetChargepoint1CablesAsAttached(false, false);
    infos.set_SetChargepoint2CablesAsAttached(true, false);
    set_infosBorne(&infos);
    Model modele;
    CaptureStdout();
    modele.construireModele();
    const std::string sortie = GetCapturedStdout();
    // The pointer is cleared right after the build because infos lives on this test's stack.
    set_infosBorne(nullptr);
    for (unsigned id : {11u, 12u, 31u, 32u})
        EXPECT_FALSE(modele.get_connecteur(id)->get_cables().get_cableVehicule().estAttache()) << id;
    for (unsigned id : {21u, 22u})
        EXPECT_TRUE(modele.get_connecteur(id)->get_cables().get_cableVehicule().estAttache()) << id;
    // Two connectors (21 and 22) are hidden, and four connectors log that they are not attached,
    // matching the four ids in the first loop.
    EXPECT_EQ(compter(sortie, "is now hiden on screen"), 2);
    EXPECT_EQ(compter(sortie, "is not attached to the charger"), 4);
}

TEST(DescriptionGroupe, CodeIdAndConnectors)
{
    ConnectorGroup vide(3);
    EXPECT_EQ(vide.decrire(), "[CG   3](  )");
    ConnectorStatusGroup statut(1);
    // Null connectors are accepted; they still change the description and come back as nullptr
    // from index 0, just as an index past the end (3) does.
    statut.ajouterConnecteur(nullptr);
    statut.ajouterConnecteur(nullptr);
    EXPECT_EQ(statut.decrire(), "[STG  1](   )");
    EXPECT_EQ(statut.get_connecteur(0), nullptr);
    EXPECT_EQ(statut.get_connecteur(3), nullptr);
}

TEST_F(Groupes, StatusGroupsOccupiedByAPlugOrADcSessionElsewhere)
{
    ConnectorStatusGroup* cote1 = modele.get_groupesStatut()[0];
    ConnectorStatusGroup* dc = modele.get_groupesStatut()[2];
    EXPECT_FALSE(cote1->actualiser());
    CaptureStdout();
    con(12).get_cables().get_cableSimule().set_branche(true);
    GetCapturedStdout();
    // Plugging the simulated cable on connector 12 alone is enough to mark side 1's status group
    // occupied.
    EXPECT_TRUE(cote1->actualiser());

    ChargePointInfos infos;
    CollecteurStation collecteur;
    set_infosBorne(&infos);
    set_collecteurStation(&collecteur);
    collecteur.set_sessionDC(true);
    // With a DC session running elsewhere, the DC group reports itself occupied only once delayed
    // charges are turned off, and stops as soon as the session ends.
    EXPECT_FALSE(dc->actualiser());  // delayed charges enabled (the record's default)
    infos.set_delayed_charges_enable(false, false);
    EXPECT_TRUE(dc->actualiser());
    collecteur.set_sessionDC(false);
    EXPECT_FALSE(dc->actualiser());
}

TEST_F(Groupes, OutOfServiceOnlyWhenEveryConnectorIs)
{
    ConnectorGroup* g = modele.get_groupesStatut()[0];
    // A group with no connectors is not out of service.
    EXPECT_FALSE(ConnectorGroup(9).estHorsService());
    statut(11, STATUT_EN_DEFAUT);
    // One faulty connector is not enough; the group is out of service only once 12 is also
    // unavailable, so a fault and unavailability both count.
    EXPECT_FALSE(g->estHorsService());
    statut(12, STATUT_INDISPONIBLE);
    EXPECT_TRUE(g->estHorsService());
    EXPECT_FALSE(g->aReservation());
    con(12).get_reservationUnite()->reserver(std::make_unique<Reservation>("1", "T", "", 600, 12));
    // A reservation held by a single member connector makes the whole group report one.
    EXPECT_TRUE(g->aReservation());
}

TEST_F(Groupes, DisplayGroupCountsPluggedVehicles)
{
    ConnectorDisplayGroup* g = modele.get_groupeAffichage(1);
    // Display group 1 holds connectors 11 and 12, as its description below shows.
    EXPECT_EQ(g->nombreMD3Utilises(), 0u);
    EXPECT_EQ(g->get_dernierConnecteurCompte(), 0u);
    // The mode-3 plug state read from the board: a vehicle connected.
    EsclaveAC ac("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    ac.C().ecrire(0, 17, 2);
    CaptureStdout();
    con(12).actualiserDepuisCarte(ac, 0);
    // Connector 11 is set unable to detect a plug; the count stays at 1 and 12 remains the last
    // connector counted.
    con(11).get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    GetCapturedStdout();
    EXPECT_EQ(g->nombreMD3Utilises(), 1u);
    EXPECT_EQ(g->get_dernierConnecteurCompte(), 12u);
    // The screens' thread and the context thread count at the same time (a race the thread
    // checker sees).
    std::thread ecran([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(g->nombreMD3Utilises(), 1u);
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(g->get_dernierConnecteurCompte(), 12u);
    ecran.join();
    // Activating the group sets the blocked flag on both member connectors, and deactivating
    // clears it on both.
    g->activerConnecteurs();
    EXPECT_TRUE(con(11).get_bloque() && con(12).get_bloque());
    g->desactiverConnecteurs();
    EXPECT_FALSE(con(11).get_bloque() || con(12).get_bloque());
    // No connector has a session, so nullptr comes back.
    EXPECT_EQ(g->get_premierConnecteurAvecSession(), nullptr);

    CaptureStdout();
    g->set_icone("X");
    const std::string sortie = GetCapturedStdout();
    // Setting the icon logs exactly one line naming the group and its connectors, and leaves the
    // text empty.
    EXPECT_EQ(compter(sortie, "[ DSPGRP] [DISP. GROUP  1]( con[11] con[12] ) icon set to ( X ) \n"), 1)
        << sortie;
    EXPECT_EQ(g->get_texte(), "");
}

namespace {

// One row per colour rule: the statuses of connectors 11 and 12, whether 12 is reserved, whether
// 12 is both charging and in its end sequence, and the colour the panel should end with.
struct CasCouleur {
    const char* nom;
    int statut11, statut12;
    // fin12 drives both set_enCharge and set_finSequenceEnCours.
    bool reserve12, fin12;
    int attendue;
};

// The Groupes fixture combined with a parameter, so each row runs on a freshly built model.
class CouleurEtendue : public Groupes, public testing::WithParamInterface<CasCouleur> {};

}  // namespace

TEST_P(CouleurEtendue, ProductRule)
{
    const CasCouleur& cas = GetParam();
    ConnectorACBoardLEDGroup* g = modele.get_groupesLED()[0];
    g->lier(new LEDPanel());
    statut(11, cas.statut11);
    statut(12, cas.statut12);
    if (cas.reserve12)
        con(12).get_reservationUnite()->reserver(std::make_unique<Reservation>("1", "T", "", 600, 12));
    con(12).set_enCharge(cas.fin12);
    con(12).set_finSequenceEnCours(cas.fin12);
    // No row expects white, so presetting the panel to white makes any row fail if the update
    // leaves the colour untouched.
    g->get_panneau()->set_couleur(LED_WHITE);
    pas(*g);
    EXPECT_EQ(g->get_panneau()->get_couleur(), cas.attendue);
}

// Each case is named from its nom field. The rows show that one unavailable connector gives no
// colour while both give red, and that a fault outranks a reservation.
INSTANTIATE_TEST_SUITE_P(
    Regles, CouleurEtendue,
    testing::Values(CasCouleur{"OneUnavailable", STATUT_INDISPONIBLE, STATUT_DISPONIBLE, false, false, LED_NONE},
                    CasCouleur{"BothUnavailable", STATUT_INDISPONIBLE, STATUT_INDISPONIBLE, false, false, LED_RED},
                    CasCouleur{"Reserved", STATUT_DISPONIBLE, STATUT_DISPONIBLE, true, false, LED_BLUE},
                    CasCouleur{"Ending", STATUT_DISPONIBLE, STATUT_FIN_DE_CHARGE, false, true, LED_BLUE},
                    CasCouleur{"FaultBeatsReservation", STATUT_EN_DEFAUT, STATUT_DISPONIBLE, true, false, LED_NONE},
                    CasCouleur{"FaultAndUnavailable", STATUT_EN_DEFAUT, STATUT_INDISPONIBLE, false, false, LED_NONE}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Groupes, StatusLedGroupTakesTheStrongestColour)
{
    // A status LED group built by hand from connectors 11 and 12, rather than one from the model's
    // list.
    ConnectorACBoardLEDGroup* g = modele.creerGroupeLEDStatut();
    g->ajouterConnecteur(&con(11));
    g->ajouterConnecteur(&con(12));
    g->lier(new LEDPanel());
    con(11).set_couleurLED(LED_GREEN);
    con(12).set_couleurLED(LED_BLUE);
    pas(*g);
    // Blue on one connector wins over green on the other.
    EXPECT_EQ(g->get_panneau()->get_couleur(), LED_BLUE);
    statut(11, STATUT_EN_DEFAUT);
    statut(12, STATUT_INDISPONIBLE);
    pas(*g);
    EXPECT_EQ(g->get_panneau()->get_couleur(), LED_RED);
    // The panel is enabled again by every update.
    g->get_panneau()->desactiver();
    pas(*g);
    EXPECT_TRUE(g->get_panneau()->estActive());
}

TEST_F(Groupes, LedFramesPerVariant)
{
    demarrerCan();
    LEDCANPanel v0(can.get(), 200, 1, 0);
    LEDCANPanel v1(can.get(), 200, 1, 1);
    LEDCANPanel v3(can.get(), 200, 1, 3);
    CaptureStdout();
    v0.set_couleur(LED_BLUE);
    v0.set_couleur(LED_BLUE);
    // Setting the same colour twice on one panel gives a single frame.
    EXPECT_EQ(trames(), Trames{"004003C8#0A02000000000001"});
    v1.set_couleur(LED_BLUE);
    v3.set_couleur(LED_BLUE);
    // The two panels on variants 1 and 3 together put a single frame on the bus, under the other
    // identifier prefix.
    EXPECT_EQ(trames(), Trames{"004004C8#0001010000000000"});
    LEDCANPanel cote0(can.get(), 200, 0, 0);
    cote0.set_couleur(LED_GREEN);
    cote0.set_couleur(LED_RED);
    cote0.desactiver();
    cote0.activer();
    // Colour 9 is logged as UNDEFINED; the five calls on cote0 yield four frames in total.
    cote0.set_couleur(9);
    EXPECT_EQ(trames(), (Trames{"004003C8#0A01000000000000", "004003C8#0A03000000000000",
                                "004003C8#0A00000000000000", "004003C8#0A03000000000000"}));
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ LEDPNL] ( id: 0xc8 | side: 0 ) color: RED\n"), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("( id: 0xc8 | side: 0 ) enable: disabled\n"), std::string::npos);
    EXPECT_NE(sortie.find("color: UNDEFINED\n"), std::string::npos);
}

TEST_F(Groupes, PanelAndHatchSayTheirStateAgainWhenTheLinkBecomesReady)
{
    // The manager is created but not started, so the link is not ready when the panel and the
    // hatch are commanded.
    can = std::make_unique<GestionCAN>("can0", 0);
    LEDCANPanel panneau(can.get(), 200, 0, 0);
    SideCANHatch trappe(can.get(), 200, 1, 0);
    CaptureStdout();
    panneau.set_couleur(LED_RED);   // dropped: the link is not ready
    trappe.commander(TRAPPE_OUVRIR, false);
    can->demarrer();
    GetCapturedStdout();
    // Once started, the link gets one state frame from each device: the panel's red and the
    // hatch's open command.
    EXPECT_EQ(trames(), (Trames{"004003C8#0A03000000000000", "004003C8#0401000000000001"}));
}

TEST_F(Groupes, HatchOpensWhileAConnectorAsksAndClosesAfter)
{
    demarrerCan();
    ConnectorSideHatchGroup* g = modele.get_groupesTrappe()[0];
    CaptureStdout();
    // The group has no hatch linked yet, so the update sends nothing.
    g->actualiser();  // no hatch yet: nothing
    g->lier(new SideCANHatch(can.get(), 200, 0, 0));
    con(12).set_bloque(true);
    g->actualiser();
    g->actualiser();
    // Two updates while 12 stays blocked give only one open frame.
    EXPECT_EQ(trames(), Trames{"004003C8#0401000000000000"});
    con(12).set_bloque(false);
    g->actualiser();
    EXPECT_EQ(trames(), Trames{"004003C8#0400000000000000"});
    // The hatch is already closed, yet the forced command still sends a close frame; it is not
    // logged as a command, so CLOSE is counted once.
    g->get_trappe()->commander(TRAPPE_FERMER, true);  // forced: a frame, no command line
    EXPECT_EQ(trames(), Trames{"004003C8#0400000000000000"});
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[SDHATCH] ( id: 0xc8 | side: 0 ) side hatch command: OPEN\n"), 1)
        << sortie;
    EXPECT_EQ(compter(sortie, "side hatch command: CLOSE\n"), 1);
    EXPECT_EQ(compter(sortie, "[ SDHGRP] [HATCH  1]( con[11] con[12] ) now linked with ( id: 0xc8 | side: 0 )"), 1);
    EXPECT_FALSE(con(11).trappeOuverte());
    CaptureStdout();
    // set_etat(false) is logged as OPENED and makes connector 11 report its hatch open, while 31,
    // which has no hatch group, does not.
    static_cast<SideCANHatch*>(g->get_trappe())->set_etat(false);
    EXPECT_NE(GetCapturedStdout().find("side hatch state: OPENED"), std::string::npos);
    EXPECT_TRUE(con(11).trappeOuverte());
    EXPECT_FALSE(con(31).trappeOuverte());
}

TEST_F(Groupes, RemoteUnlockHoldsTheHatchOpenForTheConfiguredSeconds)
{
    demarrerCan();
    ChargePointInfos infos;
    // The remote unlock keeps the hatch open for 3 seconds.
    infos.set_UnlockConnectorCommandDuration(3, false);
    set_infosBorne(&infos);
    ConnectorSideHatchGroup* g = modele.get_groupesTrappe()[1];
    g->lier(new SideCANHatch(can.get(), 200, 1, 0));
    CaptureStdout();
    con(22).set_demandeOuverture(true);
    g->actualiser();
    const Trames ouverture = trames();
    g->actualiser();  // same second: not counted
    // This advanced second is counted, then wiped by the restart two lines down.
    bus.horloge.advance(std::chrono::seconds(1));
    g->actualiser();
    // A second request restarts the count and is not listed twice.
    con(22).set_demandeOuverture(true);
    g->actualiser();
    // After the restart, each of these three one-second advances is counted, and no frame goes out
    // while the hatch is held open.
    for (int s = 0; s < 3; ++s) {
        bus.horloge.advance(std::chrono::seconds(1));
        g->actualiser();
    }
    const Trames pendant = trames();
    g->actualiser();  // three seconds counted: the delay ends and the hatch closes
    const Trames fermeture = trames();
    const std::string sortie = GetCapturedStdout();
    // The request flag is cleared once the delay ends.
    EXPECT_FALSE(con(22).get_demandeOuverture());
    EXPECT_EQ(ouverture, Trames{"004003C8#0401000000000001"});
    EXPECT_TRUE(pendant.empty());
    EXPECT_EQ(fermeture, Trames{"004003C8#0400000000000001"});
    // Each request is logged, two in all, and each restarts the timeout.
    EXPECT_EQ(compter(sortie, "new remote open command detected (connector 22)"), 2) << sortie;
    EXPECT_EQ(compter(sortie, " timeout restarted \n"), 2);
    EXPECT_EQ(compter(sortie, "[ SDHGRP] [HATCH  2]( con[21] con[22] ) timeout reached \n"), 1);
}

TEST_F(Groupes, OtherVariantsCommandTheHatchWithoutAFrame)
{
    demarrerCan();
    // A hatch on variant 1 logs its commands but sends no frame.
    SideCANHatch trappe(can.get(), 200, 0, 1);
    CaptureStdout();
    trappe.commander(TRAPPE_OUVRIR, false);
    // Command 5 is logged as UNDEFINED.
    trappe.commander(5, false);
    const std::string sortie = GetCapturedStdout();
    EXPECT_TRUE(trames().empty());
    EXPECT_NE(sortie.find("side hatch command: OPEN"), std::string::npos);
    EXPECT_NE(sortie.find("side hatch command: UNDEFINED"), std::string::npos);
}
