// The screens' flows end to end: the station controller composed as at start-up with its main
// loop, the board simulator on the simulated CAN bus, the identification worker on a real
// users.xml, and the screens' bridge whose panel signals are checked in order. The user's touches
// reach the screen state machine by name, as the bridge calls it.

#include "Configuration/chargepointinfos.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "ihm/config_ihm.h"
#include "ihm/meg.h"
#include "modele_essai.h"
#include "Cartes/screen_buffer.h"
#include "ecrans_station.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <fstream>
#include <iostream>

namespace {

TEST_F(EcransStation, AnAdministratorBadgeLeadsFromStandbyToTheParkingTime)
{
    // The recording is written under the station's root so that the frames sent while the badge is
    // awaited can be searched once recording stops.
    const std::string enregistrement = station.racine.chemin("/trames.txt");
    station.commander(("record " + enregistrement).c_str());
    choisirPrise(12);
    presenterBadge(ADMIN);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__BADGE__ACCEPTE"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"));
    // recus_ gives every panel signal received, in order, so this list also checks that no other
    // panel was shown between standby and the parking time.
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                  "sigAFF_PANNEAU__BADGE__ACQUISITION",
                                  "sigAFF_PANNEAU__BADGE__VALIDATION",
                                  "sigAFF_PANNEAU__BADGE__ACCEPTE",
                                  "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"}));
    EXPECT_EQ(meg()->get_session_ID(), ADMIN);
    EXPECT_EQ(meg()->get_session_VoieSelectionnee(), 12);
    // The reader was started and commanded on while the badge was awaited, then off.
    const QByteArray lecteur = station.simulateur.sortie();
    // indexOf returns -1 when a line is missing, so the two EXPECT_GT checks below also fail when
    // "on" or "off" never appears or comes out of order.
    const qsizetype debut = lecteur.indexOf("reader: start reading");
    EXPECT_GE(debut, 0);
    EXPECT_GT(lecteur.indexOf("reader: on"), debut);
    EXPECT_GT(lecteur.indexOf("reader: off"), lecteur.indexOf("reader: on"));
    station.commander("record off");
    std::ifstream f(enregistrement);
    // The whole recording is read into one string with stream iterators; it is printed if the
    // first frame check fails.
    const std::string trames((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Both frames must appear somewhere in the recording; their order is not checked.
    EXPECT_NE(trames.find("4010C8#0166"), std::string::npos) << trames;
    EXPECT_NE(trames.find("4010C8#0100"), std::string::npos);

    // The user picks a time on the panel: the plug-in wait comes next.
    ASSERT_TRUE(etat(TEST_TEMPS_SELECTIONNE));
    // Invoked by name with a direct connection, as the bridge does: the slot runs on this thread
    // before invokeMethod returns, and invokeMethod returns false if no slot has that name and
    // argument type.
    EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_TempsSelectionne",
                                          Qt::DirectConnection, Q_ARG(QString, "30 min")));
    EXPECT_TRUE(etat(TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR));
}

TEST_F(EcransStation, AnUnknownBadgeIsRefused)
{
    choisirPrise(21);
    presenterBadge("0BADBAD0");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__BADGE__REFUS"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
    // A refusal passes through the blank panel before standby, as the accepted path in the first
    // test does not.
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                  "sigAFF_PANNEAU__BADGE__ACQUISITION",
                                  "sigAFF_PANNEAU__BADGE__VALIDATION",
                                  "sigAFF_PANNEAU__BADGE__REFUS", "sigAFF_PANNEAU__VIERGE",
                                  "sigAFF_PANNEAU__VEILLE"}));
    // The refused badge leaves no identifier in the session.
    EXPECT_EQ(meg()->get_session_ID(), "");
}

TEST_F(EcransStation, AConnectorReservedForAnotherUserIsRefused)
{
    // The reservation names connector 12 and a user other than the administrator; reserver must
    // answer 1 for the test to go on.
    ASSERT_EQ(contexte().get_modele()->reserver(
                  std::make_unique<Reservation>("7", "SOMEONE", "", 3600, 12)),
              1);
    choisirPrise(12);
    presenterBadge(ADMIN);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE"));
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                  "sigAFF_PANNEAU__BADGE__ACQUISITION",
                                  "sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE"}));
    // The refusal is also traced on the console with the connector's number.
    EXPECT_NE(station.console().find("[ X ][    MEG] Connector (12) -> refused"),
              std::string::npos);
}

TEST_F(EcransStation, EmergencyStopAndDoorHoldTheirPanels)
{
    station.commander("estop on");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU_ARU_RESETABLE"));
    station.commander("estop off");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU_ARU_RESETABLE_SORTIE"));
    // The exit panel waits for the user's confirmation.
    station.tourner([] { return false; }, 1s);
    EXPECT_EQ(meg()->get_etat(), TEST_ARU_RESETABLE_SORTIE_OK);
    // toucher reaches the machine by the slot's name, as a touch on the panel would.
    toucher("set_session_BoutonVALIDER_ARUresetable_sortie");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));

    station.commander("door on");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU_ARU_NON_RESETABLE"));
    station.commander("door off");
    // With the door closed the machine comes back to standby without any confirmation, unlike the
    // resettable emergency stop above.
    ASSERT_TRUE(etat(AFF_PANNEAU__VEILLE__B));
    // Both emergencies end with the blank panel and then standby.
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU_ARU_RESETABLE",
                                  "sigAFF_PANNEAU_ARU_RESETABLE_SORTIE", "sigAFF_PANNEAU__VIERGE",
                                  "sigAFF_PANNEAU__VEILLE", "sigAFF_PANNEAU_ARU_NON_RESETABLE",
                                  "sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE"}));
}

TEST_F(EcransStation, ARemoteStartIsConfirmedOnItsConnector)
{
    // As the central system's RemoteStartTransaction leaves it on the charge point.
    PDC_Infos_OCPP* pdc = contexte().get_modele()->get_PDC(10)->get_infosOCPP();
    pdc->set_demarrage_distant_id("REMOTE1");
    pdc->set_demarrage_distant_connecteur(11);
    // The flag is set last, after the identifier and connector it carries.
    pdc->set_demarrage_distant(true);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION"));
    // The controller clears the request flag once it has passed it to the screens.
    EXPECT_FALSE(pdc->get_demarrage_distant());
    EXPECT_TRUE(etat(TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION));
    // Button 2 confirms the remote start; the parking-time panel follows.
    EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_BoutonGENERIQUE_appuye",
                                          Qt::DirectConnection, Q_ARG(int, 2), Q_ARG(bool, true)));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"));
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION",
                                  "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"}));
    EXPECT_EQ(meg()->get_session_ID(), "REMOTE1");
    // The session takes the connector named by the request, not one chosen on the panel.
    EXPECT_EQ(meg()->get_session_VoieSelectionnee(), 11);
    // With AuthorizeRemoteTxRequests off the identifier is not sent for validation, as the console
    // line records.
    EXPECT_NE(station.console().find("AuthorizeRemoteTxRequests disabled -> authentication skipped"),
              std::string::npos);
}

// The start command through the screen exchange: carried out once, with the session's time,
// power and parent id, and answered.
TEST_F(EcransStation, AStartFromTheScreenRunsOnceOnItsLane)
{
    ScreenBuffer* tampon = contexte().get_screenBuffer();
    meg()->set_session_ID("A");
    meg()->set_session_VoieSelectionnee(11);
    meg()->set_session_TempsSelectionne("45 min");
    // The identifier in the buffer, then what its validation gave it.
    ASSERT_TRUE(station.tourner([&] { return tampon->get_session_ID() == "A"; }, 2s));
    tampon->set_session_ID_puissanceMax(22000);
    tampon->set_session_parentId("NR");
    meg()->set_commandeCharge_start(true);
    // Waits up to 5 s for any answer; MEG_RESULTAT_AUCUN means the command has not been handled
    // yet.
    ASSERT_TRUE(station.tourner(
        [&] { return meg()->get_commande_start_traitee() != MEG_RESULTAT_AUCUN; }, 5s));
    EXPECT_EQ(meg()->get_commande_start_traitee(), MEG_RESULTAT_ACCEPTE);
    VoieDeCharge* voie = station.voie(11);
    // The selected text "45 min" becomes the lane's QTime of 0 h 45.
    EXPECT_EQ(voie->get_tempsSelectionne(), QTime(0, 45));
    // The maximum power written into the buffer reaches the connector as its wished maximum power.
    EXPECT_EQ(station.connecteur(11)->get_infosPuissance().get_puissanceMaxSouhaitee(), 22000u);
    EXPECT_EQ(voie->get_infosCharge()->get_idTag(), "A");
    // Though "NR" was written into the buffer as the parent id, the lane's parent id is expected
    // empty.
    EXPECT_EQ(voie->get_infosCharge()->get_parentId(), "");
    // Another 500 ms of the loop, so that a repeated start would have time to show on the console.
    station.tourner([] { return false; }, 500ms);
    // The buffer's handled flag is back to 0 once the command was answered.
    EXPECT_EQ(tampon->get_commande_start_traitee(), 0);
    const std::string console = station.console();
    std::size_t lancements = 0;
    // Each search starts one past the previous match, so every occurrence is counted once; exactly
    // one launch is expected.
    for (std::size_t p = console.find("---- > Charge sur voie 11 -> lancement");
         p != std::string::npos; p = console.find("---- > Charge sur voie 11 -> lancement", p + 1))
        ++lancements;
    EXPECT_EQ(lancements, 1u);
}

}  // namespace
