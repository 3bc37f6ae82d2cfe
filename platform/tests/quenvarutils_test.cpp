/*
 * Tests the grid and connectivity lookups of the quenvarutils library against files that each test
 * writes under a fresh temporary root named by STATION_ROOT. The GridLibrary fixture makes that
 * root before each test and removes it after, and its write helper puts a file at a path below it.
 * The tests cover reading integers back after writes, refusing bad names and values, two processes
 * writing at once, phase ids per side and interface addresses. A parameterised suite checks that
 * grid files of each refused kind are reported once on standard error and left untouched.
 */
#include "quenvarutils/quenvarutils.h"
#include "refused_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class GridLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string modele = (fs::temp_directory_path() / "quenvar-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the writable buffer, so every test gets its own folder.
        root_ = ::mkdtemp(modele.data());
        ::setenv("STATION_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("STATION_ROOT");
        // STATION_ROOT is unset before the folder goes, so nothing later resolves paths under a
        // removed root.
        fs::remove_all(root_);
    }
    void write(const std::string& relative, const std::string& content)
    {
        // Here relative starts with a slash and is appended to the root as it is; missing folders
        // such as etc/quenvarutils are made first.
        fs::create_directories(fs::path(root_ + relative).parent_path());
        std::ofstream(root_ + relative) << content;
    }
    std::string root_;
};

TEST_F(GridLibrary, ParametersAreReadBackAcrossCallsAndKeepOtherLines)
{
    int value = -7;
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("max_current", value), 0);
    // No grid file exists yet, so the getter answers 0 and leaves the caller's value as it was.
    EXPECT_EQ(value, -7);  // nothing read, nothing written

    // The CRLF endings must still read as 32, and EF_max_current ends with the name asked for but
    // must never answer for it.
    write("/etc/quenvarutils/grid.conf", "# grid\r\nmax_current=32\r\nEF_max_current=16\n");
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("max_current", value), 1);
    EXPECT_EQ(value, 32);

    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter("max_current", 63), 1);
    // A name not yet in the file is added, and the later reads show that max_current's new value
    // and EF_max_current's 16 both survive.
    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter("MODE3_min_current", -6), 1);
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("max_current", value), 1);
    EXPECT_EQ(value, 63);
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("EF_max_current", value), 1);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("MODE3_min_current", value), 1);
    EXPECT_EQ(value, -6);
}

// What stands at the file's place after the calls: its kind and size.
std::string describeEntry(const std::string& path)
{
    // lstat describes a link itself, not /dev/zero behind it, so replacing or following the link
    // changes the description.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_mode & S_IFMT) + "/" + std::to_string(st.st_size);
}

class GridFileRefused : public GridLibrary, public testing::WithParamInterface<RefusedKind> {};

TEST_P(GridFileRefused, IsReportedOnceAndLeftAsItIs)
{
    const std::string grid = root_ + "/etc/quenvarutils/grid.conf";
    const RefusedKind kind = GetParam();
    ASSERT_TRUE(makeRefusedFile(grid, kind));
    const std::string before = describeEntry(grid);
    testing::internal::CaptureStderr();
    int value = -7;
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("max_current", value), 0);
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter("EF_min_current", value), 0);
    PhaseId phase = 0;
    EXPECT_EQ(QuenvarUtils_GetGridPhaseId(1, phase), 0);
    EXPECT_EQ(value, -7);
    // Storing one value would replace every other parameter that the file may hold.
    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter("max_current", 63), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(describeEntry(grid), before);
    const std::string line = "quenvarutils: " + grid + ": ";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    // find and rfind meet only when the prefix occurs once across all four calls.
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << "reported once:\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(Kinds, GridFileRefused, testing::ValuesIn(kRefusedKinds),
                         [](const auto& info) { return std::string(refusedKindName(info.param)); });

TEST_F(GridLibrary, RefusesBadNamesAndBadValues)
{
    // Each line is refused for its own reason: "12x" has trailing text, "b=" has no digits, and
    // 99999999999 is over the int maximum of 2147483647.
    write("/etc/quenvarutils/grid.conf", "a=12x\nb=\nc=99999999999\n");
    int value = 5;
    for (const char* name : {"a", "b", "c", "absent", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter(name, value), 0);
    }
    EXPECT_EQ(value, 5);
    EXPECT_EQ(QuenvarUtils_GetGridIntegerParameter(nullptr, value), 0);
    // A name holding '=' or a line break cannot be stored as one name=value line, and the call is
    // expected to answer 0.
    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter("x=y", 1), 0);
    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter("line\nbreak", 1), 0);
    EXPECT_EQ(QuenvarUtils_SetGridIntegerParameter(nullptr, 1), 0);
}

TEST_F(GridLibrary, ConcurrentWritersFromTwoProcessesLoseNothing)
{
    constexpr int parEcrivain = 40;
    // After fork both processes run the same loop, each storing 40 keys under its own prefix, so
    // 80 lines must come out.
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    const char* prefixe = enfant == 0 ? "child_" : "parent_";
    int echecs = 0;
    for (int i = 0; i < parEcrivain; ++i)
        echecs += QuenvarUtils_SetGridIntegerParameter((prefixe + std::to_string(i)).c_str(), i) != 1;
    if (enfant == 0)
        ::_exit(echecs == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(enfant, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(echecs, 0);
    for (const char* p : {"child_", "parent_"})
        for (int i = 0; i < parEcrivain; ++i) {
            int value = -1;
            ASSERT_EQ(QuenvarUtils_GetGridIntegerParameter((p + std::to_string(i)).c_str(), value), 1) << p << i;
            EXPECT_EQ(value, i);
        }
}

TEST_F(GridLibrary, PhaseOfEachSide)
{
    PhaseId phase = 3;
    EXPECT_EQ(QuenvarUtils_GetGridPhaseId(1, phase), 0);
    EXPECT_EQ(phase, 3);
    write("/etc/quenvarutils/grid.conf", "phase_side_1=2\nphase_side_2=1\n");
    EXPECT_EQ(QuenvarUtils_GetGridPhaseId(1, phase), 1);
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(QuenvarUtils_GetGridPhaseId(0, phase), 1);
    EXPECT_EQ(phase, 1);
    // Only sides 0 and 1 answer here; side 2 is refused.
    EXPECT_EQ(QuenvarUtils_GetGridPhaseId(2, phase), 0);
}

TEST_F(GridLibrary, ConnectivityAddressFromTheMapThenTheInterface)
{
    std::string address = "stale";
    write("/etc/quenvarutils/connectivity.conf", "ems=lo\neth=no-such-if0\n");
    EXPECT_EQ(QuenvarUtils_GetIPAddressFromConnectivity("ems", address), 1);
    EXPECT_EQ(address, "127.0.0.1");
    // An interface that does not exist gives 0, and the address is emptied rather than left
    // "stale".
    EXPECT_EQ(QuenvarUtils_GetIPAddressFromConnectivity("eth", address), 0);
    EXPECT_EQ(address, "");
    // The name is 30 characters, far over the 15 Linux allows for an interface, so the lookup
    // fails and the address is emptied again.
    write("/etc/quenvarutils/connectivity.conf", "ems=an-interface-name-far-too-long\n");
    EXPECT_EQ(QuenvarUtils_GetIPAddressFromConnectivity("ems", address), 0);
    EXPECT_EQ(address, "");
}

}  // namespace
