// A charge led by the screens from the connector choice to the unplug, in the composed station
// controller with its main loop, the board simulator and gridwarden as the energy-management
// service: the administrator's badge, a parking time, the plug, the session opened at the service,
// its set-point, the launch by the main loop, the StartTransaction, the charge information, the
// stop by the same badge (StopTransaction with the reason Local), the unplug screen, then
// standby once the vehicle has left. On an AC socket and on the CHAdeMO connector, whose charge
// point has OCPP disabled: its transaction requests are dropped when queued.

#include "Contexte/puissance.h"
#include "Sessions/session.h"
#include "ecrans_station.h"

namespace {

struct Prise {
    unsigned id;
    const char* nom;
    // The connector sees the plug itself; otherwise the user skips the plug-in wait once
    // plugged.
    bool detecteBranchement;
    // Its charge point speaks OCPP (the DC charge point of the station has it disabled: its
    // transaction requests are dropped when queued).
    bool ocpp;
};

class ChargeParLesEcrans : public EcransStation, public testing::WithParamInterface<Prise> {
protected:
    ChargeParLesEcrans() : EcransStation(true) {}

    // The transaction requests of that kind for the charge: saved, or dropped when queued.
    std::size_t transactions(const std::string& kind)
    {
        if (GetParam().ocpp)
            return requetesOCPP(kind, ADMIN).size();
        return static_cast<std::size_t>(
            compter(station.console(), "message supprimé: [" + kind + "]"));
    }
};

TEST_P(ChargeParLesEcrans, FromTheConnectorChoiceToTheUnplug)
{
    const unsigned id = GetParam().id;
    Session* session = station.connecteur(id)->get_session();
    choisirPrise(static_cast<int>(id));
    presenterBadge(ADMIN);
    // The session is opened at the service, which gives its set-point; the main loop launches
    // the charge once the screens confirmed it.
    choisirTempsEtBrancher("plug " + std::to_string(id), !GetParam().detecteBranchement);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                  "sigAFF_PANNEAU__BADGE__ACQUISITION",
                                  "sigAFF_PANNEAU__BADGE__VALIDATION",
                                  "sigAFF_PANNEAU__BADGE__ACCEPTE",
                                  "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION",
                                  "sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT",
                                  "sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
                                  "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT"}));
    EXPECT_TRUE(session->estConfirmee());
    EXPECT_NE(session->get_consigne(), 0);
    EXPECT_TRUE(gridwarden->attendre("Session reference is " + session->get_referenceSession()));
    EXPECT_TRUE(gridwarden->attendre("New setpoints have been sent for session (" +
                                     session->get_referenceSession() + ")"));
    ASSERT_TRUE(station.tourner([&] { return transactions("StartTransaction") == 1; }));
    if (GetParam().ocpp) {
        EXPECT_EQ(requetesOCPP("StartTransaction", ADMIN)[0].connecteur, id % 10);
    }
    ASSERT_TRUE(station.tourner([&] { return session->chargeNotifieeLancee(); }));
    const std::string console = station.console();
    EXPECT_NE(console.find("charge notifiée [en cours de lancement]"), std::string::npos);

    // Back on standby, the user picks the connector again: its charge, then the stop.
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
    choisirPrise(static_cast<int>(id));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"));
    ASSERT_TRUE(etat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    toucherGenerique(1);
    presenterBadge(ADMIN);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"));
    station.commander(("unplug " + std::to_string(id)).c_str());
    // The vehicle gone, or the unplug screen's 50 s over (a cable that stays attached to the
    // station, or a plug the connector cannot see): standby.
    ASSERT_TRUE(station.tourner([&] { return meg()->get_etat() == AFF_PANNEAU__VEILLE__B; }, 20s));
    EXPECT_EQ(recus_(),
              (Panneaux{"sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE",
                        "sigAFF_PANNEAU__PRISE__SELECTION",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS",
                        "sigAFF_PANNEAU__BADGE__ACQUISITION",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE",
                        "sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE"}));
    // The charge closed (an AC charge once the vehicle has left): its transaction ends Local.
    ASSERT_TRUE(station.tourner([&] { return transactions("StopTransaction") == 1; }));
    if (GetParam().ocpp) {
        EXPECT_EQ(requetesOCPP("StopTransaction", ADMIN)[0].raison, RAISON_LOCAL);
    }
    EXPECT_TRUE(station.tourner([&] { return session->estFermee(); }));
    EXPECT_TRUE(station.tourner(
        [&] { return station.contexte->get_puissance()->get_voiesEnCharge().empty(); }));
    // Launched once.
    EXPECT_EQ(transactions("StartTransaction"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Prises, ChargeParLesEcrans,
                         testing::Values(Prise{12, "AC", true, true}, Prise{31, "CHAdeMO", false, false}),
                         [](const testing::TestParamInfo<Prise>& info) { return info.param.nom; });

}  // namespace
