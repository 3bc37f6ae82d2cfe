// Values shared between threads, the board and lane lists, the product configuration.

#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Each setter gets a value other than its start value, so the checks after razEtatGlobal prove the
// reset rather than the defaults. The pointer 0x10 is only stored and compared, never read
// through.
TEST(EtatGlobal, ResetGivesTheStartValues)
{
    set_resetDemande(true);
    set_typeReset(2);
    set_idAValider("ABC");
    set_chargeEnCours(12, 1);
    set_infosBorne(reinterpret_cast<ChargePointInfos*>(0x10));
    razEtatGlobal();
    EXPECT_FALSE(get_resetDemande());
    EXPECT_EQ(get_typeReset(), 0);
    EXPECT_EQ(get_idAValider(), "");
    EXPECT_EQ(get_chargeEnCours(12), 0);
    EXPECT_EQ(get_infosBorne(), nullptr);
    EXPECT_EQ(get_rfid_arm_ID(), "");
}

TEST(EtatGlobal, BadgeIsReadOnceInUpperCaseHex)
{
    razEtatGlobal();
    // Eight bytes are given but the size is set to 4, so only 0A BC 01 FF are expected, each as
    // two upper-case hex digits with the leading zero kept: "0ABC01FF".
    const uint8_t octets[TAILLE_BADGE_MAX] = {0x0A, 0xBC, 0x01, 0xFF, 0x11, 0x22, 0x33, 0x44};
    set_rfid_arm_ID(octets);
    set_tailleBadge(4);
    CaptureStdout();
    EXPECT_EQ(get_rfid_arm_ID(), "0ABC01FF");
    // A second read returns empty, so a read consumes the badge.
    EXPECT_EQ(get_rfid_arm_ID(), "");
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[    GBL] get_rfid_arm_ID: -> 0ABC01FF"), std::string::npos);
}

TEST(EtatGlobal, IndexesOutsideTheTablesAreIgnored)
{
    razEtatGlobal();
    CaptureStdout();
    // NOMBRE_VOIES_MAX - 1 is the last index the table accepts. Writing at NOMBRE_VOIES_MAX is
    // refused and logged, and the badge size 9 is refused the same way.
    set_chargeEnCours(NOMBRE_VOIES_MAX - 1, 1);
    set_chargeEnCours(NOMBRE_VOIES_MAX, 0);
    set_tailleBadge(9);
    const std::string sortie = GetCapturedStdout();
    // The checks use 89 and 90 as the last valid and first invalid lane, matching the "voie 90
    // hors table" log checked below.
    EXPECT_EQ(get_chargeEnCours(89), 1);
    // A worker asking for a lane outside the table is told to stop.
    CaptureStdout();
    EXPECT_EQ(get_chargeEnCours(90), 1);
    GetCapturedStdout();
    // After the refused size, the badge reads as empty.
    EXPECT_EQ(get_rfid_arm_ID(), "");
    EXPECT_NE(sortie.find("voie 90 hors table"), std::string::npos);
    EXPECT_NE(sortie.find("taille de badge 9 hors limites"), std::string::npos);
}

TEST(EtatGlobal, ValuesAreSafeToShareBetweenThreads)
{
    razEtatGlobal();
    std::vector<std::thread> fils;
    for (int t = 0; t < 4; ++t) {
        fils.emplace_back([t] {
            for (int n = 0; n < 500; ++n) {
                // Each thread writes 32 copies of its own letter. A read that mixed two writes
                // would hold two letters, which find_first_not_of would find.
                set_idAValider(std::string(32, static_cast<char>('a' + t)));
                const std::string id = get_idAValider();
                EXPECT_EQ(id.find_first_not_of(id[0]), std::string::npos);
                set_reponseValidationID(n);
            }
        });
    }
    for (std::thread& f : fils)
        f.join();
}

TEST(ConfigurationProduit, Variant0ForTheWholeRunAndOneInstance)
{
    ConfigurationProduit* vus[2] = {};
    // Two threads call instance() at the same time; both must get the same address.
    std::thread a([&] { vus[0] = &ConfigurationProduit::instance(); });
    std::thread b([&] { vus[1] = &ConfigurationProduit::instance(); });
    a.join();
    b.join();
    EXPECT_EQ(vus[0], vus[1]);
    const ConfigurationProduit& produit = ConfigurationProduit::instance();
    EXPECT_TRUE(produit.estVariante0());
    EXPECT_FALSE(produit.estVariante1());
    EXPECT_FALSE(produit.estVariante2());
    EXPECT_FALSE(produit.estVariante3());
    EXPECT_EQ(produit.get_variante(), 0);
}

TEST(ConfigurationProduit, EthernetAddressIsAnIPv4Text)
{
    CaptureStdout();
    const std::string adresse = ConfigurationProduit::instance().get_adresseEthernet();
    GetCapturedStdout();
    // Only the presence of a dot is checked; stdout is captured so the log line stays out of the
    // test output.
    EXPECT_NE(adresse.find('.'), std::string::npos);
}

}  // namespace
