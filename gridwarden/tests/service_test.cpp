// The real gridwarden binary under a temporary station root, with a real SQLite file, fake
// chargers on loopback and its DLT lines printed locally (DLT_LOCAL_PRINT_MODE=FORCE_ON).

#include "fake_charger.h"
#include "lancer_programme.h"
#include "messway/ipc_entity.h"
#include "storehold/db_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls until the condition holds; false after 60 s (a hung service, not a timing assertion: a
// loaded machine, or the sanitizers' builds, may take many seconds where a free one takes few).
template <typename Condition> bool eventually(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + 60s;
    // The condition is checked before any sleep, so one that already holds returns at once;
    // otherwise it is retried every 5 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Each search restarts one character past the previous match, so overlapping matches count:
    // "aa" in "aaa" gives 2.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string. The
        // resulting path is passed as STATION_ROOT at every launch.
        std::string pattern = (fs::temp_directory_path() / "gridwarden-svc-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ + "/etc/db");
        fs::create_directories(root_ + "/etc/quenvarutils");
        fs::copy_file(GRIDWARDEN_MODEL, root_ + "/etc/db/ems-model.sql");
        // The defaults are max_current=32 and strategy 1, with both interfaces on loopback. Tests
        // that need other values rewrite these files before they call launch.
        grid("max_current=32\nems_strategy=1\n");
        connectivity("ems=lo\neth=lo\n");
    }
    void TearDown() override
    {
        // This kills a service that is still running. stop does nothing once wait has reset pid_
        // to -1.
        stop(SIGKILL);
        fs::remove_all(root_);
    }
    // Each call truncates the file and rewrites it. The temporary stream is flushed and closed at
    // the end of the statement, before any launch reads the file.
    void grid(const std::string& text) { std::ofstream(root_ + "/etc/quenvarutils/grid.conf") << text; }
    void connectivity(const std::string& text)
    {
        std::ofstream(root_ + "/etc/quenvarutils/connectivity.conf") << text;
    }

    // Starts the service; returns once it listens (port_ set) unless waitForPort is false.
    // localPrint: the log lines printed too, as the tests read them; without, they reach only the
    // DLT daemon, as on a newcomer's machine.
    void launch(std::vector<std::string> args = {}, bool waitForPort = true, bool localPrint = true)
    {
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child, except where the dup2 actions put the
        // write end on its stdout and stderr.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Output from an earlier launch in the same test is dropped, so each case searches
            // only its own run.
            output_.clear();
        }
        // portSetting_ is "0" unless a test changes it. The port the service actually listens on
        // is read back from its log below.
        std::vector<std::string> environment{"STATION_ROOT=" + root_, "GRIDWARDEN_PORT=" + portSetting_};
        if (localPrint)
            environment.push_back("DLT_LOCAL_PRINT_MODE=FORCE_ON");
        environment.insert(environment.end(), environment_.begin(), environment_.end());
        args.insert(args.begin(), GRIDWARDEN_BINARY);
        pid_ = lancerProgramme(
            std::move(args),
            [&](posix_spawn_file_actions_t& actions) {
                // stdout and stderr share one pipe, so console messages and printed log lines
                // arrive in output_ in a single stream.
                posix_spawn_file_actions_adddup2(&actions, out[1], 1);
                posix_spawn_file_actions_adddup2(&actions, out[1], 2);
            },
            false, environment);
        ::close(out[1]);
        // The parent's write end is already closed, so the reader's read returns 0 once the
        // service's copies close, and the reader thread can end.
        ASSERT_GT(pid_, 0);
        // Appends under mutex_ as data arrives, while output() copies under the same mutex. The
        // thread is joined in wait().
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
        // Start-up failure cases pass false and call wait() themselves, because the service exits
        // without ever listening.
        if (!waitForPort)
            return;
        const std::string listening = "waiting for connection on port ";
        ASSERT_TRUE(eventually([&] {
            const std::string text = output();
            const auto at = text.find(listening);
            // The test waits for the "..." after the number, so the number is complete before atoi
            // reads it: "...on port 43117..." gives 43117, and atoi stops at the first dot.
            if (at == std::string::npos || text.find("...", at) == std::string::npos)
                return false;
            port_ = std::atoi(text.c_str() + at + listening.size());
            return true;
        })) << output();
    }

    // Waits for the end of the service; its exit status, or -1 when killed (also when it is
    // still running after 60 s: a service that should have ended, not a timing rule).
    int wait()
    {
        int status = 0;
        // Polling with WNOHANG inside eventually bounds the wait at 60 s. Past that, the child is
        // killed and reaped with a blocking waitpid.
        if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // The child is reaped, so later calls to stop, including the one in TearDown, do nothing.
        pid_ = -1;
        // The join comes after the reap, so the reader has drained every byte the service wrote
        // before callers of wait search output().
        if (reader_.joinable())
            reader_.join();
        // Only a normal exit yields its status, in the range 0..255; a death by signal yields -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void stop(int signal)
    {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            wait();
        }
    }

    // The value of GRIDWARDEN_PORT at the next launch.
    std::string portSetting_ = "0";
    // Further variables ("NAME=value") of the next launches.
    std::vector<std::string> environment_;

    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

    // Sends each request on one connection and returns the responses.
    std::vector<std::string> exchange(const std::vector<std::string>& requests)
    {
        // One connection carries all the requests, and each Receive pairs with the Send before it,
        // so the responses come back in request order.
        IpcEntity link;
        EXPECT_EQ(link.Connect("127.0.0.1", port_, 5), 1);
        std::vector<std::string> responses;
        for (const std::string& r : requests) {
            std::string response;
            EXPECT_EQ(link.Send(r, 5), 1);
            EXPECT_EQ(link.Receive(response, 10), 1) << r;
            // The checks are EXPECTs and the push_back happens every time, so the result always
            // holds one entry per request, possibly an empty one after a failure.
            responses.push_back(response);
        }
        return responses;
    }
    // exchange always returns one entry for one request, so front() exists even when the exchange
    // failed.
    std::string ask(const std::string& request) { return exchange({request}).front(); }

    std::string startRequest(const fakecharger::FakeCharger& charger, int mode = 2, int phase = 0,
                             int maxCurrent = 32, int minCurrent = 6)
    {
        // min_charging_time and user_parking_time are fixed; the other fields come from the
        // arguments, and the port is the fake charger's own.
        return R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + std::to_string(charger.port()) +
               R"(,"charge_mode":)" + std::to_string(mode) + R"(,"phase_id":)" + std::to_string(phase) +
               R"(,"max_current":)" + std::to_string(maxCurrent) + R"(,"min_current":)" +
               std::to_string(minCurrent) + R"(,"min_charging_time":60,"user_parking_time":3600})";
    }

    // Opens a session for the charger, which then holds the reference the service gave.
    std::string open(fakecharger::FakeCharger& charger, int mode = 2, int phase = 0)
    {
        IpcEntity link;
        EXPECT_EQ(link.Connect("127.0.0.1", port_, 5), 1);
        std::string response;
        EXPECT_EQ(link.Send(startRequest(charger, mode, phase), 5), 1);
        EXPECT_EQ(link.Receive(response, 10), 1);
        const std::string before = R"({"cmd_id":1,"session_ref":")";
        const std::string after = "\",\"status\":1}\n";
        // A successful reply is the fixed prefix, then a 36-character reference, then the fixed
        // suffix. The total length and both ends are checked before the reference is cut out.
        EXPECT_EQ(response.size(), before.size() + 36 + after.size()) << response;
        EXPECT_EQ(response.rfind(before, 0), 0u) << response;
        EXPECT_EQ(response.substr(before.size() + 36), after) << response;
        const std::string ref = response.substr(before.size(), 36);
        EVSESessionConf conf;
        conf.charge_mode = mode;
        conf.phase_id = phase;
        conf.max_current = 32;
        conf.min_current = 6;
        // The charger receives the reference and the settings of its session, so it can answer the
        // service's later requests about that session.
        charger.setSession(ref, conf);
        // The connection closes here, and the service then runs its pass.
        return ref;  // the connection closes here: the service then runs its pass
    }

    std::list<DbManager::Row> rows()
    {
        // Reads the file the service writes under the station root directly, without going through
        // the service.
        DbManager db(root_ + "/data/db/ems.db");
        std::list<DbManager::Row> read;
        EXPECT_EQ(db.Open(), 1);
        // ORDER BY SessionRef keeps the row order the same from run to run.
        EXPECT_GE(db.MakeSqlRequest("SELECT * FROM EMSSessionsTable ORDER BY SessionRef;", {}, &read), 0);
        return read;
    }

    std::string root_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
};

TEST_F(Service, RequestResponseTableOfAnEnabledService)
{
    launch();
    fakecharger::FakeCharger charger;
    // A well-formed reference that no session holds.
    const std::string unknown = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const std::string p = std::to_string(charger.port());
    // start has no user_parking_time and no closing brace, so the table completes it. With "}"
    // alone a field is missing, and with 8589934592 the value is too large; both get error_code 2.
    const std::string start = R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + p +
                              R"(,"charge_mode":2,"phase_id":0,"max_current":32,"min_current":6,"min_charging_time":60)";
    struct Row {
        std::string request, response;
    };
    // The rows show the kinds of reply. Text that is not JSON gets error_code 0. A wrong shape or
    // an unknown cmd_id gets error_code 1 with status 5. Bad fields get error_code 2 with status
    // 5. An unknown session gets status 4. The newline is added when the replies are compared.
    const std::vector<Row> table = {
        {"not json", R"({"cmd_id":0,"error_code":0,"status":5})"},
        {"[1,2]", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {"42", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {"{}", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {R"({"cmd_id":"4"})", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {R"({"cmd_id":4294967300})", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {R"({"cmd_id":7})", R"({"cmd_id":0,"error_code":1,"status":5})"},
        {R"(// status please
{"cmd_id":4,"extra":[1]})", R"({"cmd_id":4,"enabled":true,"status":1})"},
        {start + "}", R"({"cmd_id":1,"error_code":2,"status":5})"},
        {start + R"(,"user_parking_time":8589934592})", R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":"10.1.2.3","port":)" + p +
             R"(,"charge_mode":2,"phase_id":0,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":2130706433,"port":)" + p +
             R"(,"charge_mode":2,"phase_id":0,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + p +
             R"(,"charge_mode":2,"phase_id":4,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + p +
             R"(,"charge_mode":5,"phase_id":0,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + p +
             R"(,"charge_mode":2,"phase_id":0,"max_current":6,"min_current":32,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" + p +
             R"(,"charge_mode":2,"phase_id":0,"max_current":32,"min_current":-6,"min_charging_time":60,"user_parking_time":3600})",
         R"({"cmd_id":1,"error_code":2,"status":5})"},
        {R"({"cmd_id":2,"session_ref":")" + unknown + R"("})", R"({"cmd_id":2,"error_code":1,"status":4})"},
        {R"({"cmd_id":2})", R"({"cmd_id":2,"error_code":2,"status":5})"},
        {R"({"cmd_id":2,"session_ref":["x"]})", R"({"cmd_id":2,"error_code":2,"status":5})"},
        {R"({"cmd_id":3,"session_ref":")" + unknown + R"(","ev_voltage":230,"ev_current":10,"phase_id":0})",
         R"({"cmd_id":3,"error_code":1,"status":4})"},
        {R"({"cmd_id":3,"session_ref":")" + unknown + R"(","ev_voltage":230,"ev_current":10})",
         R"({"cmd_id":3,"error_code":2,"status":5})"},
        {R"({"cmd_id":3,"session_ref":")" + unknown + R"(","ev_voltage":230,"ev_current":-1,"phase_id":0})",
         R"({"cmd_id":3,"error_code":2,"status":5})"},
    };
    std::vector<std::string> requests;
    for (const Row& r : table)
        requests.push_back(r.request);
    // All rows go over one connection. If a refused request closed it, every later row would fail
    // to receive.
    const std::vector<std::string> responses = exchange(requests);  // all on one connection
    ASSERT_EQ(responses.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(responses[i], table[i].response + "\n") << table[i].request;

    // A session is opened, updated, refused a second time for the same endpoint, and stopped.
    const std::string ref = open(charger);
    // The same ip and port as the open session are refused with status 4, not the status 5 given
    // for bad fields.
    EXPECT_EQ(ask(startRequest(charger)), "{\"cmd_id\":1,\"error_code\":2,\"status\":4}\n");
    // A fractional current and a boolean phase_id still get status 1.
    EXPECT_EQ(ask(R"({"cmd_id":3,"session_ref":")" + ref + R"(","ev_voltage":230,"ev_current":10.7,"phase_id":true})"),
              "{\"cmd_id\":3,\"status\":1}\n");
    EXPECT_EQ(ask(R"({"cmd_id":2,"session_ref":")" + ref + R"("})"), "{\"cmd_id\":2,\"status\":1}\n");
}

// Peers that connect and then send nothing, or only part of a request, do not hold up the
// others: each connection waits for its own requests.
TEST_F(Service, SilentPeersDoNotHoldUpOtherClients)
{
    launch();
    IpcEntity silent;
    ASSERT_EQ(silent.Connect("127.0.0.1", port_, 5), 1);
    // A raw socket lets the test send fewer bytes than a whole length prefix, which IpcEntity does
    // not do.
    const int partial = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(partial, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(partial, "\0\0", 2), 2);  // half a length
    // Both connections must be accepted before ask runs, so the reply to ask shows that the
    // stalled peers do not block it.
    ASSERT_TRUE(eventually([&] { return count(output(), "New connection detected on server !") == 2; }))
        << output();

    EXPECT_EQ(ask(R"({"cmd_id":4})"), "{\"cmd_id\":4,\"enabled\":true,\"status\":1}\n");
    // The silent connection is still open and is served when it speaks.
    std::string response;
    ASSERT_EQ(silent.Send(R"({"cmd_id":4})", 5), 1);
    ASSERT_EQ(silent.Receive(response, 10), 1);
    EXPECT_EQ(response, "{\"cmd_id\":4,\"enabled\":true,\"status\":1}\n");
    ::close(partial);
}

TEST_F(Service, DisabledServiceAnswersOnlyTheStatusAndNeverReadsTheDatabase)
{
    // An interface name that does not exist turns the service off, as "enabled":false shows below.
    connectivity("ems=lo\neth=no-such-if0\n");
    launch();
    EXPECT_EQ(exchange({R"({"cmd_id":4})", R"({"cmd_id":1})", R"({"cmd_id":7})", "nope"}),
              (std::vector<std::string>{"{\"cmd_id\":4,\"enabled\":false,\"status\":1}\n",
                                        "{\"cmd_id\":1,\"status\":2}\n", "{\"cmd_id\":7,\"status\":2}\n",
                                        "{\"cmd_id\":0,\"error_code\":0,\"status\":5}\n"}));
    // The boot check for active sessions never runs, which shows that the database is not read.
    EXPECT_EQ(count(output(), "Checking for active session at EMS boot"), 0u);
}

TEST_F(Service, OneConnectionWithSeveralRequestsAsksForOnePass)
{
    grid("max_current=32\nems_strategy=7\n");  // every pass writes one error line
    launch();
    const std::string unknownStrategy = "Unknown EMS strategy ! EMS_STRATEGY1 is used by default.";
    // Two status requests on one connection; if a pass is asked for once per connection, this
    // writes one error line.
    exchange({R"({"cmd_id":4})", R"({"cmd_id":4})"});
    exchange({R"({"cmd_id":7})", "garbage"});  // nothing carried out: no pass
    fakecharger::FakeCharger charger;
    open(charger);
    ASSERT_TRUE(charger.waitForSetpoints(1, 10s));
    // Passes run in the order they were asked for, so once the line written after the new
    // set-points is there, every pass asked for before has run.
    ASSERT_TRUE(eventually([&] { return count(output(), "New setpoints have been sent") == 1; }));
    // Two lines: one from the connection with the status requests, none from the connection whose
    // requests were refused, and one from open's session.
    EXPECT_EQ(count(output(), unknownStrategy), 2u) << output();
    EXPECT_EQ(charger.received().front().current, 32);
    EXPECT_EQ(charger.received().front().power, 6992);
}

TEST_F(Service, NominalVoltageOptionSetsThreePhasePower)
{
    // The trailing unrelated argument does not stop the start-up.
    launch({"--vnom", "230", "unrelated"});
    fakecharger::FakeCharger charger;
    // Phase 3, with the nominal voltage given, selects the three-phase power computation checked
    // below.
    open(charger, 2, 3);
    ASSERT_TRUE(charger.waitForSetpoints(1, 10s));
    EXPECT_EQ(charger.received().front().power, 12110);  // 230 x 1.6454482671904334 x 32
}

TEST_F(Service, StopDeletesTheRowAndKillThenRestartReloadsSessions)
{
    launch();
    fakecharger::FakeCharger first;
    fakecharger::FakeCharger second;
    const std::string a = open(first);
    const std::string b = open(second, 2, 1);
    ASSERT_TRUE(first.waitForSetpoints(1, 10s));
    ASSERT_TRUE(second.waitForSetpoints(1, 10s));
    ASSERT_EQ(rows().size(), 2u);

    // SIGKILL gives the service no chance to tidy up, so both rows remain and the restart reloads
    // them.
    stop(SIGKILL);
    launch();
    // Both reloaded sessions are polled by the first pass; their chargers answer.
    ASSERT_TRUE(eventually([&] { return first.statusRequests() >= 1 && second.statusRequests() >= 1; }))
        << output();
    EXPECT_EQ(count(output(), "Number of already active sessions = 2 !"), 1u);
    EXPECT_EQ(ask(R"({"cmd_id":2,"session_ref":")" + a + R"("})"), "{\"cmd_id\":2,\"status\":1}\n");
    // Stopping a removed only its row, and b's row still carries its charger's port.
    const auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().at("SessionRef"), b);
    EXPECT_EQ(left.front().at("Port"), std::to_string(second.port()));
}

// A database file without any table (an empty file, as an interrupted creation leaves, or an
// SQLite file that holds nothing) is made from the model at start-up, as a missing one is: the
// sessions reach the disk and come back after a restart.
TEST_F(Service, ADatabaseWithoutTableIsMadeFromTheModel)
{
    struct Case {
        const char* what;
        std::string model;  // of the file put in place before the start; none: an empty file
    };
    const std::string database = root_ + "/data/db/ems.db";
    for (const Case& c : {Case{"an empty file", ""}, Case{"an SQLite file without table", "PRAGMA user_version = 7;"}}) {
        SCOPED_TRACE(c.what);
        // Each case starts with no data folder, so nothing from the previous case remains.
        fs::remove_all(root_ + "/data");
        fs::create_directories(root_ + "/data/db");
        if (c.model.empty()) {
            // Constructing and then destroying the stream leaves a zero-byte file.
            std::ofstream{database};
        } else {
            std::ofstream(root_ + "/empty-model.sql") << c.model;
            ASSERT_EQ(DbManager(database).Create(root_ + "/empty-model.sql"), 1);
            ASSERT_GT(fs::file_size(database), 0u);
        }
        launch();
        fakecharger::FakeCharger charger;
        const std::string ref = open(charger);
        ASSERT_TRUE(charger.waitForSetpoints(1, 10s));
        const auto stored = rows();
        ASSERT_EQ(stored.size(), 1u) << output();
        EXPECT_EQ(stored.front().at("SessionRef"), ref);
        EXPECT_EQ(output().find("Cannot read from EMS database!"), std::string::npos) << output();
        EXPECT_EQ(output().find("Failure while adding a session"), std::string::npos) << output();

        // After the restart the reloaded session is polled. The final kill leaves no process
        // running for the next case.
        stop(SIGKILL);
        launch();
        ASSERT_TRUE(eventually([&] { return charger.statusRequests() >= 1; })) << output();
        EXPECT_EQ(count(output(), "Number of already active sessions = 1 !"), 1u) << output();
        stop(SIGKILL);
    }
}

TEST_F(Service, InjectionStringsNeverReachTheDatabase)
{
    launch();
    fakecharger::FakeCharger charger;
    const std::string ref = open(charger);
    // The quotes and SQL fragments sit inside JSON strings. Each one, used as a reference or as an
    // ipAddr, is refused as a bad field, and the single stored row survives.
    const std::vector<std::string> hostile = {
        R"(x\"); DROP TABLE EMSSessionsTable; --)",
        R"(\" OR 1=1 --)",
        ref + R"(\" OR \"1\"=\"1)",
    };
    for (const std::string& h : hostile) {
        EXPECT_EQ(ask(R"({"cmd_id":2,"session_ref":")" + h + R"("})"),
                  "{\"cmd_id\":2,\"error_code\":2,\"status\":5}\n") << h;
        EXPECT_EQ(ask(R"({"cmd_id":1,"ipAddr":")" + h + R"(","port":1,"charge_mode":2,"phase_id":0,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})"),
                  "{\"cmd_id\":1,\"error_code\":2,\"status\":5}\n") << h;
    }
    const auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().at("SessionRef"), ref);
}

TEST_F(Service, ChargerThatDoesNotAnswerIsRetriedLater)
{
    launch();
    fakecharger::FakeCharger charger;
    // The charger never answers, so the pass cannot deliver its set-points and schedules a retry.
    charger.setMode(fakecharger::FakeCharger::Mode::Silent);
    open(charger);
    ASSERT_TRUE(eventually([&] {
        return count(output(), "EVSE is not reachable, new max setpoints have not been sent! "
                               "Relaunch EMS algo in 5 seconds...") == 1;
    })) << output();
    EXPECT_TRUE(charger.received().empty());
}

TEST_F(Service, RepeatedStartFromAnUnreachableChargerReplacesTheOldSession)
{
    launch();
    fakecharger::FakeCharger charger;
    const std::string old = open(charger);
    ASSERT_TRUE(charger.waitForSetpoints(1, 10s));
    // Once the charger is silent, a second start for the same endpoint replaces the old session.
    // The reachable charger in the first test got status 4 instead.
    charger.setMode(fakecharger::FakeCharger::Mode::Silent);
    const std::string response = ask(startRequest(charger));
    const std::string before = R"({"cmd_id":1,"session_ref":")";
    ASSERT_EQ(response.rfind(before, 0), 0u) << response;
    const std::string fresh = response.substr(before.size(), 36);
    // Only the new session's row remains in the database.
    const auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().at("SessionRef"), fresh);
    const std::string replaced = "Session " + old + " (ip 127.0.0.1 / port " +
                                 std::to_string(charger.port()) + ") is replaced by session " + fresh + " !";
    EXPECT_TRUE(eventually([&] { return count(output(), replaced) == 1; })) << output();
}

TEST_F(Service, CommandLineAndStartUpFailures)
{
    struct Case {
        std::vector<std::string> args;
        std::string gridText;
        int status;
        std::string expected;
    };
    // -h and bad --vnom values exit with 1; a missing or out-of-range grid parameter exits with
    // 255.
    const std::vector<Case> cases = {
        {{"-h"}, "max_current=32\n", 1, "****** USAGE: "},
        {{"--vnom", "230", "--help"}, "max_current=32\n", 1, "--vnom=> provide the nominal voltage (V) of the grid"},
        {{"--vnom"}, "max_current=32\n", 1, "****** USAGE: "},
        {{"--vnom", "abc"}, "max_current=32\n", 1, "Invalid nominal voltage"},
        {{}, "ems_strategy=1\n", 255, "Grid parameter max_current is missing !"},
        {{}, "max_current=32\nauxiliary_consumption_phase2=-3\n", 255, "auxiliary_consumption_phase2 is out of range"},
    };
    for (const Case& c : cases) {
        grid(c.gridText);
        launch(c.args, false);
        EXPECT_EQ(wait(), c.status) << c.expected;
        EXPECT_NE(output().find(c.expected), std::string::npos) << output();
        // The banner appears in every case, so it is written before any of these checks ends the
        // start-up.
        EXPECT_NE(output().find("[Quenvar] Energy Management System module "), std::string::npos);
    }
}

// Without the log printed, what stops the start-up still reaches the console, and says what to
// change.
TEST_F(Service, StartUpFailuresSayWhatToDoWithoutTheLogPrinted)
{
    struct Case {
        std::vector<std::string> args;
        std::string gridText;
        int status;
        std::string expected;
    };
    const std::string file = root_ + "/etc/quenvarutils/grid.conf";
    const std::vector<Case> cases = {
        {{"--vnom", "0"}, "max_current=32\n", 1,
         "gridwarden: --vnom takes the nominal voltage of the grid, 1..10000 V\n"},
        {{"-h"}, "max_current=32\n", 1,
         "--vnom=> provide the nominal voltage (V) of the grid: 1..10000, 400 when not given\n"},
        {{}, "ems_strategy=1\n", 255,
         "gridwarden: grid parameter max_current is missing from " + file +
             ": add a line max_current=1..10000\n"},
        {{}, "max_current=0\n", 255,
         "gridwarden: grid parameter max_current in " + file + " is 0, out of its range 1..10000\n"},
    };
    for (const Case& c : cases) {
        grid(c.gridText);
        // With the log not printed, only what the service writes to the console itself reaches the
        // pipe.
        launch(c.args, false, false);
        EXPECT_EQ(wait(), c.status) << c.expected;
        EXPECT_NE(output().find(c.expected), std::string::npos) << output();
    }
}

#ifdef GRIDWARDEN_CANCEL_WATCH
// The sanitizer build's service ends without cancelling a thread, the log printed or not: DLT's
// threads are not instrumented, and one cancelled while it holds the sanitizer's own lock would
// leave the exit hanging. The watch loaded into the service names every cancellation.
TEST_F(Service, SanitizerBuildEndsWithoutCancellingAThread)
{
    // environment_ adds the preload of the watch library to every launch in this test.
    environment_ = {std::string("LD_PRELOAD=") + GRIDWARDEN_CANCEL_WATCH};
    struct Case {
        std::vector<std::string> args;
        std::string gridText;
        bool localPrint;
        int status;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"-h"}, "max_current=32\n", false, 1, "****** USAGE: "},
        {{"--vnom", "230", "-h"}, "max_current=32\n", true, 1,
         "Nominal Voltage of the grid has been configured : 230 V"},
        {{}, "ems_strategy=1\n", true, 255, "Grid parameter max_current is missing !"},
    };
    for (const Case& c : cases) {
        grid(c.gridText);
        launch(c.args, false, c.localPrint);
        EXPECT_EQ(wait(), c.status) << c.expected;
        EXPECT_NE(output().find(c.expected), std::string::npos) << output();
        // The loaded line proves the preload took effect, which gives meaning to the missing
        // pthread_cancel line checked next.
        EXPECT_NE(output().find("cancel watch: loaded\n"), std::string::npos) << output();
        EXPECT_EQ(output().find("cancel watch: pthread_cancel"), std::string::npos) << output();
    }
}
#endif

// The console names the file at fault and what to do, whatever the log's own output.
TEST_F(Service, UnusableDatabaseFailsTheStartUp)
{
    struct Case {
        const char* what;
        std::string path, text, expected, console;
    };
    const std::string database = root_ + "/data/db/ems.db";
    const std::string model = root_ + "/etc/db/ems-model.sql";
    const std::vector<Case> cases = {
        {"a file where the database folder should be", "/data", "x", "EMS database creation failed! ",
         "gridwarden: the database " + database + " could not be created from its model " + model +
             ": check that the model is valid SQL and that " + root_ + "/data/db is a folder the service can "
             "write to\n"},
        {"a database file that is no database", "/data/db/ems.db",
         "not a database, only text long enough to be read as a header", "EMS database opening failed! ",
         "gridwarden: the database " + database + " cannot be opened as an SQLite database: check its "
             "permissions, or move it aside to have it created again from " + model +
             " (its sessions are then forgotten)\n"},
        {"no model to create the database from", "", "", "EMS database creation failed! ",
         "gridwarden: the database " + database + " is missing and its model " + model +
             " cannot be read: install the model file there\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_ + "/data");
        // An empty path means the model is removed, so creating the database has nothing to read.
        if (c.path.empty()) {
            fs::remove(model);
        } else {
            // Writing a file at /data blocks the database folder, while writing at /data/db/ems.db
            // places a file that is not a database.
            fs::create_directories(fs::path(root_ + c.path).parent_path());
            std::ofstream(root_ + c.path) << c.text;
        }
        // Each case runs with and without the printed log. The console line is expected both ways,
        // and the log lines only when the log is printed.
        for (const bool localPrint : {true, false}) {
            SCOPED_TRACE(localPrint ? "log printed" : "log not printed");
            launch({}, false, localPrint);
            EXPECT_EQ(wait(), 255) << c.what;
            EXPECT_NE(output().find(c.console), std::string::npos) << c.what << output();
            if (localPrint) {
                EXPECT_NE(output().find(c.expected), std::string::npos) << c.what << output();
                EXPECT_NE(output().find("Charge station initialization failed!"), std::string::npos) << c.what;
            }
        }
    }
}

// A port that another program holds ends the start-up, and the console says which port and which
// setting names it; the port is not waited for.
TEST_F(Service, APortAlreadyTakenEndsTheStartUpAndSaysWhatToChange)
{
    const int occupant = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(occupant, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding with port 0 lets the kernel choose a free loopback port, and getsockname reads it
    // back.
    ASSERT_EQ(::bind(occupant, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // listen makes the port actually taken, so the service's own bind or listen on it fails.
    ASSERT_EQ(::listen(occupant, 1), 0);
    ASSERT_EQ(::getsockname(occupant, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // The next launch passes this port as GRIDWARDEN_PORT.
    portSetting_ = port;
    launch({}, false, false);
    EXPECT_EQ(wait(), 255) << output();
    EXPECT_NE(output().find("gridwarden: port " + port + " of 127.0.0.1 is already in use: stop the program "
                            "that listens there, or give the service another port with GRIDWARDEN_PORT (4300 "
                            "when unset)\n"),
              std::string::npos)
        << output();
    ::close(occupant);
}

}  // namespace
