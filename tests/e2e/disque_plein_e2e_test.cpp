// A disk that refuses writes costs durability, never a transaction: the station's /home/root on
// a small file system of its own (a tmpfs) filled up, or out of inodes, at a chosen moment of a
// charge (its start, its end, the restart after a power cut, a reset the central system orders)
// and freed later. Each case is judged by what the central system received: every transaction
// started once and stopped once with its own id, no MeterValues or StopTransaction without one,
// nothing twice; and the saved requests written and drained in the end. Out of inodes at the
// restart, a restarted charge whose launch the lane refuses gives its session back, and the
// connector takes the next charge once there is room.

#include "disque_station.h"
#include "site.h"
#include "verificateur_ocpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace {

const std::string badge = "04A1B2C3";

class DisquePlein : public testing::Test {
protected:
    DisquePlein() { options.ecran = true; }

    void SetUp() override
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        site = std::make_unique<Site>(std::string(test->test_suite_name()) + "." + test->name(),
                                      options);
        // The badge is known to the station: a charge needs no Authorize.
        site->racine.ecrire("/home/root/users.xml",
                            "<USERS><list type=\"admin\" version=\"0\"><user UID=\"" + badge +
                                "\"/></list></USERS>\n");
        disque = std::make_unique<DisqueDeStation>(site->racine.chemin("/home/root"), "1m", true,
                                                   kInodes);
        if (!disque->estMonte())
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disque->raison();
    }

    void TearDown() override
    {
        if (site && HasFailure())
            std::cerr << "outputs kept in " << site->sorties() << "\n";
        // The station's files first, then the root they lie in.
        if (site)
            site->tuerStation();
        disque.reset();
        site.reset();
    }

    // A charge on socket 12 through the screens, until the central system has its
    // StartTransaction and `mesures` MeterValues in all.
    void charger(std::size_t starts, std::size_t mesures)
    {
        ASSERT_TRUE(site->chargerAuxEcrans(badge)) << site->dernierPanneau() << " shown";
        ASSERT_TRUE(site->attendreRequetes("StartTransaction", starts));
        ASSERT_TRUE(site->attendreRequetes("MeterValues", mesures));
    }

    // The vehicle leaves: the charge ends, and the central system gets the n-th StopTransaction.
    void debrancher(std::size_t stops)
    {
        site->cartes("unplug 12");
        ASSERT_TRUE(site->attendreRequetes("StopTransaction", stops));
    }

    // The disk has room again: the station writes what it held in memory, with no restart.
    // (Room the station made itself, emptying a file, may have ended a refusal already: each
    // refusal that began has ended.)
    void liberer()
    {
        disque->liberer();
        ASSERT_TRUE(attendre([&] {
            const std::string console = site->console();
            return compter(console, "écrit de nouveau après") >=
                   compter(console, "-> requêtes gardées en mémoire");
        }));
    }

    // A Reset Soft from the central system, accepted; the central system goes away with the
    // reset's StopTransaction, as a server that restarts or a cut network would. The station
    // stops the charge and sends it as soon as it takes the reset, before the test may even have
    // the answer: armed beforehand, the central system never answers it.
    void reinitialiserPuisPartir()
    {
        absences = compter(site->console(), "[PDC 1][Messagerie] Serveur - X  -");
        site->centrale->couperALaProchaine("StopTransaction");
        const Json::Value reponse = site->appeler("Reset", objet({{"type", "Soft"}}), "DEMO-AC");
        ASSERT_EQ(reponse["result"]["status"].asString(), "Accepted") << reponse;
    }

    // The controller ordered the machine's reboot (its command is recorded, never run).
    bool redemarrageOrdonne() const
    {
        return site->racine.lire("/sbin/reboot.log").find("-f") != std::string::npos;
    }

    // Before its reboot the controller waits for what memory alone holds, the OCPP link still
    // up: it waits having found the central system away (its heartbeats then go every 10 s at
    // most, so it finds it back by itself).
    void attendreLAttenteDuRedemarrage()
    {
        const std::string attente = "gardée(s) en mémoire seulement: redémarrage dès";
        ASSERT_TRUE(attendre([&] {
            return site->console().find(attente) != std::string::npos || redemarrageOrdonne();
        }));
        ASSERT_FALSE(redemarrageOrdonne()) << "rebooted with requests that memory alone held";
        ASSERT_TRUE(site->attendreConsole("[PDC 1][Messagerie] Serveur - X  -", absences + 1));
        EXPECT_FALSE(redemarrageOrdonne());
    }

    // A power cut, before the disk is filled. A save it cut short leaves its temporary file
    // beside the file, and the restart removes it before it first writes that file: the inode
    // and blocks that frees would let the restart's first save through the disk filled after
    // the cut. They are removed with the cut, so the disk stays full through the restart.
    void couper()
    {
        site->tuerStation();
        static const std::regex temporaire("\\.tmp-[A-Za-z0-9]{6}$");
        for (const auto& f : std::filesystem::directory_iterator(site->racine.chemin("/home/root")))
            if (std::regex_search(f.path().filename().string(), temporaire))
                std::filesystem::remove(f.path());
    }

    // A power cut at the first moment the station's files are as `etat` says: the station is
    // frozen (every thread stopped, so its files no longer change), its files read, and it is
    // cut there or let go on.
    void couperQuand(const std::function<bool()>& etat)
    {
        const pid_t pid = site->pidStation();
        ASSERT_TRUE(attendre([&] {
            ::kill(pid, SIGSTOP);
            int statut = 0;
            if (::waitpid(pid, &statut, WUNTRACED) != pid || !WIFSTOPPED(statut))
                return false;
            if (etat())
                return true;
            ::kill(pid, SIGCONT);
            return false;
        }));
        couper();
    }

    // The reboot the controller ordered: the machine restarts, which the controller does not
    // outlive.
    void redemarrer()
    {
        ASSERT_TRUE(attendre([&] { return redemarrageOrdonne(); }));
        site->tuerStation();
    }

    // The faults of the central system's record: OCPP's rules, and any MeterValues or
    // StopTransaction that names no transaction.
    std::vector<std::string> fautes() const
    {
        const std::vector<Json::Value> requetes = site->centrale->requetes();
        std::vector<std::string> f = verifierEchange(requetes, site->transactions());
        for (const char* action : {"MeterValues", "StopTransaction"})
            for (const Json::Value& r : site->requetes(action))
                if (champ(r, "transactionId") == "0")
                    f.push_back(std::string(action) + " with transactionId 0");
        return f;
    }

    // The record holds those transactions, started and stopped, and nothing else is left to
    // send: the saved requests on disk hold no transaction message, the charge file no charge.
    void juger(const std::vector<std::string>& attendues)
    {
        std::vector<std::string> recues;
        std::vector<std::string> f;
        auto vide = [&] {
            const std::string sauve = site->racine.lire("/home/root/ocpp_save.xml");
            return sauve.find("Transaction") == std::string::npos &&
                   sauve.find("MeterValues") == std::string::npos &&
                   site->racine.lire("/home/root/charge_save_12.txt").empty();
        };
        attendre([&] {
            f = fautes();
            recues = transactionsArretees(site->centrale->requetes(), site->transactions());
            return f.empty() && recues == attendues && vide();
        });
        const std::string record =
            "central system's record: " + site->sorties() + "/central-journal.jsonl";
        EXPECT_THAT(f, testing::IsEmpty()) << record;
        EXPECT_THAT(recues, testing::ElementsAreArray(attendues)) << record;
        EXPECT_TRUE(vide()) << site->racine.lire("/home/root/ocpp_save.xml");
        EXPECT_EQ(site->requetes("StartTransaction").size(), attendues.size()) << record;
        EXPECT_EQ(site->requetes("StopTransaction").size(), attendues.size()) << record;
    }

    // Room for the station's files, and few enough to run out of in a moment.
    static constexpr unsigned kInodes = 2048;
    Site::Options options;
    std::unique_ptr<Site> site;
    std::unique_ptr<DisqueDeStation> disque;
    // How often the controller had found the central system away before the reset.
    int absences = 0;
};

// The central system's remote starts are orders: no one at the station completes them.
class DisquePleinDistant : public DisquePlein {
protected:
    DisquePleinDistant() { options.borne = "SkipUserActionsOnRemoteStartTxRequests\ny\n"; }

    // A remote start on socket 12: the central system's answer.
    std::string demarrerADistance()
    {
        return site->appeler("RemoteStartTransaction",
                             objet({{"connectorId", 2}, {"idTag", badge}}), "DEMO-AC")
            ["result"]["status"].asString();
    }
};

// The disk refuses from before the charge: its StartTransaction is sent from memory, and its
// meter values and its end carry the id the central system gave.
TEST_F(DisquePlein, AChargeStartedOnAFullDiskRunsUnderATransactionTheCentralSystemKnows)
{
    site->demarrerStation();
    disque->remplir();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    EXPECT_TRUE(site->attendreConsole("Erreur sauvegarde document"));
    ASSERT_NO_FATAL_FAILURE(debrancher(1));
    ASSERT_NO_FATAL_FAILURE(liberer());
    juger({"DEMO-AC/101"});
}

// The disk fills during the charge: its StopTransaction is sent from memory at the unplug, the
// lane is free once it is answered, and the next charge runs while the disk still refuses.
TEST_F(DisquePlein, AFullDiskAtTheEndOfAChargeStillStopsItAndFreesTheLane)
{
    site->demarrerStation();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    disque->remplir();
    ASSERT_NO_FATAL_FAILURE(debrancher(1));
    ASSERT_NO_FATAL_FAILURE(charger(2, site->requetes("MeterValues").size() + 1));
    ASSERT_NO_FATAL_FAILURE(debrancher(2));
    ASSERT_NO_FATAL_FAILURE(liberer());
    juger({"DEMO-AC/101", "DEMO-AC/102"});
}

// A power cut during the charge, then a full disk at the restart: the restoration's
// StopTransaction is sent from memory, the charge file holds the end until it is answered, and
// the next charge on the socket, once there is room, has its own transaction.
TEST_F(DisquePlein, AFullDiskAtTheRestartStillStopsTheCutTransaction)
{
    site->demarrerStation();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    couper();
    // The vehicle leaves while the station is off.
    site->cartes("unplug 12");
    disque->remplir();
    site->demarrerStation();
    ASSERT_TRUE(site->attendreConsole(
        "Restoration: saved charge's data -> StopTransaction not on disk yet, file kept"));
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1));
    ASSERT_NO_FATAL_FAILURE(liberer());
    ASSERT_NO_FATAL_FAILURE(charger(2, site->requetes("MeterValues").size() + 1));
    ASSERT_NO_FATAL_FAILURE(debrancher(2));
    juger({"DEMO-AC/101", "DEMO-AC/102"});
}

// Out of inodes, blocks to spare, at the unplug: the StopTransaction is answered, and the
// charge's records (its charge file, its energy-management session) are emptied in place, so
// that a cut afterwards finds no charge: the restoration closes nothing a second time.
TEST_F(DisquePlein, OutOfInodesAtTheUnplugThenACutStopsTheTransactionOnce)
{
    site->demarrerStation();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    disque->epuiserInodes();
    ASSERT_NO_FATAL_FAILURE(debrancher(1));
    // The cut comes once the station has taken the StopTransaction's answer, not merely once
    // the central system has the request: a StopTransaction its journal took stays in the saved
    // requests until the answer is read, and a cut before that would rightly send it again.
    ASSERT_TRUE(attendre([&] {
        return site->racine.lire("/home/root/charge_save_12.txt").empty() &&
               site->racine.lire("/home/root/ems_session_12.txt").empty() &&
               site->racine.lire("/home/root/ocpp_save.xml").find("StopTransaction") ==
                   std::string::npos &&
               site->racine.lire("/home/root/ocpp_save.xml.journal").find("StopTransaction") ==
                   std::string::npos;
    })) << site->racine.lire("/home/root/charge_save_12.txt");
    site->tuerStation();
    site->demarrerStation();
    // The restoration runs before the boot.
    ASSERT_TRUE(site->attendreRequetes("BootNotification", 2, "DEMO-AC"));
    EXPECT_EQ(compter(site->console(), "generating OCPP StopTransaction message"), 0)
        << site->console();
    disque->liberer();
    juger({"DEMO-AC/101"});
}

// A Soft reset during a charge started on a full disk, the central system away from the reset's
// StopTransaction on: that request is held in memory alone, so the reboot waits, the station
// sending it meanwhile; the central system back, it is answered, and the station reboots. One
// StopTransaction, the reset's own.
TEST_F(DisquePlein, ASoftResetOnAFullDiskRebootsOnceItsStopIsAnswered)
{
    site->demarrerStation();
    disque->remplir();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    ASSERT_NO_FATAL_FAILURE(reinitialiserPuisPartir());
    ASSERT_NO_FATAL_FAILURE(attendreLAttenteDuRedemarrage());
    site->centrale->reprendre();
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1));
    ASSERT_NO_FATAL_FAILURE(redemarrer());
    disque->liberer();
    site->demarrerStation();
    juger({"DEMO-AC/101"});
    EXPECT_EQ(champ(site->requetes("StopTransaction").at(0), "reason"), "SoftReset");
}

// The same with the central system away for longer, but room again while the reset waits: the
// StopTransaction reaches the disk, the station reboots, and sends it once the central system
// is back.
TEST_F(DisquePlein, ASoftResetOnAFullDiskRebootsOnceItsStopIsOnDisk)
{
    site->demarrerStation();
    disque->remplir();
    ASSERT_NO_FATAL_FAILURE(charger(1, 2));
    ASSERT_NO_FATAL_FAILURE(reinitialiserPuisPartir());
    ASSERT_NO_FATAL_FAILURE(attendreLAttenteDuRedemarrage());
    ASSERT_NO_FATAL_FAILURE(liberer());
    ASSERT_NO_FATAL_FAILURE(redemarrer());
    EXPECT_TRUE(site->requetes("StopTransaction").empty());
    site->centrale->reprendre();
    site->demarrerStation();
    juger({"DEMO-AC/101"});
    EXPECT_EQ(champ(site->requetes("StopTransaction").at(0), "reason"), "SoftReset");
}

// A power cut during a remote-started charge, the vehicle still plugged, then a restart on a
// disk out of inodes with the central system away: the restoration's StopTransaction can reach
// neither the disk nor the central system, so the charge's end stays unsettled and the lane
// refuses the restarted charge's launch. The session the restart opened for it is closed at once
// and the energy-management service has its end; once the central system is back and the disk
// has room, the next remote start on the connector is accepted and charges under a transaction
// of its own.
TEST_F(DisquePleinDistant, ARestartTheLaneRefusesClosesItsSessionAndTheNextRemoteStartCharges)
{
    site->demarrerStation();
    ASSERT_TRUE(attendre([&] {
        const std::vector<Json::Value> statuts = site->requetes("StatusNotification", "DEMO-AC");
        return std::any_of(statuts.begin(), statuts.end(), [](const Json::Value& r) {
            return champ(r, "connectorId") == "2" && champ(r, "status") == "Available";
        });
    }));
    ASSERT_EQ(demarrerADistance(), "Accepted");
    site->cartes("plug 12");
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 1));
    ASSERT_TRUE(site->attendreRequetes("MeterValues", 2));
    // The cut comes while every saved request is answered: the saved-request file is then the
    // empty skeleton, which the restoration's StopTransaction must rewrite whole, and that takes
    // an inode. Cut while a meter value is in flight, the file holds it and the StopTransaction
    // goes to its journal, which takes none: it would be on disk.
    couperQuand([&] {
        return site->racine.lire("/home/root/ocpp_save.xml").find("<header>") == std::string::npos;
    });
    disque->epuiserInodes();
    site->centrale->couper();
    site->demarrerStation();
    ASSERT_TRUE(site->attendreConsole(
        "Restoration: saved charge's data -> StopTransaction not on disk yet, file kept"));
    ASSERT_TRUE(site->attendreConsole("session opened, charge is possible -> ok"));
    ASSERT_TRUE(site->attendreConsole(
        "StopTransaction de la charge précédente non sauvegardé - lancement refusé"));
    ASSERT_TRUE(site->attendreConsole("Commande start sur voie 12 -> start non effectué"));
    // The restart's session, as its launch named it.
    std::string reference;
    ASSERT_TRUE(attendre([&] {
        static const std::regex lancement(
            "Session reference \\(([^)]+)\\) charge notifiée \\[en cours de lancement\\]");
        const std::string console = site->console();
        std::smatch m;
        if (std::regex_search(console, m, lancement))
            reference = m[1].str();
        return !reference.empty();
    }));

    site->centrale->reprendre();
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1));
    ASSERT_NO_FATAL_FAILURE(liberer());
    ASSERT_TRUE(attendre([&] { return site->racine.lire("/home/root/charge_save_12.txt").empty(); }));
    // The connector takes the next charge: the refused one's session was closed, and the service
    // has its end.
    ASSERT_EQ(demarrerADistance(), "Accepted");
    const std::string arret = "Session (" + reference + ") stopped !";
    EXPECT_TRUE(attendre([&] { return site->sortieGridwarden().find(arret) != std::string::npos; }))
        << arret;
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 2));
    ASSERT_TRUE(site->attendreRequetes("MeterValues", site->requetes("MeterValues").size() + 1));
    ASSERT_NO_FATAL_FAILURE(debrancher(2));
    juger({"DEMO-AC/101", "DEMO-AC/102"});
}

}  // namespace
