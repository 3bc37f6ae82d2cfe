// Which connectors the main loop allows for a new charge, on the product's station model (side 1:
// 11 and 12, side 2: 21 and 22, each side a status group; the DC charge point's 31 and 32 in the
// DC status group), and the connector buttons' colour the screens get from it.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "Sessions/session.h"
#include "ihm/interactions_qml_cpp.h"
#include "meg_essai.h"

#include <string>
#include <vector>

namespace {

using Ids = std::vector<unsigned>;

struct Cas {
    const char* nom;
    bool differees;
    int maximum;
    Ids enCharge;  // the sequence-running flag set
    Ids sessions;  // an open session
    Ids cables;    // a vehicle plugged
    Ids autorises;
};

class ConnecteursAutorises : public MegEssai, public testing::WithParamInterface<Cas> {};

TEST_P(ConnecteursAutorises, FollowTheDelayedChargesTheLimitAndTheStatusGroups)
{
    const Cas& cas = GetParam();
    creerVoies();
    infos.set_delayed_charges_enable(cas.differees, false);
    infos.set_concurrent_charges_max(cas.maximum, false);
    const Ids tous{11, 12, 21, 22, 31, 32};
    for (unsigned id : tous) {
        connecteur(id)->get_etat()->get_statut().affecterStatut(STATUT_DISPONIBLE);
        // Left over from a former pass: the step decides afresh.
        connecteur(id)->set_autorise(false);
    }
    for (unsigned id : cas.enCharge)
        connecteur(id)->set_enCharge(true);
    testing::internal::CaptureStdout();
    for (unsigned id : cas.sessions)
        ASSERT_TRUE(connecteur(id)->get_session()->ouvrir("04A1B2C3", 1800, false, false)) << id;
    testing::internal::GetCapturedStdout();
    for (unsigned id : cas.cables)
        connecteur(id)->get_cables().get_cableVehicule().set_branche(true);

    contexte.autoriserConnecteurs();

    InteractionsQMLCPP pont(nullptr);
    pont.set_meg(&meg());
    Ids autorises;
    for (unsigned id : tous) {
        const bool autorise = connecteur(id)->get_autorise();
        if (autorise)
            autorises.push_back(id);
        // A free connector that may not start a charge is grey on the screen.
        const bool ouverte = connecteur(id)->get_session()->estOuverte();
        EXPECT_EQ(pont.getConnectorSelectionButtonColor(id),
                  ouverte ? "blue" : autorise ? "#009b00" : "grey")
            << id;
    }
    EXPECT_EQ(autorises, cas.autorises);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ConnecteursAutorises,
    testing::Values(
        // Delayed charges wait their turn: every connector may be chosen, whatever is running.
        Cas{"DelayedChargesAllowEveryConnector", true, 1, {11}, {21}, {}, {11, 12, 21, 22, 31, 32}},
        Cas{"UnderTheLimitEveryConnector", false, 2, {11}, {}, {}, {11, 12, 21, 22, 31, 32}},
        Cas{"LimitReachedOnlyThoseInUse", false, 1, {11}, {}, {}, {11}},
        // A vehicle plugged on side 2 without a session: its side may still be chosen.
        Cas{"LimitReachedAPluggedSideWithoutSessionStaysChoosable", false, 1, {11}, {}, {21},
            {11, 21, 22}},
        // Side 2 holds a session: its other connector waits, the other sides do not.
        Cas{"ABusySideWithASessionKeepsOnlyItsConnectorInUse", false, 6, {}, {21}, {},
            {11, 12, 21, 31, 32}},
        Cas{"LimitReachedBySessionAndCharge", false, 2, {31}, {21}, {}, {21, 31}},
        Cas{"TheDCGroupWithASessionKeepsOnlyItsConnectorInUse", false, 6, {}, {31}, {32},
            {11, 12, 21, 22, 31}}),
    [](const testing::TestParamInfo<Cas>& info) { return std::string(info.param.nom); });

}  // namespace
