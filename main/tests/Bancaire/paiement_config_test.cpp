// The payment configuration of a connector: its mode with its log line, activation, closing
// request and the tests the screen state machine reads.

#include "Bancaire/paiement_config.h"

#include <gtest/gtest.h>

namespace {

// Each case sets a mode, activates it or not, and then checks both tests. A mode outside the named
// ones (3) counts as finished and as needing no activation.
TEST(PaiementConfig, TestsFollowModeAndActivation)
{
    struct Cas {
        int mode;
        bool actif;
        bool termine;
        bool sansActivation;
    };
    const Cas cas[] = {
        {PaiementConfig::MODE_AUCUN, false, true, false},
        {PaiementConfig::MODE_BADGE, false, false, true},
        {PaiementConfig::MODE_BADGE, true, true, false},
        {PaiementConfig::MODE_CARTE_BANCAIRE, false, false, true},
        {PaiementConfig::MODE_CARTE_BANCAIRE, true, true, false},
        {3, false, true, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.actif ? " active" : ""));
        PaiementConfig p;
        // set_mode writes a log line; it is captured here and dropped so it stays out of the test
        // output.
        testing::internal::CaptureStdout();
        p.set_mode(c.mode);
        testing::internal::GetCapturedStdout();
        if (c.actif)
            p.activer();
        EXPECT_EQ(p.estTermine(), c.termine);
        EXPECT_EQ(p.estModeSansActivation(), c.sansActivation);
    }
}

TEST(PaiementConfig, ModeChangeIsLoggedOnce)
{
    struct Cas {
        int mode;
        const char* ligne;
    };
    const Cas cas[] = {{1, "Mode de paiement: badge RFID"},
                       {2, "Mode de paiement: NFC"},
                       {0, "Mode de paiement: mode non affecté"},
                       {7, "Mode de paiement: inconnu ou affichage non géré"}};
    PaiementConfig p;
    for (const Cas& c : cas) {
        testing::internal::CaptureStdout();
        // The mode is set twice, but only one line is expected, so setting an unchanged mode logs
        // nothing.
        p.set_mode(c.mode);
        p.set_mode(c.mode);
        const std::string sortie = testing::internal::GetCapturedStdout();
        // The first 21 characters of the output are left out of the comparison; the tag and the
        // mode's text must match exactly.
        EXPECT_EQ(sortie.substr(21), std::string("[   ][ P.CONF] ") + c.ligne + "\n") << sortie;
    }
    // Mode changes never set the cancel request; only demanderAnnulation does.
    EXPECT_FALSE(p.get_demandeAnnulation());
    p.demanderAnnulation();
    EXPECT_TRUE(p.get_demandeAnnulation());
}

}  // namespace
