// Round trips per second of OCPP-J Heartbeats over 1 and 20 connections on loopback, each
// connection making one call at a time, against the strict ocpp-rpc central system; the same
// calls made by ocpp-rpc clients from their own process are the reference (the library must reach
// at least 0.9 of it). Then the CPU the process takes while 20 connections stay idle.
// The library's log lines go to /dev/null while it runs; the figures go to standard output.
#include "OcppJsonManager.h"
#include "central_system.h"
#include "tidewire_bench.h"
#include "limite.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

constexpr double kSeconds = 5.0;

Json::Value Boot()
{
    Json::Value boot;
    boot["chargePointVendor"] = "Bench";
    boot["chargePointModel"] = "B1";
    return boot;
}

// The library's round trips per second over `connections` connections (registered first).
double LibraryRate(OcppManager& manager, const std::string& url, int connections, std::vector<std::unique_ptr<Caller>>& callers)
{
    for (int i = static_cast<int>(callers.size()); i < connections; ++i) {
        callers.push_back(std::make_unique<Caller>(manager, url, "LIB" + std::to_string(i)));
        if (!callers.back()->Call("BootNotification", Boot()))
            throw std::runtime_error("a connection did not register");
    }
    std::atomic<long> roundTrips{0};
    std::atomic<bool> failed{false};
    const auto start = steady_clock::now();
    const auto end = start + duration_cast<steady_clock::duration>(duration<double>(kSeconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, caller = callers[static_cast<size_t>(i)].get()] {
            while (steady_clock::now() < end) {
                if (!caller->Call("Heartbeat", Json::Value(Json::objectValue)))
                    failed = true;
                ++roundTrips;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        throw std::runtime_error("a Heartbeat failed");
    return roundTrips / duration<double>(steady_clock::now() - start).count();
}

// The reference clients' round trips per second.
double ReferenceRate(const CentralSystem& cs, int connections)
{
    const std::string output = CentralSystem::RunScript(
        {OCPPJ_REFERENCE_CLIENT_SCRIPT, cs.url(), std::to_string(connections), std::to_string(kSeconds)});
    Json::Value result;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(output.data(), output.data() + output.size(), &result, nullptr))
        throw std::runtime_error("the reference clients failed: " + output);
    return result["roundTrips"].asDouble() / result["seconds"].asDouble();
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main()
{
    std::FILE* figures = QuietLibrary();

    CentralSystem cs;
    OcppManager* manager = GetOcppManagerInstance(OCPP16_JSON);
    if (manager->Init() != 1) {
        std::fprintf(figures, "the manager did not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<Caller>> callers;
    bool enough = true;
    std::fprintf(figures, "OCPP-J Heartbeat round trips per second, loopback, %.0f s each\n", kSeconds);
    for (int connections : {1, 20}) {
        const double library = LibraryRate(*manager, cs.url(), connections, callers);
        const double reference = ReferenceRate(cs, connections);
        const double ratio = library / reference;
        enough = juger("OCPP-J round trips over " + std::to_string(connections) +
                           " connection(s) against ocpp-rpc clients",
                       ratio, false, 0.9, "x") &&
                 enough;
        std::fprintf(figures, "  %2d connection(s): library %8.0f/s, ocpp-rpc client %8.0f/s, ratio %.2f (at least 0.90)\n",
                     connections, library, reference, ratio);
    }

    // 20 connections open, nothing to send: the worker's timer and passes only.
    const auto idle = seconds(10);
    const double before = CpuSeconds();
    std::this_thread::sleep_for(idle);
    const double used = CpuSeconds() - before;
    std::fprintf(figures, "  idle, 20 connections: %.3f%% of one core (%.3f s of CPU in %lld s)\n",
                 100.0 * used / static_cast<double>(idle.count()), used, static_cast<long long>(idle.count()));

    callers.clear();
    DestroyOcppManagerInstance();
    std::fprintf(figures, "%s\n", enough ? "round trips: at least 0.9 of the reference" : "round trips: BELOW 0.9 of the reference");
    std::fclose(figures);
    return enough ? 0 : 1;
}
