/*
 * Plays the set-point server of one charging session for tests, over an IpcServer. Process parses
 * a JSON request, checks its cmd_id and session_ref against a SessionRecord, then either stores
 * set-points (cmd 1) or reports the session configuration and measures (cmd 2). It always writes a
 * compact reply. FakeCharger starts a serving thread when the server initialises; that thread runs
 * Process on each request and records accepted set-points or counts status requests. The setters
 * and readers share record_, mode_, received_ and statusRequests_ under one mutex.
 */
#include "fake_charger.h"

#include "messway/ipc_json_base.h"

namespace fakecharger {

namespace {

// Error replies carry status 5 for malformed requests (code 0 unreadable JSON, 1 no object, no
// cmd_id or unknown command, 2 missing field) and status 4 code 1 for a session reference that
// differs.
Json::Value errorReply(int cmdId, int status, int code)
{
    Json::Value reply(Json::objectValue);
    reply["cmd_id"] = cmdId;
    reply["status"] = status;
    reply["error_code"] = code;
    return reply;
}

using messway::ReadInt;
using messway::ReadText;

}  // namespace

int Process(SessionRecord& record, const std::string& request, std::string& reply)
{
    Json::Value root;
    int cmdId = 0;
    Json::Value answer;
    int result = -1;
    std::string ref;
    if (!messway::ParseJson(request, root)) {
        answer = errorReply(0, 5, 0);
    } else if (!root.isObject() || !ReadInt(root, "cmd_id", cmdId)) {
        answer = errorReply(0, 5, 1);
    } else if (cmdId == 1) {
        int current = 0;
        int power = 0;
        if (!ReadInt(root, "max_current", current) || !ReadInt(root, "max_power", power) ||
            !ReadText(root, "session_ref", ref)) {
            answer = errorReply(1, 5, 2);
        } else if (ref != record.session_ref) {
            answer = errorReply(1, 4, 1);
        } else {
            // Set-points are stored in the record so later status replies echo them.
            record.max_current_setpoint = current;
            record.max_power_setpoint = power;
            answer["cmd_id"] = 1;
            answer["status"] = 1;
            result = 1;
        }
    } else if (cmdId == 2) {
        if (!ReadText(root, "session_ref", ref)) {
            answer = errorReply(2, 5, 2);
        } else if (ref != record.session_ref) {
            answer = errorReply(2, 4, 1);
        } else {
            const EVSESessionConf& c = record.configuration;
            // With charge_mode 3 the measures are reported as 0 whatever setMeasure stored.
            const bool ef = c.charge_mode == 3;
            answer["cmd_id"] = 2;
            answer["status"] = 1;
            answer["charge_mode"] = c.charge_mode;
            answer["phase_id"] = c.phase_id;
            answer["max_current"] = c.max_current;
            answer["min_current"] = c.min_current;
            answer["min_charging_time"] = Json::Int64{c.min_charging_time};
            answer["user_parking_time"] = Json::Int64{c.user_parking_time};
            answer["max_current_setpoint"] = record.max_current_setpoint;
            answer["max_power_setpoint"] = record.max_power_setpoint;
            answer["ev_current"] = ef ? 0 : record.ev_current;
            answer["ev_voltage"] = ef ? 0 : record.ev_voltage;
            result = 1;
        }
    } else {
        answer = errorReply(0, 5, 1);
    }
    // The reply is filled even on errors; only the return value tells them apart.
    reply = messway::WriteCompact(answer);
    return result;
}

EVSESessionConf SampleAcSession()
{
    EVSESessionConf c;
    c.charge_mode = 2;
    c.phase_id = 3;
    c.max_current = 32;
    c.min_current = 6;
    c.min_charging_time = 60;
    c.user_parking_time = 3600;
    return c;
}

FakeCharger::FakeCharger(std::string address)
    : address_(std::move(address))
{
    server_.SetMaxNumberOfWaitingConnections(64);
    // The serving thread is started only when Init returns 1; otherwise nothing answers and the
    // destructor has nothing to join.
    if (server_.Init(0, address_) == 1)
        thread_ = std::thread([this] { serve(); });
}

FakeCharger::~FakeCharger()
{
    server_.Shutdown();
    if (thread_.joinable())
        thread_.join();
}

void FakeCharger::setSession(const std::string& ref, const EVSESessionConf& configuration)
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_.session_ref = ref;
    record_.configuration = configuration;
    record_.configuration.ipAddr = address_;
    // The record announces the charger's own address and listening port, whatever the given
    // configuration held.
    record_.configuration.port = port();
}

void FakeCharger::setMeasure(int current, int voltage)
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_.ev_current = current;
    record_.ev_voltage = voltage;
}

void FakeCharger::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

std::vector<FakeCharger::Setpoints> FakeCharger::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int FakeCharger::statusRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return statusRequests_;
}

bool FakeCharger::waitForSetpoints(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the mutex, so a count already reached (0, for instance)
    // returns true at once.
    return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

void FakeCharger::serve()
{
    int handle = -1;
    while (server_.WaitClientConnection(handle) >= 0) {
        std::string request;
        while (IpcServer::GetDataFromClient(handle, request, 30) > 0) {
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Silent mode leaves before replying or counting, so the connection is closed with
                // no answer.
                if (mode_ == Mode::Silent)
                    break;
                Json::Value parsed;
                // Process only returns 1 or -1, so the command is told apart here. A served cmd 2
                // is counted; any other served request appends the stored set-points.
                const bool isStatus = messway::ParseJson(request, parsed) && parsed.isObject() &&
                                      parsed.isMember("cmd_id") && parsed["cmd_id"] == 2;
                if (Process(record_, request, reply) == 1) {
                    if (isStatus)
                        ++statusRequests_;
                    else
                        received_.push_back({record_.max_current_setpoint, record_.max_power_setpoint});
                }
            }
            // Waiters are woken after every request, even failed ones, and recheck their
            // condition.
            changed_.notify_all();
            // A failed send drops this client and goes back to waiting for the next connection.
            if (IpcServer::SendDataToClient(handle, reply, 10) < 0)
                break;
        }
        IpcServer::CloseClientConnection(handle);
    }
}

}  // namespace fakecharger
