// gridwarden figures:
//  - the cost of one allocation pass for 10 to 5,000 sessions, every session changing its
//    set-points (chargers answer at once, behind the EVSEClient interface), and how it grows;
//  - one UPDATE request at 10 and at 10,000 sessions (the median of many shuffled rounds each),
//    and their ratio against "at most 2x";
//  - request latency (p50, p99) of the real service with 200 fake chargers on loopback that
//    start, update and stop their sessions.

#include "EMSRequest.h"
#include "chargeStation.h"
#include "fake_charger.h"
#include "messway/ipc_entity.h"
#include "messway/ipc_server.h"
#include "system/clock.h"
#include "limite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string makeRoot()
{
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "gridwarden-bench-XXXXXX").string();
    const std::string root = ::mkdtemp(pattern.data());
    fs::create_directories(root + "/etc/db");
    fs::create_directories(root + "/etc/quenvarutils");
    fs::copy_file(GRIDWARDEN_MODEL, root + "/etc/db/ems-model.sql");
    return root;
}

// Set-points sent, to show that every pass changes every session.
std::atomic<long> calls{0};

class InstantChargers : public EVSEClient {
public:
    // Asked only by the daily life check, which the long runs of small counts reach.
    int GetSessionsStatus(EVSESessionStatus&, const std::string&, int, const std::string&) override
    {
        SetActionReport(1, 0);
        return 1;
    }
    int SetMaxSetpoints(EVSEMaxSetpoints&, const std::string&, int, const std::string&) override
    {
        SetActionReport(1, 0);
        ++calls;
        return 1;
    }
    std::unique_ptr<EVSEClient> Clone() const override { return std::make_unique<InstantChargers>(); }
};

// A station in-process under a temporary root, with the clock seam installed and `sessions`
// sessions whose chargers answer at once. Enough grid for everyone: each pass can change every
// session's set-points.
class BenchStation {
public:
    explicit BenchStation(int sessions)
        : root_(makeRoot())
    {
        ::setenv("STATION_ROOT", root_.c_str(), 1);
        plateforme::installerHorloge(&clock_);
        const int aux[3] = {0, 0, 0};
        station_ = std::make_unique<ChargeStation>(1, 400, 32 * sessions, aux,
                                                   std::make_unique<InstantChargers>());
        station_->Init();
        station_->SetEMSEnabledFlag(true);
        for (int i = 0; i < sessions; ++i) {
            EVSESessionConf conf;
            conf.ipAddr = "127.0.0.1";
            conf.port = 10000 + i;
            conf.charge_mode = i % 4 == 0 ? 0 : 2;
            conf.phase_id = i % 4 == 0 ? 3 : i % 3;
            conf.max_current = 32;
            conf.min_current = 6;
            conf.user_parking_time = 3600 + i;
            refs_.push_back(station_->CreateEVSESession(conf, "")->GetSessionRef());
        }
    }
    ~BenchStation()
    {
        station_.reset();
        plateforme::installerHorloge(nullptr);
        ::unsetenv("STATION_ROOT");
        fs::remove_all(root_);
    }
    BenchStation(const BenchStation&) = delete;
    BenchStation& operator=(const BenchStation&) = delete;

    ChargeStation& station() { return *station_; }
    const std::vector<std::string>& refs() const { return refs_; }
    plateforme::ManualClock& clock() { return clock_; }

private:
    const std::string root_;
    plateforme::ManualClock clock_;
    std::unique_ptr<ChargeStation> station_;
    std::vector<std::string> refs_;
};

void BM_AllocationPass(benchmark::State& state)
{
    const int sessions = static_cast<int>(state.range(0));
    BenchStation bench(sessions);
    ChargeStation& station = bench.station();
    station.RunPass();  // everyone at 32 A
    bool low = true;
    for (auto _ : state) {
        state.PauseTiming();
        bench.clock().advance(std::chrono::seconds(kDelayAfterSetpointsSeconds));
        station.Timers().FireDue();
        // The vehicles swing between 10 A and 14 A: every pass lowers or raises everyone.
        for (const std::string& ref : bench.refs())
            station.UpdateEVSESession(ref, {230, low ? 10 : 14, 0});
        low = !low;
        state.ResumeTiming();
        station.RunPass();
    }
    state.SetComplexityN(sessions);
    state.counters["changes"] = benchmark::Counter(static_cast<double>(calls.exchange(0)), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AllocationPass)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

// One UPDATE request as the service handles it (JSON read, session found by its reference,
// measurement stored, response written), the references taken in turn over every session.
void BM_UpdateRequest(benchmark::State& state)
{
    BenchStation bench(static_cast<int>(state.range(0)));
    std::vector<std::string> requests;
    for (const std::string& ref : bench.refs())
        requests.push_back(R"({"cmd_id":3,"session_ref":")" + ref +
                           R"(","ev_voltage":230,"ev_current":12,"phase_id":0})");
    std::size_t next = 0;
    std::string response;
    for (auto _ : state) {
        if (EMSRequest::Process(&bench.station(), requests[next], response, "127.0.0.1") != 1)
            state.SkipWithError("UPDATE refused");
        next = next + 1 == requests.size() ? 0 : next + 1;
    }
}
constexpr int kFewSessions = 10;
constexpr int kManySessions = 10000;
// One round is a handful of microseconds per request: a single round of each count swings with
// whatever else the machine does at that moment. Many rounds, the two counts' rounds shuffled
// together (main), and the median of each: a passing burst of load moves a few rounds of one count
// or the other, not the medians.
constexpr int kRounds = 21;
BENCHMARK(BM_UpdateRequest)
    ->Arg(kFewSessions)
    ->Arg(kManySessions)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRounds)
    ->DisplayAggregatesOnly(true);

// Prints the runs as usual and keeps the median time of one UPDATE request by session count.
class UpdateFigures : public benchmark::ConsoleReporter {
public:
    // Plain text: the figures are often kept in a file.
    UpdateFigures()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_UpdateRequest" && run.run_type == Run::RT_Aggregate &&
                run.aggregate_name == "median" && !run.error_occurred)
                microseconds[run.run_name.args] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> microseconds;  // median, by session count, as text
};

// ------------------------------------------------------------------------------------------

int freePort()
{
    IpcServer probe;
    probe.Init(0, "127.0.0.1");
    return probe.GetPort();
}

std::string request(int port, const std::string& text)
{
    IpcEntity link;
    std::string reply;
    if (link.Connect("127.0.0.1", port, 10) != 1 || link.Send(text, 10) != 1 || link.Receive(reply, 30) != 1)
        return std::string();
    return reply;
}

void latencyRun(const std::string& binary, int chargers, int concurrency, int updates)
{
    const std::string root = makeRoot();
    std::ofstream(root + "/etc/quenvarutils/grid.conf") << "max_current=10000\nems_strategy=1\n";
    std::ofstream(root + "/etc/quenvarutils/connectivity.conf") << "ems=lo\neth=lo\n";
    const int port = freePort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("STATION_ROOT", root.c_str(), 1);
        ::setenv("GRIDWARDEN_PORT", std::to_string(port).c_str(), 1);
        ::setenv("DLT_LOCAL_PRINT_MODE", "FORCE_OFF", 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    while (request(port, R"({"cmd_id":4})").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<std::unique_ptr<fakecharger::FakeCharger>> fakes;
    for (int i = 0; i < chargers; ++i)
        fakes.push_back(std::make_unique<fakecharger::FakeCharger>());
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    auto timed = [&](const std::string& text) {
        const auto start = Clock::now();
        const std::string reply = request(port, text);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (reply.find("\"status\":1") == std::string::npos)
            ++failures;
        std::lock_guard<std::mutex> lock(mutex);
        latencies.push_back(ms);
        return reply;
    };
    auto worker = [&] {
        for (int i; (i = next++) < chargers;) {
            fakecharger::FakeCharger& fake = *fakes[static_cast<std::size_t>(i)];
            const std::string reply = timed(R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":)" +
                                            std::to_string(fake.port()) +
                                            R"(,"charge_mode":2,"phase_id":)" + std::to_string(i % 3) +
                                            R"(,"max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})");
            const auto at = reply.find("\"session_ref\":\"");
            if (at == std::string::npos)
                continue;
            const std::string ref = reply.substr(at + 15, 36);
            EVSESessionConf conf;
            conf.charge_mode = 2;
            conf.phase_id = i % 3;
            conf.max_current = 32;
            conf.min_current = 6;
            fake.setSession(ref, conf);
            for (int u = 0; u < updates; ++u)
                timed(R"({"cmd_id":3,"session_ref":")" + ref + R"(","ev_voltage":230,"ev_current":)" +
                      std::to_string(8 + u) + R"(,"phase_id":)" + std::to_string(i % 3) + "}");
            timed(R"({"cmd_id":2,"session_ref":")" + ref + R"("})");
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    fakes.clear();
    fs::remove_all(root);

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    std::printf("requests: %zu from %d chargers, %d at a time, in %.2f s (%.0f/s), %d not carried out\n"
                "  latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                latencies.size(), chargers, concurrency, seconds, latencies.size() / seconds,
                failures.load(), percentile(0.50), percentile(0.99), percentile(1.0));
}

}  // namespace

int main(int argc, char** argv)
{
    // The rounds of every benchmark in a shuffled order (see kRounds); the command line may still
    // say otherwise, after this.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    UpdateFigures figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();
    const auto few = figures.microseconds.find(std::to_string(kFewSessions));
    const auto many = figures.microseconds.find(std::to_string(kManySessions));
    bool within = false;
    if (few != figures.microseconds.end() && many != figures.microseconds.end()) {
        const double ratio = many->second / few->second;
        within = juger("one UPDATE request, " + std::to_string(kManySessions) + " sessions against " +
                           std::to_string(kFewSessions),
                       ratio, true, 2.0, "x");
        std::printf("\nOne UPDATE request, median of %d rounds: %.2f us at %d sessions, %.2f us at "
                    "%d sessions: %.2fx (reference: at most 2x) %s\n",
                    kRounds, few->second, kFewSessions, many->second, kManySessions, ratio,
                    within ? "within" : "OVER");
    } else {
        std::fprintf(stderr, "One UPDATE request: no median for %d or %d sessions (a round failed)\n",
                     kFewSessions, kManySessions);
    }
    std::printf("\nRequest latency of the service (START, 5 UPDATE, STOP per charger):\n");
    latencyRun(GRIDWARDEN_BINARY, 200, 6, 5);
    latencyRun(GRIDWARDEN_BINARY, 200, 200, 5);
    return within ? 0 : 2;
}
