#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/crash_point.h"
#include "system/log_throttle.h"
#include "system/station_path.h"
#include "disque_station.h"
#include "refused_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace plateforme;
using namespace std::chrono;

namespace {

// A temporary station root, set as STATION_ROOT for the test's duration.
class TemporaryRoot {
public:
    TemporaryRoot()
    {
        std::string modele = "/tmp/station-root-" + std::to_string(::getpid()) + "-XXXXXX";
        path_ = ::mkdtemp(modele.data());
        const char* old = std::getenv("STATION_ROOT");
        hadOld_ = old != nullptr;
        old_ = old ? old : "";
        ::setenv("STATION_ROOT", path_.c_str(), 1);
    }
    ~TemporaryRoot()
    {
        if (hadOld_)
            ::setenv("STATION_ROOT", old_.c_str(), 1);
        else
            ::unsetenv("STATION_ROOT");
        fs::remove_all(path_);
    }
    const std::string& path() const { return path_; }

    // Installs an executable script as <root>/sbin/<name>.
    void installStub(const std::string& name, const std::string& body) const
    {
        fs::create_directories(path_ + "/sbin");
        const std::string file = path_ + "/sbin/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }

private:
    std::string path_, old_;
    bool hadOld_ = false;
};

// A root whose process has ended without removing it (killed at its time limit) is removed
// after it; the root of a process still running stays.
TEST(TemporaryRoots, ThoseOfEndedProcessesAreRemovedAfterThem)
{
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(enfant, nullptr, 0), enfant);
    std::string abandonnee = "/tmp/station-root-" + std::to_string(enfant) + "-XXXXXX";
    ASSERT_NE(::mkdtemp(abandonnee.data()), nullptr);
    std::ofstream(abandonnee + "/left") << "x";
    TemporaryRoot vivante;
    const CommandResult r = runCommand({CMAKE_COMMAND, "-P", REMOVE_STALE_ROOTS},
                                       {std::chrono::minutes(5), true, true, {}});
    EXPECT_TRUE(r.succeeded()) << r.output;
    EXPECT_FALSE(fs::exists(abandonnee));
    EXPECT_TRUE(fs::exists(vivante.path()));
}

// Where the build arms them, a crash point ends the process by SIGKILL the n-th time the named
// point of that kind is reached (other points and kinds not counted), its line written first; in
// a build that does not arm them, the process runs past it.
TEST(CrashPoint, EndsTheProcessAtTheNamedPointOnlyWhereTheBuildArmsThem)
{
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        ::close(tube[0]);
        ::dup2(tube[1], STDERR_FILENO);
        ::setenv("STATION_CRASH_AT", "essai-apres/StopTransaction:2", 1);
        crashPoint("essai-apres", "StartTransaction");
        crashPoint("essai-avant", "StopTransaction");
        crashPoint("essai-apres");
        crashPoint("essai-apres", "StopTransaction");
        const std::string passe = "past the first\n";
        if (::write(STDERR_FILENO, passe.data(), passe.size()) < 0)
            ::_exit(2);
        crashPoint("essai-apres", "StopTransaction");
        ::_exit(0);
    }
    ::close(tube[1]);
    std::string sortie;
    char c;
    while (::read(tube[0], &c, 1) == 1)
        sortie += c;
    ::close(tube[0]);
    int statut = 0;
    ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
#if CRASH_POINTS_ARMED
    EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL) << statut;
    EXPECT_EQ(sortie, "past the first\nSTATION_CRASH_AT: power cut at essai-apres/StopTransaction\n");
#else
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << statut;
    EXPECT_EQ(sortie, "past the first\n");
#endif
}

TEST(StationPath, PrefixesFixedPathsWithTheRoot)
{
    {
        TemporaryRoot root;
        EXPECT_EQ(stationPath("/home/root/BornePrincipale.txt"), root.path() + "/home/root/BornePrincipale.txt");
        EXPECT_EQ(stationPath("/dev/watchdog"), root.path() + "/dev/watchdog");
        EXPECT_EQ(stationPath("relative/file"), "relative/file");
        ::setenv("STATION_ROOT", (root.path() + "//").c_str(), 1);
        EXPECT_EQ(stationPath("/tarn/update/"), root.path() + "/tarn/update/");
    }
    ::unsetenv("STATION_ROOT");
    EXPECT_EQ(stationPath("/home/root/x"), "/home/root/x");
    ::setenv("STATION_ROOT", "/", 1);
    EXPECT_EQ(stationPath("/home/root/x"), "/home/root/x");
    ::unsetenv("STATION_ROOT");
}

TEST(CommandRunner, ReportsEachWayAProgramEnds)
{
    auto exited = runCommand({"sh", "-c", "exit 3"});
    EXPECT_EQ(exited.issue, CommandResult::Issue::Exited);
    EXPECT_EQ(exited.exitCode, 3);
    EXPECT_FALSE(exited.succeeded());
    EXPECT_EQ(describe(exited), "exit 3");

    auto ok = runCommand({"true"});
    EXPECT_TRUE(ok.succeeded());

    auto killed = runCommand({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.issue, CommandResult::Issue::Signaled);
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_EQ(describe(killed), "signal 15");

    auto missing = runCommand({"/nonexistent/program"});
    EXPECT_EQ(missing.issue, CommandResult::Issue::FailedToStart);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_EQ(describe(missing).rfind("not started: ", 0), 0u);

    auto empty = runCommand({});
    EXPECT_EQ(empty.issue, CommandResult::Issue::FailedToStart);
}

TEST(CommandRunner, ArgumentsAreNeverInterpretedByAShell)
{
    CommandOptions capture;
    capture.captureOutput = true;
    auto r = runCommand({"echo", "a;b", "$(id)", "`x`", "c d"}, capture);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "a;b $(id) `x` c d\n");
}

TEST(CommandRunner, CapturesLargeOutputAndOptionallyStandardError)
{
    CommandOptions capture;
    capture.captureOutput = true;
    auto big = runCommand({"head", "-c", "300000", "/dev/zero"}, capture);
    ASSERT_TRUE(big.succeeded());
    EXPECT_EQ(big.output.size(), 300000u);

    auto separate = runCommand({"sh", "-c", "echo out; echo err >&2"}, capture);
    EXPECT_EQ(separate.output, "out\n");
    capture.mergeStderr = true;
    auto merged = runCommand({"sh", "-c", "echo out; echo err >&2"}, capture);
    EXPECT_EQ(merged.output, "out\nerr\n");
}

TEST(CommandRunner, TimeLimitKillsTheProgram)
{
    CommandOptions limited;
    limited.timeout = milliseconds(200);
    auto r = runCommand({"sleep", "30"}, limited);
    EXPECT_EQ(r.issue, CommandResult::Issue::TimedOut);
    EXPECT_EQ(describe(r), "timed out");

    limited.timeout = seconds(30);
    EXPECT_TRUE(runCommand({"true"}, limited).succeeded());
}

TEST(CommandRunner, MachineCommandsResolveUnderTheRoot)
{
    TemporaryRoot root;
    root.installStub("reboot", "echo \"$0 $*\" > \"$STATION_ROOT/reboot.log\"; exit 0");
    auto r = runMachineCommand({"reboot", "-f"});
    ASSERT_TRUE(r.succeeded()) << describe(r);
    std::ifstream log(root.path() + "/reboot.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, root.path() + "/sbin/reboot -f");

    // A command without its stub under the root fails instead of reaching the host.
    auto absent = runMachineCommand({"hwclock", "-w"});
    EXPECT_EQ(absent.issue, CommandResult::Issue::FailedToStart);
    auto absolute = runMachineCommand({"/sbin/hwclock", "-w"});
    EXPECT_EQ(absolute.issue, CommandResult::Issue::FailedToStart);
}

TEST(CommandRunner, StartsInTheGivenFolderAndFindsARelativeProgramThere)
{
    TemporaryRoot root;
    const std::string dossier = root.path() + "/home/root";
    std::filesystem::create_directories(dossier);
    // A program of that folder, named relative to it: pwd prints where it was started.
    std::filesystem::copy_file("/bin/pwd", dossier + "/ici");
    CommandOptions options;
    options.captureOutput = true;
    options.workingDirectory = dossier;
    auto r = runCommand({"./ici"}, options);
    ASSERT_TRUE(r.succeeded()) << describe(r);
    EXPECT_EQ(r.output, dossier + "\n");
    // Without a folder the program starts in the caller's.
    options.workingDirectory.clear();
    EXPECT_EQ(runCommand({"./ici"}, options).issue, CommandResult::Issue::FailedToStart);
}

TEST(AtomicFile, ReplacesWholeAndKeepsPermissions)
{
    TemporaryRoot root;
    const std::string path = root.path() + "/save.txt";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(writeFileAtomically(path, "second\n"));
    std::string content;
    ASSERT_TRUE(readFile(path, content));
    EXPECT_EQ(content, "second\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator{}), 1);

    // A link in its place is replaced, never written through nor its target's mode taken.
    TemporaryRoot outside;
    const std::string target = outside.path() + "/target";
    std::ofstream(target) << "kept";
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(path, "third"));
    ASSERT_TRUE(readFile(target, content));
    EXPECT_EQ(content, "kept");
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary)
{
    TemporaryRoot root;
    EXPECT_FALSE(writeFileAtomically(root.path() + "/missing-folder/save.txt", "x"));
    std::string content;
    EXPECT_FALSE(readFile(root.path() + "/absent.txt", content));

    // A directory in the way of the rename: the write fails and nothing else changes.
    fs::create_directories(root.path() + "/inway/sub");
    EXPECT_FALSE(writeFileAtomically(root.path() + "/inway", "x"));
    EXPECT_TRUE(fs::is_directory(root.path() + "/inway"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator{}), 1);
}

// What writes cut short by a power loss left: the file's own temporaries only.
TEST(AtomicFile, LeftoverTemporariesOfAFileAreRemoved)
{
    TemporaryRoot root;
    const std::string path = root.path() + "/charge_save_12.txt";
    std::ofstream(path) << "kept";
    for (const char* name : {"/charge_save_12.txt.tmp-a1B2c3", "/charge_save_12.txt.tmp-ZZZZZZ",
                             "/charge_save_12.txt.tmp-short", "/charge_save_13.txt.tmp-a1B2c3",
                             "/charge_save_12.txt.tmp-a1B2c3d", "/ocpp_save.xml.tmp-a1B2c3"})
        std::ofstream(root.path() + name) << "x";
    EXPECT_EQ(removeTemporaryLeftovers(path), 2);
    std::set<std::string> left;
    for (const auto& f : fs::directory_iterator(root.path()))
        left.insert(f.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"charge_save_12.txt", "charge_save_12.txt.tmp-short",
                                           "charge_save_13.txt.tmp-a1B2c3",
                                           "charge_save_12.txt.tmp-a1B2c3d",
                                           "ocpp_save.xml.tmp-a1B2c3"}));
    EXPECT_EQ(removeTemporaryLeftovers(root.path() + "/absent/x.txt"), 0);
}

// The first write of a file in a process removes the temporaries that writes of it cut short
// before the process began, and only those: one made since may be another program's write in
// progress. Later writes of the same file do not look again.
TEST(AtomicFile, TheFirstWriteOfAFileRemovesItsLeftoversFromBeforeTheProcess)
{
    // Last written long before this process began.
    auto vieillir = [](const std::string& nom) {
        const timespec jadis[2] = {{1000000000, 0}, {1000000000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, nom.c_str(), jadis, 0), 0) << nom;
    };
    TemporaryRoot root;
    const std::string path = root.path() + "/users.xml";
    auto temporaire = [&](const std::string& suffixe, bool ancien) {
        const std::string nom = path + ".tmp-" + suffixe;
        std::ofstream(nom) << std::string(1000, 'x');
        if (ancien)
            vieillir(nom);
        return nom;
    };
    const std::string vieux1 = temporaire("a1B2c3", true);
    const std::string vieux2 = temporaire("ZZZZZZ", true);
    const std::string recent = temporaire("n0w000", false);
    const std::string autre = root.path() + "/setup.xml.tmp-a1B2c3";
    std::ofstream(autre) << "x";

    ASSERT_TRUE(writeFileAtomically(path, "<USERS/>"));
    EXPECT_FALSE(fs::exists(vieux1));
    EXPECT_FALSE(fs::exists(vieux2));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(autre));
    // Once a process: a later leftover stays until the next start.
    const std::string apres = temporaire("b2C3d4", true);
    ASSERT_TRUE(writeFileAtomically(path, "<USERS/>"));
    removeLeftoversOnce(path);
    EXPECT_TRUE(fs::exists(apres));
    // A reader may ask first, for a file it opens before any write.
    const std::string lu = root.path() + "/ocpp_save.xml";
    const std::string vieuxLu = root.path() + "/ocpp_save.xml.tmp-q9W8e7";
    std::ofstream(vieuxLu) << "x";
    vieillir(vieuxLu);
    removeLeftoversOnce(lu);
    EXPECT_FALSE(fs::exists(vieuxLu));
}

// Emptying a record must work on a disk that refuses new files: out of inodes, the atomic
// replace cannot make its temporary file, and the file is truncated in place instead. A link
// is never truncated through, and a missing file is already empty.
TEST(AtomicFile, EmptyingNeedsNoNewInode)
{
    TemporaryRoot root;
    const std::string dossier = root.path() + "/home";
    fs::create_directories(dossier);
    DisqueDeStation disque(dossier, "1m", false, 16);
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    const std::string record = dossier + "/charge_save_12.txt";
    ASSERT_TRUE(writeFileAtomically(record, "charge voie 12"));
    TemporaryRoot outside;
    const std::string target = outside.path() + "/target";
    std::ofstream(target) << "kept";
    const std::string link = dossier + "/lien";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    disque.epuiserInodes();

    EXPECT_FALSE(writeFileAtomically(record, std::string()));
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_TRUE(emptyFileDurably(record));
    std::string content = "?";
    ASSERT_TRUE(readFile(record, content));
    EXPECT_EQ(content, "");
    // Nothing was left beside it.
    for (const auto& f : fs::directory_iterator(dossier))
        EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();

    EXPECT_TRUE(emptyFileDurably(dossier + "/absent.txt"));
    EXPECT_FALSE(fs::exists(dossier + "/absent.txt"));
    EXPECT_FALSE(emptyFileDurably(link));
    ASSERT_TRUE(readFile(target, content));
    EXPECT_EQ(content, "kept");
    disque.liberer();
}

TEST(ReadFile, ReadsARegularFileUpToTheCapOnly)
{
    TemporaryRoot root;
    const std::string path = root.path() + "/file.txt";
    std::string content = "stale";
    ReadResult result = readFile(path, content);
    EXPECT_EQ(result.status, ReadResult::missing);
    EXPECT_EQ(result.reason(), "file not found");
    EXPECT_EQ(content, "");

    // Exactly the cap is read; through a link to a regular file too.
    std::ofstream(path, std::ios::binary) << std::string(kMaxReadFileSize, 'x');
    ASSERT_EQ(::symlink(path.c_str(), (root.path() + "/link").c_str()), 0);
    for (const std::string& p : {path, root.path() + "/link"}) {
        result = readFile(p, content);
        EXPECT_TRUE(result) << p;
        EXPECT_EQ(content.size(), kMaxReadFileSize) << p;
    }
    // A caller may hold the file to a cap of its own, and refuse links whatever they name.
    result = readFile(path, content, 10);
    EXPECT_EQ(result.status, ReadResult::tooLarge);
    EXPECT_EQ(result.reason(), "larger than 10 bytes");
    result = readFile(root.path() + "/link", content, kMaxReadFileSize, false);
    EXPECT_EQ(result.status, ReadResult::notRegular);
    EXPECT_EQ(content, "");
    EXPECT_TRUE(readFile(path, content, kMaxReadFileSize, false));

    ::chmod(path.c_str(), 0);
    if (::geteuid() != 0) {
        result = readFile(path, content);
        EXPECT_EQ(result.status, ReadResult::failed);
        EXPECT_EQ(result.reason(), "Permission denied");
    }
}

TEST(ReadFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt)
{
    struct Case {
        RefusedKind kind;
        ReadResult::Status status;
        const char* reason;
    };
    const std::string overCap = "larger than " + std::to_string(kMaxReadFileSize) + " bytes";
    for (const Case& c : {Case{RefusedKind::linkToDevZero, ReadResult::notRegular, "not a regular file"},
                          Case{RefusedKind::fifo, ReadResult::notRegular, "not a regular file"},
                          Case{RefusedKind::directory, ReadResult::notRegular, "not a regular file"},
                          Case{RefusedKind::overCap, ReadResult::tooLarge, overCap.c_str()}}) {
        TemporaryRoot root;
        const std::string path = root.path() + "/file.txt";
        ASSERT_TRUE(makeRefusedFile(path, c.kind)) << refusedKindName(c.kind);
        std::string content = "stale";
        // A FIFO without a writer would block an ordinary open: this must come back at once.
        const ReadResult result = readFile(path, content);
        EXPECT_FALSE(result) << refusedKindName(c.kind);
        EXPECT_EQ(result.status, c.status) << refusedKindName(c.kind);
        EXPECT_EQ(result.reason(), c.reason) << refusedKindName(c.kind);
        EXPECT_EQ(content, "") << refusedKindName(c.kind);
    }
}

TEST(AtomicFile, CorruptFileIsRenamedAsideWithTheEpoch)
{
    TemporaryRoot root;
    ManualClock clock(system_clock::from_time_t(1700000000));
    installerHorloge(&clock);
    const std::string path = root.path() + "/setup.xml";
    std::ofstream(path) << "<broken";
    const std::string aside = renameCorruptAside(path);
    installerHorloge(nullptr);
    EXPECT_EQ(aside, path + ".corrupt-1700000000");
    EXPECT_FALSE(fs::exists(path));
    std::string content;
    ASSERT_TRUE(readFile(aside, content));
    EXPECT_EQ(content, "<broken");
    EXPECT_EQ(renameCorruptAside(path), "");  // nothing left to move
}

TEST(Clock, ManualClockDrivesTheInstalledClock)
{
    const auto before = horloge().monotonic();
    EXPECT_LE(before, steady_clock::now());

    ManualClock manual(system_clock::from_time_t(1000));
    installerHorloge(&manual);
    const auto start = horloge().monotonic();
    manual.advance(minutes(20));
    EXPECT_EQ(horloge().monotonic() - start, minutes(20));
    EXPECT_EQ(horloge().wall(), system_clock::from_time_t(1000 + 1200));
    manual.setWall(system_clock::from_time_t(5));
    EXPECT_EQ(horloge().wall(), system_clock::from_time_t(5));
    EXPECT_EQ(horloge().monotonic() - start, minutes(20));  // setting the time is not elapsed time
    installerHorloge(nullptr);
    EXPECT_GE(horloge().wall(), system_clock::from_time_t(1700000000));
}

// A wait on the station clock: a long wait passes as fast as the test moves the manual clock,
// and the work given runs between two looks at the clock.
TEST(Clock, WaitEndsOnceTheStationClockHasMoved)
{
    ManualClock manual;
    installerHorloge(&manual);
    int tours = 0;
    patienter(seconds(46), milliseconds(1), [&] {
        ++tours;
        manual.advance(seconds(10));
    });
    EXPECT_EQ(tours, 5);
    EXPECT_EQ(manual.monotonic().time_since_epoch(), seconds(50));
    tours = 0;
    patienter(seconds(0), milliseconds(1), [&] { ++tours; });
    EXPECT_EQ(tours, 1);

    // A wait that may be ended early: by its condition, the clock standing still, or by the time.
    tours = 0;
    EXPECT_FALSE(patienterSauf(seconds(8), milliseconds(1), [&] { return ++tours == 3; }));
    EXPECT_EQ(tours, 3);
    EXPECT_EQ(manual.monotonic().time_since_epoch(), seconds(50));
    EXPECT_TRUE(patienterSauf(seconds(8), milliseconds(1), [&] {
        manual.advance(seconds(5));
        return false;
    }));
    installerHorloge(nullptr);
}

// A thread that sleeps until a time of the station clock: on the system clock it sleeps the time
// left; on a manual clock it sleeps until a move brings the time; another thread wakes it early
// after changing what its condition looks at.
TEST(Clock, SleeperOnTheStationClockWakesWhenATestMovesIt)
{
    const auto bientot = horloge().monotonic() + milliseconds(30);
    const nanoseconds reste = horloge().attenteReelle(bientot);
    EXPECT_GT(reste, milliseconds(0));
    EXPECT_LE(reste, milliseconds(30));
    EXPECT_EQ(horloge().attenteReelle(bientot - hours(1)), nanoseconds::zero());
    Dormeur dormeur;
    EXPECT_TRUE(dormeur.dormirJusqua(horloge().monotonic() + milliseconds(5)));

    ManualClock manual;
    installerHorloge(&manual);
    const auto echeance = manual.monotonic() + minutes(10);
    EXPECT_EQ(horloge().attenteReelle(echeance), nanoseconds::max());
    std::atomic<int> reveils{0};
    bool atteinte = false;
    std::thread dormeurManuel([&] {
        atteinte = dormeur.dormirJusqua(echeance, [&] {
            ++reveils;
            return false;
        });
    });
    while (reveils == 0)
        std::this_thread::sleep_for(milliseconds(1));
    manual.advance(minutes(5));
    manual.setWall(system_clock::from_time_t(5));
    manual.advance(minutes(5));
    dormeurManuel.join();
    EXPECT_TRUE(atteinte);
    EXPECT_GE(reveils, 2);

    std::atomic<bool> fin{false};
    std::thread arrete([&] {
        atteinte = dormeur.dormirJusqua(steady_clock::time_point::max(), [&] { return fin.load(); });
    });
    fin = true;
    dormeur.reveiller();
    arrete.join();
    EXPECT_FALSE(atteinte);
    installerHorloge(nullptr);
}

}  // namespace

TEST(LogThrottle, LetsALineThroughOncePerInterval)
{
    LogThrottle throttle(seconds(10));
    const auto start = steady_clock::time_point{} + hours(1);
    EXPECT_TRUE(throttle.allow(start));
    EXPECT_FALSE(throttle.allow(start + milliseconds(100)));
    EXPECT_FALSE(throttle.allow(start + milliseconds(9999)));
    EXPECT_TRUE(throttle.allow(start + seconds(10)));
    EXPECT_FALSE(throttle.allow(start + seconds(15)));
    EXPECT_TRUE(throttle.allow(start + seconds(21)));
}
