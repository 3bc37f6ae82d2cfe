// The screens' bridge against a real screen state machine and the product's station model: what
// the screens read, what their touches change, and the settings, languages and prices they show.

#include "Bancaire/paiement_config.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Sessions/session.h"
#include "ihm/interactions_qml_cpp.h"
#include "ihm/traducteur.h"
#include "langues_essai.h"
#include "meg_essai.h"
#include "Cartes/watchdog.h"

#include <QDateTime>
#include <QLocale>

#include <climits>
#include <filesystem>
#include <functional>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class PontEcrans : public MegEssai {
protected:
    // The base set-up runs first so the machine exists before the bridge is pointed at it in the
    // last step.
    void SetUp() override
    {
        MegEssai::SetUp();
        // French until a language is chosen, as at start-up.
        QLocale::setDefault(QLocale(QLocale::French));
        // The bridge keeps the machine's address, so its getters read, and its touches write, the
        // same session state that the tests inspect through meg().
        pont.set_meg(&meg());
    }
    // The default QLocale is process-wide, and one test switches it to English. Resetting it keeps
    // later tests' dates and locale amounts in French.
    void TearDown() override
    {
        QLocale::setDefault(QLocale(QLocale::French));
        MegEssai::TearDown();
    }
    // The station clock at that local time of an ordinary day.
    void regler(int h, int m, int s)
    {
        // The local time is turned into epoch seconds through QDateTime, so getTime, which shows
        // local time, reads back exactly h and m. The fixed day is a Thursday, which getDate
        // shows.
        horloge.setWall(std::chrono::system_clock::from_time_t(
            QDateTime(QDate(2026, 3, 12), QTime(h, m, s)).toSecsSinceEpoch()));
    }

    // Built with no watchdog. The watchdog test builds its own bridge around a real one.
    InteractionsQMLCPP pont{nullptr};
};

// A bridge that never gets set_meg must answer fixed initial values and leave the fixture's
// machine untouched.
TEST_F(PontEcrans, BeforeTheMachineIsGivenGettersAnswerTheirInitialValueAndTouchesDoNothing)
{
    InteractionsQMLCPP seul(nullptr);
    // The messages file exists, so an empty getMessageID here comes from the missing machine, not
    // from a missing file.
    racine.ecrire("/home/root/messages.txt", "M1\nM2\n");
    seul.set_session_BoutonRETOUR_appuye();
    seul.set_session_BoutonGENERIQUE_appuye(1);
    seul.setSelectedConnectorIID(11);
    EXPECT_FALSE(meg().bouton_RETOUR());
    EXPECT_FALSE(meg().bouton_GENERIQUE(1));
    // The connector chosen on the lone bridge never reaches the fixture's machine, which still
    // reads 0.
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 0);
    EXPECT_EQ(seul.get_session_id(), "");
    EXPECT_EQ(seul.get_countdown(), "0");
    EXPECT_EQ(seul.getMessageID(), "");
    // With no machine, the selected time falls back to the same fifteen-minute countdown that
    // unknown choices get.
    EXPECT_EQ(seul.get_session_TempsSelectionne(), "15:00");
    EXPECT_EQ(seul.getSelectedConnectorIIDAsQString(), "0");
    EXPECT_EQ(seul.getSelectedDisplayGroup(), 0u);
    EXPECT_FALSE(seul.sessionIDComesFromRemoteRequest());
    EXPECT_EQ(seul.get_chargeDifferee_positionSelectionnee(), "0");
}

// The separator blinks on the station clock; the date follows the default locale.
TEST_F(PontEcrans, ClockBlinksOnTheStationClockAndTheDateFollowsTheLocale)
{
    // Second 40 shows a colon and second 41 a space, so the separator follows the parity of the
    // station clock's second. At 23:59:59 the odd second again gives a space.
    regler(9, 5, 40);
    EXPECT_EQ(pont.getTime(), "09:05");
    horloge.advance(std::chrono::seconds(1));
    EXPECT_EQ(pont.getTime(), "09 05");
    regler(23, 59, 59);
    EXPECT_EQ(pont.getTime(), "23 59");
    EXPECT_EQ(pont.getDate(), "jeu. 12 mars");
    // Only the default locale changes here, and the day and month names follow it. TearDown
    // restores French.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(pont.getDate(), "Thu 12 Mar");
}

// Without a displayed body the watchdog is not fed; the eleventh tick warns once, on the
// station clock as on the wall.
TEST_F(PontEcrans, EleventhTickWithoutABodyWarnsOnceAndABodyFeedsAgain)
{
    // The watchdog device is an ordinary empty file under the test root, so every feed can be read
    // back as written bytes.
    racine.ecrire("/dev/watchdog", "");
    Watchdog watchdog(racine.chemin("/dev/watchdog"));
    ASSERT_TRUE(watchdog.ouvrir());
    InteractionsQMLCPP veilleur(&watchdog);
    std::vector<int> avertissements;
    // Thirteen calls one second apart, none with a displayed body. The warning appears only on the
    // eleventh and is not repeated on the twelfth or thirteenth.
    for (int tick = 1; tick <= 13; ++tick) {
        CaptureStdout();
        veilleur.getTime();
        horloge.advance(std::chrono::seconds(1));
        avertissements.push_back(
            compter(GetCapturedStdout(), "[ WTCHDG] Watchdog imminent (pas de corps affiché en QML)"));
    }
    EXPECT_EQ(avertissements, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    // Nothing was written while no body was shown, so the watchdog was never fed.
    EXPECT_EQ(racine.lire("/dev/watchdog"), "");
    // Once a body name is set, each getTime feeds the watchdog with one zero byte: two calls leave
    // two bytes.
    veilleur.set_corps_actuel("veille");
    veilleur.getTime();
    veilleur.getTime();
    EXPECT_EQ(racine.lire("/dev/watchdog"), std::string(2, '\0'));
}

TEST_F(PontEcrans, SelectedParkingTimeBecomesItsCountdown)
{
    // Only the exact labels map to a countdown: minutes as mm:ss, hours as hh:mm:ss. An unlisted
    // value, a different case, a leading space or an empty string all fall back to "15:00".
    const std::pair<const char*, const char*> cas[] = {
        {"5 min", "05:00"}, {"15 min", "15:00"}, {"30 min", "30:00"}, {"45 min", "45:00"},
        {"1 h", "01:00:00"}, {"2 h", "02:00:00"}, {"10 min", "15:00"}, {"1 H", "15:00"},
        {" 5 min", "15:00"}, {"", "15:00"}};
    for (const auto& [choix, decompte] : cas) {
        pont.set_session_TempsSelectionne(choix);
        // The machine keeps the raw label, even an unrecognised one, and only the bridge turns it
        // into a countdown.
        EXPECT_EQ(meg().get_session_TempsSelectionne(), choix);
        EXPECT_EQ(pont.get_session_TempsSelectionne(), decompte) << choix;
    }
}

// The password shows on the accepted and refused panels only: never in a log line.
TEST_F(PontEcrans, IdentificationMessageFromTheMessagesFile)
{
    // One message per line, chosen by the code: code 2 gives the second line and code 4 the
    // fourth.
    racine.ecrire("/home/root/messages.txt", "Bienvenue\nCompte ouvert\nRefus\nAppelez-nous\n");
    struct Cas {
        int code, identifiant, motDePasse;
        const char* attendu;
    } const cas[] = {
        {0, 7, 42, ""},
        {2, 0, 42, "Compte ouvert Mot de passe: 0042"},
        {2, 7, 42, "Compte ouvert Identifiant: 7 Mot de passe: 0042"},
        {3, 123, 987654, "Refus Identifiant: 123 Mot de passe: 987654"},
        {4, 7, 42, "Appelez-nous"},
        {5, 7, 42, ""},
        {-1, 7, 42, ""},
    };
    for (const Cas& c : cas) {
        meg().set_session_ID_message_CODE(c.code);
        meg().set_session_ID_message_ID(c.identifiant);
        meg().set_session_ID_message_PASS(c.motDePasse);
        CaptureStdout();
        EXPECT_EQ(pont.getMessageID(), c.attendu) << c.code;
        const std::string journal = GetCapturedStdout();
        // The log captured during each call may contain neither the password label nor its digits.
        EXPECT_EQ(journal.find("Mot de passe"), std::string::npos) << journal;
        EXPECT_EQ(journal.find(std::to_string(c.motDePasse)), std::string::npos) << journal;
    }

    // With a two-line file, code 3 is past the end. It gives an empty message and exactly one log
    // line, while code 2 logs the text it found.
    racine.ecrire("/home/root/messages.txt", "Un\nDeux\n");
    meg().set_session_ID_message_CODE(3);
    CaptureStdout();
    EXPECT_EQ(pont.getMessageID(), "");
    EXPECT_EQ(compter(GetCapturedStdout(), "[ QMLCPP] [getMessageAssocieACode] pour code 3 -> "
                                           "message non trouvé dans la liste messages.txt"),
              1);
    meg().set_session_ID_message_CODE(2);
    CaptureStdout();
    pont.getMessageID();
    EXPECT_EQ(compter(GetCapturedStdout(),
                      "[ QMLCPP] [getMessageAssocieACode] pour code 2 -> message: [Deux]"),
              1);
    // A file written with CRLF line ends gives the same messages.
    meg().set_session_ID_message_CODE(4);
    // The CR before each line feed is dropped, so code 4 matches without a trailing carriage
    // return.
    racine.ecrire("/home/root/messages.txt", "Un\r\nDeux\r\nTrois\r\nAppelez-nous\r\n");
    EXPECT_EQ(pont.getMessageID(), "Appelez-nous");
    // A missing file gives an empty message rather than an error.
    std::filesystem::remove(racine.chemin("/home/root/messages.txt"));
    EXPECT_EQ(pont.getMessageID(), "");
}

// Each touch of the screens sets the machine's input of the same meaning.
TEST_F(PontEcrans, TouchesAndEntriesReachTheMachine)
{
    // Each case pairs a touch made through the bridge with a read of the machine. The loop
    // requires the input to be unset before the touch and set after it, so the cases also check
    // that the fixture starts clean.
    struct Cas {
        const char* nom;
        std::function<void()> toucher;
        std::function<bool()> vu;
    } const cas[] = {
        {"RETOUR", [&] { pont.set_session_BoutonRETOUR_appuye(); }, [&] { return meg().bouton_RETOUR(); }},
        {"STOP", [&] { pont.set_session_BoutonSTOP_appuye(); },
         [&] { return meg().get_session_BoutonSTOP_appuye(); }},
        {"GENERIQUE", [&] { pont.set_session_BoutonGENERIQUE_appuye(); },
         [&] { return meg().bouton_GENERIQUE(); }},
        {"GENERIQUE 2", [&] { pont.set_session_BoutonGENERIQUE_appuye(2); },
         [&] { return meg().bouton_GENERIQUE(2) && !meg().bouton_GENERIQUE(1); }},
        {"GENERIQUEII", [&] { pont.set_session_BoutonGENERIQUEII_appuye(); },
         [&] { return meg().get_session_BoutonGENERIQUEII_appuye(); }},
        {"VALIDER ARU", [&] { pont.set_session_BoutonVALIDER_ARUresetable_sortie_appuye(); },
         [&] { return meg().get_session_BoutonVALIDER_ARUresetable_sortie(); }},
        {"code", [&] { pont.set_session_saisieTOTP("042917"); },
         [&] { return meg().get_session_otp_saisieClavier() == "042917"; }},
        {"connecteur", [&] { pont.setSelectedConnectorIID(12); },
         [&] {
             // One selection is visible three ways: the machine's selected lane, the bridge's
             // number and its string form.
             return meg().get_session_VoieSelectionnee() == 12 && pont.getSelectedConnectorIID() == 12u &&
                    pont.getSelectedConnectorIIDAsQString() == "12";
         }},
        {"groupe", [&] { pont.setSelectedDisplayGroup(2); },
         [&] { return meg().get_session_displayGroupSelected() == 2u && pont.getSelectedDisplayGroup() == 2u; }},
    };
    for (const Cas& c : cas) {
        EXPECT_FALSE(c.vu()) << c.nom;
        c.toucher();
        EXPECT_TRUE(c.vu()) << c.nom;
    }
}

TEST_F(PontEcrans, MachineValuesAreShownAsTheScreensExpect)
{
    meg().set_session_ID("04A1B2C3");
    meg().set_chargeDifferee_position(3);
    // A negative position passes through as "-1", not clamped to zero.
    meg().set_chargeDifferee_prochaine_position(-1);
    meg().set_chargeDifferee_estimationTemps("12:30");
    meg().set_chargeDifferee_prochaine_estimationTemps("14:00");
    meg().set_charge_voie(21);
    meg().set_chargeIndep_voie(12);
    meg().set_remoteStart_ouvre_session(true);
    // The tables are indexed by connector id: 11 is available, 12 is charging, and both are
    // selectable.
    MEG::TableConnecteurs dispo{}, enCharge{}, selectionnable{};
    dispo[11] = enCharge[12] = selectionnable[11] = selectionnable[12] = true;
    meg().set_voie_estDispo(dispo.data());
    meg().set_voie_estEnCharge(enCharge.data());
    meg().set_session_ID_connecteurs_selectionnable(selectionnable.data());

    EXPECT_EQ(pont.get_session_id(), "04A1B2C3");
    EXPECT_EQ(pont.get_chargeDifferee_positionSelectionnee(), "3");
    EXPECT_EQ(pont.get_chargeDifferee_positionSuivante(), "-1");
    EXPECT_EQ(pont.get_chargeDifferee_estimationSelectionnee(), "12:30");
    EXPECT_EQ(pont.get_chargeDifferee_estimationSuivante(), "14:00");
    EXPECT_EQ(pont.get_voie_charge_en_cours(), 21);
    EXPECT_EQ(pont.get_voie_charge_indep_en_cours(), 12);
    EXPECT_TRUE(pont.sessionIDComesFromRemoteRequest());
    // Connector 12 is selectable but charging, not available, so only 11 passes the availability
    // test. Id 90 was set in no table.
    EXPECT_TRUE(pont.test_voie_estAutorisee_estDispo(11));
    EXPECT_FALSE(pont.test_voie_estAutorisee_estDispo(12));
    EXPECT_TRUE(pont.test_voie_estAutorisee_estEnCharge(12));
    EXPECT_FALSE(pont.test_voie_estAutorisee_estEnCharge(90));
    // With nothing charging, the remaining time is empty while the countdown reads "0".
    EXPECT_EQ(pont.get_session_tempsRestant(), "");
    EXPECT_EQ(pont.get_countdown(), "0");
}

// The product's model: charge points 10 and 20 (EF and mode 3 on each side, each side a
// display group), charge point 30 (CHAdeMO and Combo, not on the screen).
TEST_F(PontEcrans, StationLayoutOfTheProductModel)
{
    // Ranks start at 1: ranks 1 to 6 give the six ids in order, and ranks 0 and 7 give 0.
    EXPECT_EQ(pont.getNumberOfConnectors(), 6u);
    std::vector<uint> ids;
    for (uint rang = 0; rang <= 7; ++rang)
        ids.push_back(pont.getConnectorInternalID(rang));
    EXPECT_EQ(ids, (std::vector<uint>{0, 11, 12, 21, 22, 31, 32, 0}));
    // Only charge points 10 and 20 are on the screen, so 31 and the unknown 99 get no selection
    // button.
    EXPECT_EQ(pont.getNumberOfConnectorsOnScreen(), 4u);
    EXPECT_TRUE(pont.getConnectorSelectionButtonVisibility(22));
    EXPECT_FALSE(pont.getConnectorSelectionButtonVisibility(31));
    EXPECT_FALSE(pont.getConnectorSelectionButtonVisibility(99));

    EXPECT_EQ(pont.getNumberOfDisplayGroups(), 2u);
    // Groups are numbered from 1. Group 3 does not exist and has no connectors, and position 0
    // inside a group gives 0.
    EXPECT_EQ(pont.getNumberOfConnectorsInDisplayGroup(2), 2u);
    EXPECT_EQ(pont.getNumberOfConnectorsInDisplayGroup(3), 0u);
    EXPECT_EQ(pont.getConnectorInternalID(2, 2), 22u);
    EXPECT_EQ(pont.getConnectorInternalIDInDisplayGroup(1, 1), 11u);
    EXPECT_EQ(pont.getConnectorInternalIDInDisplayGroup(3, 1), 0u);
    EXPECT_EQ(pont.getConnectorInternalIDInDisplayGroup(1, 0), 0u);
    // An unknown group has no icon.
    EXPECT_EQ(pont.getDisplayGroupDisplayedIcon(1), "\uF053");
    EXPECT_EQ(pont.getDisplayGroupDisplayedIcon(2), "\uF054");
    EXPECT_EQ(pont.getDisplayGroupDisplayedIcon(3), "");
    EXPECT_EQ(pont.getDisplayGroupIIDForChargePointIID(20), "2");
    // Charge point 30 is not on the screen and charge point 40 does not exist, so both map to
    // group "0".
    EXPECT_EQ(pont.getDisplayGroupIIDForChargePointIID(30), "0");
    EXPECT_EQ(pont.getDisplayGroupIIDForChargePointIID(40), "0");

    // Each pair is checked against charge point and group membership together. Connector 31
    // belongs to its charge point but to no group. With unit 0, group membership answers true even
    // for 99, while charge point membership stays false.
    struct Appartenance {
        uint connecteur, unite;
        bool auPDC, auGroupe;
    } const appartenances[] = {
        {11, 10, true, false}, {11, 1, false, true}, {22, 20, true, false}, {22, 2, false, true},
        {31, 30, true, false}, {31, 1, false, false}, {11, 2, false, false}, {99, 10, false, false},
        {11, 0, false, true}, {99, 0, false, true},
    };
    for (const Appartenance& a : appartenances) {
        EXPECT_EQ(pont.connectorBelongsToChargepoint(a.connecteur, a.unite), a.auPDC)
            << a.connecteur << " " << a.unite;
        EXPECT_EQ(pont.connectorBelongsToDisplayGroup(a.connecteur, a.unite), a.auGroupe)
            << a.connecteur << " " << a.unite;
    }
    // Connector 35 is not among the six, yet it maps to charge point 30. In these cases the answer
    // follows the id's tens digit, and ids below 10 give "0".
    for (const auto& [id, pdc] :
         std::vector<std::pair<uint, const char*>>{{35, "30"}, {21, "20"}, {9, "0"}, {0, "0"}})
        EXPECT_EQ(pont.getChargepointIIDForConnectorIID(id), pdc) << id;
    EXPECT_TRUE(pont.getDeviceFamilyIsAC());
    EXPECT_EQ(pont.getEVCableUnpluggedWaitingTime(), 45u);
}

TEST_F(PontEcrans, SocketIconsAndSkipButton)
{
    // Connector 12 has two sockets, numbered from 1. The one-argument icon matches socket 1's
    // value, and socket 0 or 3 gives 0.
    EXPECT_EQ(pont.getConnectorNumberOfSockets(12), 2u);
    EXPECT_EQ(pont.getConnectorSocketIcon(12), 2u);
    EXPECT_EQ(pont.getConnectorSocketIcon(12, 2), 3u);
    EXPECT_EQ(pont.getConnectorSocketIcon(12, 3), 0u);
    EXPECT_EQ(pont.getConnectorSocketIcon(12, 0), 0u);
    EXPECT_EQ(pont.getConnectorSocketIcon(11), 4u);
    EXPECT_EQ(pont.getConnectorSocketIcon(31), 1u);
    EXPECT_EQ(pont.getConnectorSocketIcon(32), 5u);
    EXPECT_EQ(pont.getConnectorSocketIcon(99), 0u);
    EXPECT_EQ(pont.getConnectorNumberOfSockets(99), 0u);

    // Where the station can see the plug, the screen waits for it.
    connecteur(11)->get_cables().get_cableVehicule().set_peutDetecterBranchement(true);
    connecteur(12)->get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    EXPECT_FALSE(pont.getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(11));
    EXPECT_TRUE(pont.getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(12));
    EXPECT_TRUE(pont.getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(99));
    infos.set_AlwaysShowSkipButtonOnEVPluggedWaitingScreen(true, false);
    EXPECT_TRUE(pont.getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(11));
}

TEST_F(PontEcrans, SelectionButtonColoursByStatusAuthorisationAndSession)
{
    Connecteur* c = connecteur(11);
    // Each status maps to one colour; the raw value 10 gives transparent. get_voie_etat returns
    // the status number unchanged.
    const std::pair<int, const char*> parStatut[] = {
        {STATUT_DISPONIBLE, "#009b00"}, {STATUT_OCCUPE, "blue"},      {STATUT_RESERVE, "orange"},
        {STATUT_INDISPONIBLE, "red"},   {STATUT_EN_DEFAUT, "red"},    {STATUT_EN_CHARGE, "blue"},
        {STATUT_PREPARATION, "blue"},   {STATUT_PAUSE_EVSE, "blue"},  {STATUT_PAUSE_EV, "blue"},
        {STATUT_FIN_DE_CHARGE, "blue"}, {10, "transparent"},
    };
    for (const auto& [statut, couleur] : parStatut) {
        c->get_etat()->get_statut().affecterStatut(statut);
        EXPECT_EQ(pont.getConnectorSelectionButtonColor(11), couleur) << statut;
        EXPECT_EQ(pont.get_voie_etat(11), statut);
    }
    c->get_etat()->get_statut().affecterStatut(STATUT_DISPONIBLE);
    // An available connector that is not authorised shows grey instead of green.
    c->set_autorise(false);
    EXPECT_EQ(pont.getConnectorSelectionButtonColor(11), "grey");
    // An unknown connector is transparent and reports status 0.
    EXPECT_EQ(pont.getConnectorSelectionButtonColor(99), "transparent");
    EXPECT_EQ(pont.get_voie_etat(99), 0);

    // Group colours: green, red out of service, orange reserved, blue with a session open.
    EXPECT_EQ(pont.getDisplayGroupSelectionButtonColor(1), "green");
    // Groups 0 and 3 do not exist and show red.
    EXPECT_EQ(pont.getDisplayGroupSelectionButtonColor(0), "red");
    EXPECT_EQ(pont.getDisplayGroupSelectionButtonColor(3), "red");
    // With both connectors of group 1 in fault, the group turns red.
    for (uint id : {11u, 12u})
        connecteur(id)->get_etat()->get_statut().affecterStatut(STATUT_EN_DEFAUT);
    EXPECT_EQ(pont.getDisplayGroupSelectionButtonColor(1), "red");

    // The lanes are created before a session can be opened on connector 11.
    creerVoies();
    ASSERT_TRUE(c->get_session()->ouvrir("04A1B2C3", 1800, false, false));
    // Both connectors are still in fault, yet the open session turns the connector and its group
    // blue: a session outranks the fault colour.
    EXPECT_EQ(pont.getConnectorSelectionButtonColor(11), "blue");
    EXPECT_EQ(pont.getDisplayGroupSelectionButtonColor(1), "blue");
}

// A vehicle plugged into another visible connector after the wait started is a wrong cable; one
// plugged into the chosen connector itself, or before the wait, is not.
TEST_F(PontEcrans, WrongCablePluggedWhileWaitingCountsFromTheWaitsStart)
{
    auto brancher = [&](uint id, bool b) {
        connecteur(id)->get_cables().get_cableVehicule().set_branche(b);
    };
    // With neither a connector nor a group chosen, the check answers false and logs once.
    CaptureStdout();
    EXPECT_FALSE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());
    EXPECT_EQ(compter(GetCapturedStdout(),
                      "[badCableIsPluggedWhileWaitingEVCablePlugged] No connector nor display "
                      "group selected! This should not occur ! "),
              1);

    pont.setSelectedConnectorIID(11);
    // Plugged five seconds before the wait starts, so the time stamp keeps 21 from counting.
    brancher(21, true);  // before the wait
    horloge.advance(std::chrono::seconds(5));
    // Marks the start of the wait. The clock is advanced around it so that plugs before and after
    // it have distinct times.
    pont.reinitBadCablePluggedTest();
    horloge.advance(std::chrono::seconds(5));
    brancher(11, true);  // the chosen connector
    brancher(31, true);  // not on the screen
    EXPECT_FALSE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());
    brancher(22, true);
    // 22 is on the screen, is not the chosen connector and was plugged after the start, so it is a
    // wrong cable.
    EXPECT_TRUE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());

    // By display group: the chosen group's connectors, and those of no group, are not wrong.
    for (uint id : {11u, 21u, 22u, 31u})
        brancher(id, false);
    // Clearing the connector leaves the group as the only selection.
    pont.setSelectedConnectorIID(0);
    pont.setSelectedDisplayGroup(2);
    pont.reinitBadCablePluggedTest();
    horloge.advance(std::chrono::seconds(5));
    // 21 belongs to the chosen group 2 and 31 to no group, so neither counts.
    brancher(21, true);
    brancher(31, true);
    EXPECT_FALSE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());
    brancher(12, true);
    EXPECT_TRUE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());
    // A new start with no clock advance makes 12's earlier plug predate the wait, so the check
    // reads false again.
    pont.reinitBadCablePluggedTest();
    EXPECT_FALSE(pont.badCableIsPluggedWhileWaitingEVCablePlugged());
}

TEST_F(PontEcrans, TwoVehiclesPluggedInTheChosenGroup)
{
    // With no group chosen, nothing counts.
    EXPECT_FALSE(pont.moreThanOneConnectorPlugged());
    pont.setSelectedDisplayGroup(1);
    connecteur(11)->get_cables().get_cableVehicule().set_branche(true);
    EXPECT_FALSE(pont.moreThanOneConnectorPlugged());
    // 21 is in group 2, so only 11 counts for group 1 until 12 is plugged as well.
    connecteur(21)->get_cables().get_cableVehicule().set_branche(true);
    EXPECT_FALSE(pont.moreThanOneConnectorPlugged());
    connecteur(12)->get_cables().get_cableVehicule().set_branche(true);
    EXPECT_TRUE(pont.moreThanOneConnectorPlugged());
}

TEST_F(PontEcrans, OrientationAndNetworkIcon)
{
    // Only 0 and 180 give landscape. 90, 270 and even 45 give portrait.
    const std::pair<uint, const char*> angles[] = {
        {0, "landscape"}, {90, "portrait"}, {180, "landscape"}, {270, "portrait"}, {45, "portrait"}};
    for (const auto& [angle, orientation] : angles) {
        pont.setScreenRotationAngle(angle);
        EXPECT_EQ(pont.getScreenOrientationString(), orientation) << angle;
    }
    // This reads 90 though 45 was set last, so it does not echo setScreenRotationAngle.
    EXPECT_EQ(pont.get_angle_rotation(), 90u);

    EXPECT_FALSE(pont.getAffichageIconeReseau());
    // Only the exact text "true", with or without one line feed, lights the icon. A trailing
    // space, upper case, a different first line or an empty file do not.
    const std::pair<const char*, bool> fichiers[] = {
        {"true\n", true}, {"true", true}, {"true \n", false}, {"TRUE\n", false},
        {"false\ntrue\n", false}, {"", false}};
    for (const auto& [contenu, icone] : fichiers) {
        racine.ecrire("/home/root/connection_state.txt", contenu);
        EXPECT_EQ(pont.getAffichageIconeReseau(), icone) << contenu;
    }
    EXPECT_FALSE(pont.getAffichageIconeOCPP());
    // Once the central system's connection is up, the network icon shows whatever the file holds
    // or whether it exists. Losing the connection with the file removed turns it off.
    set_connexionOCPP(true);
    EXPECT_TRUE(pont.getAffichageIconeOCPP());
    // The central system answers: the station is on the network, whatever the file says (no
    // program of this station writes it).
    for (const bool fichier : {true, false}) {
        if (fichier)
            racine.ecrire("/home/root/connection_state.txt", "false\n");
        else
            std::filesystem::remove(racine.chemin("/home/root/connection_state.txt"));
        EXPECT_TRUE(pont.getAffichageIconeReseau()) << fichier;
    }
    set_connexionOCPP(false);
    EXPECT_FALSE(pont.getAffichageIconeReseau());
}

TEST_F(PontEcrans, SettingsAndPictures)
{
    infos.set_sms_enable(false, false);
    infos.set_sms_number("+33600000001", false);
    infos.set_sms_id_name("BORNE", false);
    // The SMS switch is shown as "y" or "n".
    EXPECT_EQ(pont.get_SMS_Enable(), "n");
    infos.set_sms_enable(true, false);
    EXPECT_EQ(pont.get_SMS_Enable(), "y");
    EXPECT_EQ(pont.get_SMS_NumeroAAfficher(), "+33600000001");
    EXPECT_EQ(pont.get_SMS_Id(), "BORNE");
    EXPECT_EQ(pont.getSoftSerialNumber(), "D-3-8-6-1_MV-2.4");
    EXPECT_EQ(pont.getTemplateInterface(), "");
    // The logo and terms pictures resolve under the test root, while the instructions picture is
    // returned as a plain absolute path.
    EXPECT_EQ(pont.get_logoPictureURI().toStdString(), racine.chemin("/home/root/logo.png"));
    EXPECT_EQ(pont.get_nfc_cgv().toStdString(), racine.chemin("/home/root/nfc/cgv.png"));
    EXPECT_EQ(pont.get_otp_imageInstructions(), "/home/root/downloads/otp_instructions.png");

    config->set_badge(true);
    config->set_otp(false);
    config->set_cbnfc(true);
    config->set_infos_charge(true);
    EXPECT_TRUE(pont.id_badge_enable());
    EXPECT_FALSE(pont.id_otp_enable());
    EXPECT_TRUE(pont.id_cbnfc_enable());
    // NFC reads as enabled once card-over-NFC is on.
    EXPECT_TRUE(pont.get_nfc_enable());
    // The refresh interval is 1000 with charge information on and 10000 with it off.
    EXPECT_EQ(pont.intervalle_maj_infos(), 1000);
    config->set_infos_charge(false);
    EXPECT_FALSE(pont.infos_charge_enable());
    EXPECT_EQ(pont.intervalle_maj_infos(), 10000);
}

// Locale amounts follow the language chosen on the screens; plain amounts keep a point.
TEST_F(PontEcrans, LanguagesAndAmounts)
{
    installerLangue(racine, "fr_FR");
    installerLangue(racine, "en_GB");
    // The translator holds two installed languages, set at slots 0 and 1.
    Traducteur traducteur(4);
    traducteur.set_langue(0, std::make_unique<Langue>("fr_FR"));
    traducteur.set_langue(1, std::make_unique<Langue>("en_GB"));
    traducteur.set_nombre_langues(2);
    traducteur.set_traduction_activee(true);
    // The configuration keeps the address of this local translator, so it is cleared before the
    // test ends.
    config->set_traducteur(&traducteur);

    EXPECT_TRUE(pont.get_enable_traduction());
    EXPECT_EQ(pont.get_nombre_langues(), 2);
    // Icons are numbered from 1: number 2 gives the second language's flag, and numbers 0 and 3
    // give nothing.
    EXPECT_EQ(pont.get_langue_icone(2).toStdString(), racine.chemin("/home/root/langues/flag/en_GB.png"));
    EXPECT_EQ(pont.get_langue_icone(0), "");
    EXPECT_EQ(pont.get_langue_icone(3), "");

    config->set_Ccontract(0.25);
    config->set_Cminute(0.05);
    config->set_Cmax(30);
    struct Montants {
        int langue;
        const char* max;
        const char* frais;
        const char* zero;
    } const langues[] = {{2, "15.00", "4.00", "0.00"}, {0, "15,00", "4,00", "0,00"}};
    for (const Montants& m : langues) {
        pont.set_langue_selection(m.langue);
        EXPECT_EQ(pont.cbnfc_montant_max(), m.max) << m.langue;
        EXPECT_EQ(pont.cbnfc_frais_connexion(), m.frais);
        EXPECT_EQ(pont.cbnfc_frais_utilisation(), m.frais);
        EXPECT_EQ(pont.cbnfc_montant_estime(), m.zero);
        EXPECT_EQ(pont.cbnfc_montant_transaction(), m.zero);
        // The base amount and the contract cost keep a point in every language.
        EXPECT_EQ(pont.get_nfc_montant_base(), "5.00");
        EXPECT_EQ(pont.get_nfc_Ccontract_str(), "0.25");
    }
    EXPECT_DOUBLE_EQ(pont.get_nfc_Ccontract(), 0.25);
    EXPECT_DOUBLE_EQ(pont.get_nfc_Cminute(), 0.05);
    EXPECT_DOUBLE_EQ(pont.get_nfc_Cmax(), 30);
    config->set_traducteur(nullptr);

    for (const auto& [tcontract, montre] :
         std::vector<std::pair<int, int>>{{30, 30}, {0, 0}, {INT_MAX, 0}, {INT_MAX - 1, INT_MAX - 1}}) {
        config->set_Tcontract(tcontract);
        EXPECT_EQ(pont.get_nfc_Tcontract(), montre) << tcontract;
    }
}

TEST_F(PontEcrans, PaymentOfAConnector)
{
    // Connector 11 with no payment is not NFC, shows a "0.00" amount with tax and empty fields for
    // the amount without tax and the invoice reference. The unknown 99 gives an empty amount.
    EXPECT_FALSE(pont.get_charge_modePaiement_estNFC(11));
    EXPECT_EQ(pont.get_charge_montant_ttc(11), "0.00");
    EXPECT_EQ(pont.get_charge_montant_ttc(99), "");
    EXPECT_FALSE(pont.get_charge_modePaiement_estNFC(99));
    EXPECT_EQ(pont.get_charge_montant_ht(11), "");
    EXPECT_EQ(pont.get_nfc_facture_ref(11), "");
}

}  // namespace
