// The charging session against a scripted energy-management service on loopback (and once
// against the real gridwarden): its life cycle, its states, the figures each kind sends, and the
// StopSession retries on a test clock.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Sessions/session.h"
#include "Sessions/session_etats.h"
#include "gridwarden_essai.h"
#include "racine_station.h"
#include "service_ems_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class SessionEssai : public ::testing::Test {
protected:
    // Both the EMS link and the station link are pointed at loopback so every request reaches the
    // local scripted service. The current limits are loaded here and come back in each
    // StartSession: MD3 sends 32/6 and EF sends 16. No CHAdeMO limit is set, so that kind sends 0.
    // GRIDWARDEN_PORT points the sessions at the scripted service's port.
    void SetUp() override
    {
        connectivite("ems=lo\neth=lo\n");
        infos.set_MODE3_max_current(32, false);
        infos.set_MODE3_min_current(6, false);
        infos.set_EF_max_current(16, false);
        infos.set_EF_min_current(8, false);
        set_infosBorne(&infos);
        plateforme::installerHorloge(&horloge);
        ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
    }
    // Undoes SetUp, so the clock and the infos no longer point at fixture members after the test.
    void TearDown() override
    {
        ::unsetenv("GRIDWARDEN_PORT");
        plateforme::installerHorloge(nullptr);
        set_infosBorne(nullptr);
    }
    // Writes the connectivity file under the test root. A test calls it again before creating its
    // session to name an interface of its own.
    void connectivite(const std::string& texte)
    {
        racine.ecrire("/etc/quenvarutils/connectivity.conf", texte);
    }
    // port 0: a free one.
    template <typename S> std::unique_ptr<S> creer(unsigned id = 11, int port = 0)
    {
        auto s = std::make_unique<S>(id, AdresseEVSE{"127.0.0.1", port});
        EXPECT_TRUE(GridwardenEssai::attendreQue([&] { return s->get_serveurEVSE()->get_port() != 0; }));
        return s;
    }
    // Plays the service pushing a set-point to the session's own server under its reference. The
    // tests expect 1 when the push is taken.
    static int pousser(Session& s, int courant)
    {
        return ServiceEMSEssai::pousser(s.get_serveurEVSE()->get_port(), s.get_referenceSession(), courant);
    }

    // Temporary station root; the per-connector record ems_session_<id>.txt is read through it.
    RacineStation racine;
    ChargePointInfos infos;
    // Installed as the station clock in SetUp, so the stop retry delays run only on
    // horloge.advance.
    plateforme::ManualClock horloge;
    // requetes(n) returns the requests received with cmd_id n (1 start, 2 stop, 3 update in these
    // tests). repondre(n, text) scripts the answer to command n. rendreMuet(true) leaves requests
    // unanswered.
    ServiceEMSEssai service;
};

TEST_F(SessionEssai, LifeCycleFromOpeningToClose)
{
    auto s = creer<Session_AC_MD3>();
    CaptureStdout();
    ASSERT_TRUE(s->ouvrir("ABC", 3600, false, false));
    EXPECT_TRUE(s->estOuverte());
    // The scripted service hands out R1 for the first session.
    EXPECT_EQ(s->get_referenceSession(), "R1");
    // Opening twice changes nothing.
    EXPECT_FALSE(s->ouvrir("XYZ", 60, true, true));
    EXPECT_EQ(s->get_userID(), "ABC");
    EXPECT_FALSE(s->estOuverteADistance());

    // A wrong parking time does not confirm; the right pair does.
    s->confirmer("ABC", 60);
    EXPECT_FALSE(s->estConfirmee());
    s->confirmer("ABC", 3600);
    EXPECT_TRUE(s->estConfirmee());

    // No answer of the service yet.
    s->actualiser();
    EXPECT_FALSE(s->consigneRecue());
    EXPECT_FALSE(s->pretPourLancement());
    EXPECT_TRUE(s->get_machineEtats()->estDansEtat<FSM_Session__MAIN__ATTENTE_LANCEE>());

    // An explicit 0 is an answer: received, but no charge.
    ASSERT_EQ(pousser(*s, 0), 1);
    s->actualiser();
    EXPECT_TRUE(s->consigneRecue());
    EXPECT_FALSE(s->aConsigne());
    EXPECT_FALSE(s->pretPourLancement());
    ASSERT_EQ(pousser(*s, 16), 1);
    s->actualiser();
    EXPECT_EQ(s->get_consigneCharge(), 16);
    EXPECT_TRUE(s->pretPourLancement());

    // Each notification is sent twice, yet the journal shows each step once: a repeated step is
    // not notified again.
    for (int i = 0; i < 2; ++i) {
        s->notifierLancement();
        s->notifierChargeLancee();
        s->notifierChargeTerminee();
    }
    EXPECT_FALSE(s->pretPourLancement());
    // The launch and the end were both notified before this step. The machine still moves one
    // state per actualiser: first LANCEE, then TERMINEE_ATTENTE_SUPPR.
    s->actualiser();
    EXPECT_TRUE(s->get_machineEtats()->estDansEtat<FSM_Session__MAIN__LANCEE>());
    EXPECT_EQ(s->get_etapeNotifiee(), ETAPE_CHARGE_LANCEE);
    s->actualiser();
    EXPECT_TRUE(s->get_machineEtats()->estDansEtat<FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR>());
    EXPECT_EQ(s->get_etapeNotifiee(), ETAPE_CHARGE_TERMINEE);

    // The stop goes out on the next step. When it succeeds, the reference, the notified step and
    // the server's set-point are cleared, and one StopSession carrying R1 was sent.
    s->demanderFermeture();
    s->actualiser();
    const std::string journal = GetCapturedStdout();
    EXPECT_TRUE(s->estFermee());
    EXPECT_EQ(s->get_etapeNotifiee(), ETAPE_AUCUNE);
    EXPECT_EQ(s->get_referenceSession(), "");
    EXPECT_EQ(s->get_serveurEVSE()->get_max_current_setpoint(), 0);
    ASSERT_EQ(service.requetes(2).size(), 1u);
    EXPECT_EQ(service.requetes(2)[0]["session_ref"].asString(), "R1");

    EXPECT_EQ(compter(journal, "session déjà ouverte, Session reference (R1) type(      AC Md3 ) "
                               "userID(ABC) temps stationnement(3600 sec)"), 1);
    EXPECT_EQ(compter(journal, "confirmation erronée"), 1);
    EXPECT_EQ(compter(journal, "Session reference (R1) consigne: 16"), 1);
    EXPECT_EQ(compter(journal, "charge notifiée [en cours de lancement]"), 1);
    EXPECT_EQ(compter(journal, "charge notifiée [lancée]"), 1);
    EXPECT_EQ(compter(journal, "charge notifiée [terminée]"), 1);
    EXPECT_EQ(compter(journal, "etat: attente charge lancée"), 1);
    EXPECT_EQ(compter(journal, "etat: charge terminée, attente fermeture"), 1);
    EXPECT_EQ(compter(journal, "StopEMSSession succeeded !"), 1);
    // Reset at the opening and at the close.
    EXPECT_EQ(compter(journal, "etat: attente ouverture"), 2);
}

TEST_F(SessionEssai, OneStatePerStepAndAnEndWithoutLaunchWaits)
{
    auto s = creer<Session_AC_EF>();
    CaptureStdout();
    ASSERT_TRUE(s->ouvrir("A", 60, false, false));
    // An end notified before any launch is held: three steps leave the machine waiting. After the
    // launch, two steps reach the end state.
    s->notifierChargeTerminee();
    for (int i = 0; i < 3; ++i)
        s->actualiser();
    EXPECT_TRUE(s->get_machineEtats()->estDansEtat<FSM_Session__MAIN__ATTENTE_LANCEE>());
    s->notifierChargeLancee();
    s->actualiser();
    s->actualiser();
    EXPECT_TRUE(s->get_machineEtats()->estDansEtat<FSM_Session__MAIN__TERMINEE_ATTENTE_SUPPR>());
    // A reset of a closed session still re-enters the waiting state.
    s->reinitialiser();
    s->reinitialiser();
    EXPECT_EQ(compter(GetCapturedStdout(), "etat: attente ouverture"), 3);
}

TEST_F(SessionEssai, ARefusedOpeningLeavesTheSessionClosed)
{
    // The scripted answer to StartSession carries status 4. ouvrir then returns false, the session
    // stays closed, userID stays empty and both failure lines are logged.
    service.repondre(1, "{\"cmd_id\":1,\"error_code\":2,\"status\":4}");
    auto s = creer<Session_DC_Combo>();
    CaptureStdout();
    EXPECT_FALSE(s->ouvrir("A", 60, false, false));
    const std::string journal = GetCapturedStdout();
    EXPECT_TRUE(s->estFermee());
    EXPECT_EQ(s->get_userID(), "");
    EXPECT_NE(journal.find("StartSession failed !"), std::string::npos);
    EXPECT_NE(journal.find("Start session Failed !\nReturn status = 4\n"), std::string::npos);
}

TEST_F(SessionEssai, EachKindAnnouncesItsFiguresAndMeasures)
{
    auto md3 = creer<Session_AC_MD3>(11);
    auto ef = creer<Session_AC_EF>(12);
    // The EF phase set here is sent as phase_id 1. MD3 sends phase 3 here and the phase of its
    // connector later.
    ef->set_phaseReseau(1);
    auto chademo = creer<Session_DC_Chademo>(13);
    CaptureStdout();
    ASSERT_TRUE(md3->ouvrir("A", 60, false, false));
    ASSERT_TRUE(ef->ouvrir("B", 60, false, false));
    ASSERT_TRUE(chademo->ouvrir("C", 60, false, false));
    const auto debuts = service.requetes(1);
    ASSERT_EQ(debuts.size(), 3u);
    // charge_mode is 2 for MD3, 3 for EF and 0 for CHAdeMO. max_current comes from the limits
    // loaded in SetUp.
    EXPECT_EQ(debuts[0]["charge_mode"].asInt(), 2);
    EXPECT_EQ(debuts[0]["phase_id"].asInt(), 3);
    EXPECT_EQ(debuts[0]["max_current"].asInt(), 32);
    EXPECT_EQ(debuts[0]["min_current"].asInt(), 6);
    EXPECT_EQ(debuts[0]["port"].asInt(), md3->get_serveurEVSE()->get_port());
    EXPECT_EQ(debuts[0]["ipAddr"].asString(), "127.0.0.1");
    EXPECT_EQ(debuts[0]["min_charging_time"].asInt(), 60);
    EXPECT_EQ(debuts[0]["user_parking_time"].asInt(), 3600);
    EXPECT_EQ(debuts[1]["charge_mode"].asInt(), 3);
    EXPECT_EQ(debuts[1]["phase_id"].asInt(), 1);
    EXPECT_EQ(debuts[1]["max_current"].asInt(), 16);
    EXPECT_EQ(debuts[2]["charge_mode"].asInt(), 0);
    EXPECT_EQ(debuts[2]["max_current"].asInt(), 0);  // no CHAdeMO limit loaded

    // Same value twice: one update; the MD3 phase follows its connector.
    md3->get_serveurEVSE()->set_phase_id(2);
    // The repeated 13 does not add a request. Three updates reach the service in all: MD3's comes
    // first with its fixed 230 V, and the last carries both CHAdeMO figures.
    md3->set_courantMesure(13);
    md3->set_courantMesure(13);
    chademo->set_tensionMesure(400);
    chademo->set_courantMesure(100);
    ef->UpdateEMSSession();
    GetCapturedStdout();
    const auto maj = service.requetes(3);
    ASSERT_EQ(maj.size(), 3u);
    EXPECT_EQ(maj[0]["ev_voltage"].asInt(), 230);
    EXPECT_EQ(maj[0]["ev_current"].asInt(), 13);
    EXPECT_EQ(maj[0]["phase_id"].asInt(), 2);
    EXPECT_EQ(maj[2]["ev_voltage"].asInt(), 400);
    EXPECT_EQ(maj[2]["ev_current"].asInt(), 100);
    // The measures are also mirrored on each session's set-point server: EF's shows no current and
    // MD3's shows 230 V.
    EXPECT_EQ(ef->get_serveurEVSE()->get_ev_current(), 0);
    EXPECT_EQ(md3->get_serveurEVSE()->get_ev_voltage(), 230);
}

TEST_F(SessionEssai, StopRetriesAfter10To600SecondsOnTheStationClock)
{
    auto s = creer<Session_AC_MD3>();
    CaptureStdout();
    ASSERT_TRUE(s->ouvrir("A", 60, false, false));
    // The silent service makes each StopSession fail. After each failure the next try is pushed
    // back by 10 s more: 10, 20, then 30 s.
    service.rendreMuet(true);
    s->demanderFermeture();
    s->actualiser();
    s->actualiser();  // within the delay: nothing at all
    // At 9 s the 10 s delay has not run out, so this step sends nothing. The next second brings
    // the second try. The 20 s after that bring the third try, making three "Stopping" lines.
    horloge.advance(9s);
    s->actualiser();
    horloge.advance(1s);
    s->actualiser();
    horloge.advance(20s);
    s->actualiser();
    std::string journal = GetCapturedStdout();
    EXPECT_EQ(compter(journal, "Stopping a session..."), 3);
    EXPECT_NE(journal.find("Retrying StopEMSSession in 10 seconds"), std::string::npos);
    EXPECT_NE(journal.find("Retrying StopEMSSession in 20 seconds"), std::string::npos);
    EXPECT_NE(journal.find("Retrying StopEMSSession in 30 seconds"), std::string::npos);
    EXPECT_TRUE(s->estOuverte());
    // Each 600 s advance is at least the delay, so every step tries again. Uncapped, sixty more
    // failures would reach 630 s, but the delay holds at 600 s, shown in milliseconds.
    for (int i = 0; i < 60; ++i) {
        horloge.advance(600s);
        CaptureStdout();
        s->actualiser();
        GetCapturedStdout();
    }
    EXPECT_EQ(s->get_delaiRelanceArret(), 600000);

    // The service answers that it no longer knows the session: closed all the same.
    service.rendreMuet(false);
    // Error code 1 with status 4 on the stop is taken as the session being gone. The session
    // closes without "succeeded" and the retry delay goes back to 0.
    service.repondre(2, "{\"cmd_id\":2,\"error_code\":1,\"status\":4}");
    horloge.advance(600s);
    CaptureStdout();
    s->actualiser();
    journal = GetCapturedStdout();
    EXPECT_NE(journal.find("StopEMSSession: session was no more active on EMS side !"), std::string::npos);
    EXPECT_EQ(journal.find("StopEMSSession succeeded !"), std::string::npos);
    EXPECT_TRUE(s->estFermee());
    EXPECT_EQ(s->get_delaiRelanceArret(), 0);
}

TEST_F(SessionEssai, TheStatusQuestionGoesToTheStationsOwnAddress)
{
    // The EMS interface named here does not exist, yet the status query reaches the service on
    // loopback through the station address. With no scripted answer it returns true. The scripted
    // enabled:false gives false, and a silent service also gives false and logs its error.
    connectivite("ems=absent0\neth=lo\n");
    auto s = creer<Session_AC_EF>();
    CaptureStdout();
    EXPECT_TRUE(s->GetEMSActiveState());
    service.repondre(4, "{\"cmd_id\":4,\"enabled\":false,\"status\":1}");
    EXPECT_FALSE(s->GetEMSActiveState());
    service.rendreMuet(true);
    EXPECT_FALSE(s->GetEMSActiveState());
    EXPECT_NE(GetCapturedStdout().find("GetEMSActiveState Failed ! (error: 6)"), std::string::npos);
}

TEST_F(SessionEssai, WithTheRealServiceTheSetpointArrivesAndTheStopSucceeds)
{
    GridwardenEssai gridwarden;
    ::setenv("GRIDWARDEN_PORT", std::to_string(gridwarden.port()).c_str(), 1);
    auto s = creer<Session_AC_MD3>();
    CaptureStdout();
    ASSERT_TRUE(s->ouvrir("ABC", 7200, false, false)) << gridwarden.sortie();
    // Steps the session until the service's set-point arrives, up to the helper's limit.
    EXPECT_TRUE(GridwardenEssai::attendreQue([&] {
        s->actualiser();
        return s->aConsigne();
    })) << gridwarden.sortie();
    s->demanderFermeture();
    s->actualiser();
    const std::string journal = GetCapturedStdout();
    EXPECT_NE(journal.find("StopEMSSession succeeded !"), std::string::npos) << journal;
    EXPECT_TRUE(s->estFermee());
}

// A cut while the service holds the connector's session: nothing told the service its end, and
// it would go on sharing the grid's current with a session nobody serves. The session was
// recorded when it opened; at the restart it is stopped and its record emptied.
TEST_F(SessionEssai, ARestartStopsTheSessionTheServiceStillHoldsForTheConnector)
{
    GridwardenEssai gridwarden;
    ::setenv("GRIDWARDEN_PORT", std::to_string(gridwarden.port()).c_str(), 1);
    // The connector's set-point server listens on the same port before and after the restart.
    int port = 0;
    std::string ref;
    {
        auto avant = creer<Session_AC_MD3>();
        port = avant->get_serveurEVSE()->get_port();
        ASSERT_TRUE(avant->ouvrir("ABC", 7200, false, false)) << gridwarden.sortie();
        ref = avant->get_referenceSession();
        // Opening wrote the reference into the record for connector 11.
        EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), ref);
    }  // the cut: the process ends without a StopSession
    // Reuses the earlier port so the service's session still points at this connector's server.
    auto apres = creer<Session_AC_MD3>(11, port);
    ASSERT_EQ(apres->get_serveurEVSE()->get_port(), port);
    // No restored charge reference is given, so only the recorded session is stopped, and the
    // record is emptied once the stop is done.
    apres->arreterSessionsAnterieures(std::string());
    EXPECT_TRUE(gridwarden.attendre("Session (" + ref + ") stopped !")) << gridwarden.sortie();
    EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), "");
    ASSERT_TRUE(apres->ouvrir("XYZ", 7200, false, false)) << gridwarden.sortie();
    // Its own end empties the record it wrote.
    const std::string nouvelle = apres->get_referenceSession();
    EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), nouvelle);
    apres->demanderFermeture();
    apres->actualiser();
    EXPECT_TRUE(gridwarden.attendre("Session (" + nouvelle + ") stopped !"));
    EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), "");
}

// The service cannot be reached at the restart: the sessions from before it (the restored
// charge's and the recorded one) are tried again at the steps after the retry delay, until the
// service has them; the record is kept until then.
TEST_F(SessionEssai, AnEarlierSessionIsStoppedOnceTheServiceCanBeReached)
{
    // The record holds R7 and the restored charge brings R6, so two earlier sessions must be
    // stopped.
    racine.ecrire("/home/root/ems_session_11.txt", "R7");
    auto s = creer<Session_AC_MD3>();
    service.rendreMuet(true);
    CaptureStdout();
    s->arreterSessionsAnterieures("R6");
    // Each try logs "Stopping a session..." once. Two tries fail, the delay reaches 20 s, and the
    // record is kept.
    s->actualiser();
    horloge.advance(10s);
    s->actualiser();
    std::string journal = GetCapturedStdout();
    EXPECT_EQ(compter(journal, "Stopping a session..."), 2) << journal;
    EXPECT_NE(journal.find("Retrying StopEMSSession in 20 seconds"), std::string::npos) << journal;
    EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), "R7");

    service.rendreMuet(false);
    // The two silent tries are requests 0 and 1 to the service. Once it answers, R6 goes before
    // R7, and only then is the record emptied and the session closed.
    horloge.advance(20s);
    CaptureStdout();
    s->actualiser();
    s->actualiser();
    journal = GetCapturedStdout();
    const std::vector<Json::Value> arrets = service.requetes(2);
    ASSERT_EQ(arrets.size(), 4u) << journal;
    EXPECT_EQ(arrets[2]["session_ref"].asString(), "R6");
    EXPECT_EQ(arrets[3]["session_ref"].asString(), "R7");
    EXPECT_EQ(compter(journal, "StopEMSSession succeeded !"), 2) << journal;
    EXPECT_EQ(racine.lire("/home/root/ems_session_11.txt"), "");
    EXPECT_TRUE(s->estFermee());
}

}  // namespace
