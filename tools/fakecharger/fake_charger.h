#pragma once
// A fake charger for tests and benchmarks: the set-point server of one charging session on
// loopback, speaking the session protocol ("cmd_id" 1 set-points, 2 session status) with the
// same replies and error codes as a station's session, on a port of its own.

#include "baycall/evse_client.h"
#include "messway/ipc_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakecharger {

// Serves one request text the way a session's set-point server does and fills the reply.
// 1 when served, -1 for an error reply. Shared by the fake charger and its tests.
struct SessionRecord {
    std::string session_ref;
    EVSESessionConf configuration;
    int ev_current = 0;
    int ev_voltage = 0;
    int max_current_setpoint = 0;
    int max_power_setpoint = 0;
};
int Process(SessionRecord& record, const std::string& request, std::string& reply);

// The AC session the tests hold and announce: all three phases, 6 to 32 A, at least a minute of
// charge and an hour of parking; no address.
EVSESessionConf SampleAcSession();

class FakeCharger {
public:
    enum class Mode {
        Answer,  // serves requests
        Silent   // accepts connections and closes them without a reply
    };
    struct Setpoints {
        int current;
        int power;
    };

    // Listens on a free port of the address.
    explicit FakeCharger(std::string address = "127.0.0.1");
    ~FakeCharger();
    FakeCharger(const FakeCharger&) = delete;
    FakeCharger& operator=(const FakeCharger&) = delete;

    int port() const { return server_.GetPort(); }
    const std::string& address() const { return address_; }

    // The session the charger holds; an empty reference: none.
    void setSession(const std::string& ref, const EVSESessionConf& configuration);
    void setMeasure(int current, int voltage);
    void setMode(Mode mode);

    // Set-points accepted so far, oldest first.
    std::vector<Setpoints> received() const;
    int statusRequests() const;
    // Waits until at least count set-points were accepted; false when the limit ran out.
    bool waitForSetpoints(std::size_t count, std::chrono::milliseconds limit) const;

private:
    void serve();

    const std::string address_;
    IpcServer server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SessionRecord record_;
    Mode mode_ = Mode::Answer;
    std::vector<Setpoints> received_;
    int statusRequests_ = 0;
    std::thread thread_;
};

}  // namespace fakecharger
