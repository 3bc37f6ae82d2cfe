// The emergency stop on a whole site while the controller's main loop waits on the disk: the
// lane's durable writes are held by a preloaded slow disk (tools/disque_lent) until the test lets
// them go, and the stop must be seen, and the lanes stopped, all the same. What those writes keep
// then reaches the disk and the central system in its order.

#include "site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

class ArretUrgenceDisqueLent : public testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure() && site)
            std::cerr << "outputs kept in " << site->sorties() << "\n";
        // The held writes are let go before the controller is stopped.
        if (site)
            site->racine.ecrire(PORTE, "");
        site.reset();
    }

    // The site up with the slow disk preloaded into the controller; nothing held yet.
    void demarrer()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        site = std::make_unique<Site>(std::string(test->test_suite_name()) + "." + test->name(),
                                      Site::Options{});
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string avantAsan = asan != nullptr ? asan : "";
        ::setenv("LD_PRELOAD", DISQUE_LENT, 1);
        // The slow disk comes before the sanitizers' runtime in the controller.
        ::setenv("ASAN_OPTIONS", (avantAsan + ":verify_asan_link_order=0").c_str(), 1);
        ::setenv("DISQUE_LENT_MOTIF", site->racine.chemin(MOTIF).c_str(), 1);
        ::setenv("DISQUE_LENT_PORTE", site->racine.chemin(PORTE).c_str(), 1);
        ::setenv("DISQUE_LENT_JOURNAL", site->racine.chemin(JOURNAL).c_str(), 1);
        site->demarrerStation();
        for (const char* nom : {"LD_PRELOAD", "DISQUE_LENT_MOTIF", "DISQUE_LENT_PORTE",
                                "DISQUE_LENT_JOURNAL"})
            ::unsetenv(nom);
        if (asan != nullptr)
            ::setenv("ASAN_OPTIONS", avantAsan.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
        ASSERT_TRUE(attendre([&] { return dernier(2) == "Available"; }));
    }

    // The slow disk's files, in the station root.
    static constexpr const char* MOTIF = "/disque_lent.motif";
    static constexpr const char* PORTE = "/disque_lent.porte";
    static constexpr const char* JOURNAL = "/disque_lent.journal";
    std::string tenues() const { return site->racine.lire(JOURNAL); }

    // The last status the central system received for that connector of the first AC charge
    // point (socket 12 is its connector 2).
    std::string dernier(int connecteur) const
    {
        std::string s;
        for (const Json::Value& r : site->requetes("StatusNotification", "DEMO-AC"))
            if (champ(r, "connectorId") == std::to_string(connecteur))
                s = champ(r, "status");
        return s;
    }

    std::unique_ptr<Site> site;
};

TEST_F(ArretUrgenceDisqueLent, TheStopIsSeenAndTheLanesStoppedWhileTheLoopWaitsOnTheLanesRecord)
{
    ASSERT_NO_FATAL_FAILURE(demarrer());
    // The lane's status record is held on the disk once the vehicle is plugged: the main loop
    // waits in its write.
    site->racine.ecrire(MOTIF, "statut_save_12");
    site->cartes("plug 12");
    ASSERT_TRUE(attendre([&] { return tenues().find("held ") != std::string::npos; }));

    site->cartes("estop on");
    EXPECT_TRUE(site->attendreConsole("BOUTON ARRET D'URGENCE - resetable -> activé"));
    EXPECT_TRUE(site->attendreCartes("ac: side 0 command 1 (stop)"));
    // Still held: the stop owed nothing to the main loop.
    EXPECT_EQ(tenues().find("released "), std::string::npos) << tenues();

    // Let go, the record reaches the disk, then the main loop goes on: the central system hears
    // of the plugged vehicle, in order after the connector was available.
    site->racine.ecrire(PORTE, "");
    ASSERT_TRUE(attendre([&] { return tenues().find("released ") != std::string::npos; }));
    // The record holds Preparing (6), the status the held write carried.
    EXPECT_TRUE(attendre([&] { return site->racine.lire("/home/root/statut_save_12.txt") == "6"; }))
        << site->racine.lire("/home/root/statut_save_12.txt");
    EXPECT_TRUE(attendre([&] { return dernier(2) == "Preparing"; }));
    site->cartes("estop off");
    site->cartes("unplug 12");
    EXPECT_TRUE(attendre([&] { return dernier(2) == "Available"; }));
}

}  // namespace
