// The charge restart on the test model (EF 11, mode 3 12, CHAdeMO 21, Combo 22) against a
// scripted energy-management service on loopback, with the 15 s wait on a test clock.

#include "Reprise/charge_restarter.h"
#include "gridwarden_essai.h"
#include "modele_essai.h"
#include "reprise_essai.h"
#include "Sessions/session.h"
#include "service_ems_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class Reprise : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connectivity file, the service's port and the clock are all set before the model is
        // built. The vehicle cables of lanes 11 and 12 are plugged so that the plug check passes
        // on those lanes.
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
        ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
        plateforme::installerHorloge(&horloge);
        assurerAppliQt();
        CaptureStdout();
        modele = std::make_unique<ModeleEssai>();
        modele->construireModele();
        GetCapturedStdout();
        for (unsigned id : {11u, 12u})
            modele->get_connecteur(id)->get_cables().get_cableVehicule().set_branche(true);
    }
    void TearDown() override
    {
        // The restarter is built in the tests on modele.get(), so it is destroyed before the model
        // it points to. The clock is uninstalled last.
        restarter.reset();
        modele.reset();
        plateforme::installerHorloge(nullptr);
        ::unsetenv("GRIDWARDEN_PORT");
        ::unsetenv("STATION_EVSE_PORT_BASE");
    }
    void enregistrer(unsigned voie, const std::string& id)
    {
        CaptureStdout();
        // Registers an interrupted charge for the lane and idTag, failing the test at once if that
        // is refused. The log is discarded.
        ASSERT_TRUE(enregistrerChargeInterrompue(*restarter, voie, id));
        GetCapturedStdout();
    }
    Session* session(unsigned voie) { return modele->get_connecteur(voie)->get_session(); }
    // One main-loop cycle: the sessions' step, then the restarter's.
    void cycle()
    {
        // The four sessions step before the restarter, as in the main loop. A close the restarter
        // requests is therefore carried out at the next cycle.
        for (unsigned id : {11u, 12u, 21u, 22u})
            session(id)->actualiser();
        restarter->actualiser();
    }
    // Returns everything n cycles printed, so a test can require "" to mean that nothing happened.
    std::string cycles(int n)
    {
        CaptureStdout();
        for (int i = 0; i < n; ++i)
            cycle();
        return GetCapturedStdout();
    }
    int pousser(unsigned voie, int courant)
    {
        ServeurEVSE* s = session(voie)->get_serveurEVSE();
        // Waits until the lane's EVSE server has a port, then has the scripted service push the
        // current to that session. The tests expect 1 from an accepted push.
        GridwardenEssai::attendreQue([&] { return s->get_port() != 0; });
        return ServiceEMSEssai::pousser(s->get_port(), s->get_session_ref(), courant, s->get_ipAddr());
    }

    RacineStation racine;
    ServiceEMSEssai service;
    plateforme::ManualClock horloge;
    std::unique_ptr<ModeleEssai> modele;
    // The default restarter has no model. Each test replaces it with one built on the fixture's
    // model.
    std::unique_ptr<ChargeRestarter> restarter = std::make_unique<ChargeRestarter>(nullptr);
};

TEST_F(Reprise, NothingBeforeActivationAndAnEmptyListEndsTheProcess)
{
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(11, "ABC");
    // Before activer, three cycles print nothing and the state stays 0.
    EXPECT_EQ(cycles(3), "");
    EXPECT_EQ(restarter->get_etat(), 0);

    ChargeRestarter vide(modele.get());
    // An activated restarter with nothing registered logs its end once, even over two actualiser
    // calls, and turns inactive.
    vide.activer();
    CaptureStdout();
    vide.actualiser();
    vide.actualiser();
    const std::string journal = GetCapturedStdout();
    EXPECT_EQ(compter(journal, "End of process for ChargeRestarter"), 1);
    EXPECT_FALSE(vide.estActif());
}

TEST_F(Reprise, TwoChargesOneAfterTheOtherConfirmedWithTheirOwnIdTags)
{
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(11, "ABC");
    enregistrer(12, "XYZ");
    restarter->activer();
    // State 0 finds lane 11's charge, logging meterValue 1501, and state 1 opens the session as a
    // restart with idTag "ABC". The restarter then waits in state 2.
    std::string journal = cycles(2);  // states 0 and 1
    EXPECT_NE(journal.find("new charge request found ( connectorId: 11 | idTag: ABC | meterValue: 1501 ), starting process"),
              std::string::npos) << journal;
    EXPECT_TRUE(session(11)->estOuverte());
    EXPECT_TRUE(session(11)->estReprise());
    EXPECT_EQ(session(11)->get_userID(), "ABC");
    EXPECT_EQ(restarter->get_etat(), 2);
    cycles(1);  // the session's machine moves on
    // Charges are handled one at a time: lane 12 stays closed while lane 11 waits for its
    // set-point.
    EXPECT_EQ(cycles(3), "");  // no answer yet; lane 12 not looked at
    EXPECT_TRUE(session(12)->estFermee());

    // 3 s is well inside the 15 s wait, so the push below still counts.
    horloge.advance(3s);
    ASSERT_EQ(pousser(11, 16), 1);
    journal = cycles(2);  // state 2 sees the set-point, state 3 confirms
    EXPECT_NE(journal.find("session opened, charge is possible -> ok"), std::string::npos);
    EXPECT_TRUE(session(11)->estConfirmee());
    EXPECT_TRUE(session(11)->pretPourLancement());
    EXPECT_EQ(restarter->get_etat(), 0);

    // With lane 11 confirmed and the state back at 0, the next two cycles open lane 12 with its
    // own idTag "XYZ".
    cycles(2);
    EXPECT_TRUE(session(12)->estOuverte());
    EXPECT_EQ(session(12)->get_userID(), "XYZ");
}

TEST_F(Reprise, NoAnswerWithin15SecondsClosesTheSession)
{
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(11, "ABC");
    restarter->activer();
    cycles(3);
    // At 14 s the wait has not run out, so one cycle prints nothing. The extra second reaches 15 s
    // and triggers the timeout.
    horloge.advance(14s);
    EXPECT_EQ(cycles(1), "");
    horloge.advance(1s);
    const std::string journal = cycles(3);
    EXPECT_NE(journal.find("timeout, no answer from the EMS -> process cancelled"), std::string::npos);
    EXPECT_FALSE(session(11)->estConfirmee());
    // The close was requested and carried out at the next session step.
    EXPECT_TRUE(session(11)->estFermee());
    // Exactly one entry is recorded in service.requetes(2) for the whole attempt.
    EXPECT_EQ(service.requetes(2).size(), 1u);
}

TEST_F(Reprise, AZeroSetpointEndsTheAttemptEvenIfMoreComesLater)
{
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(11, "ABC");
    restarter->activer();
    cycles(2);
    // A 0 A set-point ends the attempt at once. The 16 A push that follows does not revive it, and
    // the session is never confirmed.
    ASSERT_EQ(pousser(11, 0), 1);
    const std::string journal = cycles(1);
    pousser(11, 16);
    EXPECT_NE(journal.find("charge only possible if delayed, aborting -> process cancelled"), std::string::npos);
    cycles(2);
    EXPECT_FALSE(session(11)->estConfirmee());
}

TEST_F(Reprise, ChecksBeforeOpening)
{
    struct Cas {
        unsigned voie;
        const char* raison;
    };
    // 99: no such connector; 12: cable unplugged meanwhile; 11: opened by another user, whose
    // session the failed restart leaves alone.
    ASSERT_TRUE(session(11)->ouvrir("AUTRE", 60, false, false));
    modele->get_connecteur(12)->get_cables().get_cableVehicule().set_branche(false);
    const Cas cas[] = {{99, "connector not found -> process cancelled"},
                       {12, "the cable is no more plugged -> process cancelled"},
                       {11, "a session is already opened on the connector -> process cancelled"}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.voie);
        // A new restarter for each case, so that one case's cancelled charge does not carry into
        // the next.
        restarter = std::make_unique<ChargeRestarter>(modele.get());
        enregistrer(k.voie, "ABC");
        restarter->activer();
        const std::string journal = cycles(4);
        EXPECT_NE(journal.find(k.raison), std::string::npos) << journal;
    }
    EXPECT_EQ(session(11)->get_userID(), "AUTRE");
    EXPECT_FALSE(session(11)->estFermetureDemandee());
    EXPECT_TRUE(session(12)->estFermee());

    // A cable that cannot detect a plug is not checked.
    modele->get_connecteur(12)->get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(12, "ABC");
    restarter->activer();
    cycles(2);
    EXPECT_TRUE(session(12)->estOuverte());
}

// The restart's session is refused by the service: the restart ends at once, and a session a
// user opens meanwhile on the connector is not taken for the restart's one.
TEST_F(Reprise, ARefusedOpeningEndsTheRestartAndLeavesAUsersSessionAlone)
{
    restarter = std::make_unique<ChargeRestarter>(modele.get());
    enregistrer(11, "ABC");
    // Scripts the service's reply for cmd_id 1 with an error code. The restart's own opening
    // therefore fails during states 0 and 1.
    service.repondre(1, "{\"cmd_id\":1,\"error_code\":1,\"status\":4}");
    restarter->activer();
    const std::string journal = cycles(2);  // states 0 and 1
    EXPECT_TRUE(session(11)->estFermee());
    EXPECT_NE(journal.find("the session was not opened -> process cancelled"), std::string::npos)
        << journal;

    // The next reply is accepted with session_ref "R2". The user's own opening below uses it.
    service.repondre(1, "{\"cmd_id\":1,\"session_ref\":\"R2\",\"status\":1}");
    CaptureStdout();
    ASSERT_TRUE(session(11)->ouvrir("USER", 3600, false, false));
    GetCapturedStdout();
    // 20 s is past the 15 s wait. The restarter has already ended, so nothing closes or takes over
    // the user's session.
    horloge.advance(20s);
    cycles(4);
    EXPECT_TRUE(session(11)->estOuverte());
    EXPECT_FALSE(session(11)->estFermetureDemandee());
    EXPECT_EQ(session(11)->get_userID(), "USER");
    EXPECT_FALSE(restarter->estActif());
}

}  // namespace
