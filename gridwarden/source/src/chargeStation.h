#pragma once
// The energy-management station: the sessions of the chargers that share one grid connection,
// the allocation loop that shares the grid's maximum current among them, the server of the
// session requests, and the session database.
//
// Threads: the main thread runs the allocation loop (Run); one server thread serves every
// connection and carries out their requests one at a time (EMSServerProcess); one timer thread
// runs the sessions' timer callbacks. One mutex guards the session list, its indexes and every
// session's fields; it is never held during an exchange with a charger or a database statement.
// One semaphore asks the allocation loop for passes.

#include "EVSESession.h"
#include "emsLog.h"
#include "baycall/evse_client.h"
#include "messway/ipc_server.h"
#include "sessionTimers.h"
#include "storehold/db_manager.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <unordered_map>
#include <vector>

using EMSStrategy = int;
using SessionPtr = std::shared_ptr<EVSESession>;

constexpr int kEMSPort = 4300;
// Connections served at once; more wait in the listening queue until one closes.
constexpr std::size_t kMaxOpenConnections = 64;
constexpr std::size_t kMaxSessions = 10000;
constexpr int kMaxNominalVoltage = 10000;
constexpr long kSessionLifeSeconds = 86400;
constexpr long kDelayAfterSetpointsSeconds = 10;

class ChargeStation {
public:
    // The client is the one the allocation uses (another thread gets a Clone); null: a real one.
    ChargeStation(EMSStrategy strategy, int nominalVoltage, int gridMaxCurrent,
                  const int* auxiliaryConsumption, std::unique_ptr<EVSEClient> client = nullptr);
    ~ChargeStation();
    ChargeStation(const ChargeStation&) = delete;
    ChargeStation& operator=(const ChargeStation&) = delete;

    // Creates the database from its model when it is missing, then opens it. False on failure;
    // SetupProblem then says what is wrong and what to do about it.
    bool Init();
    const std::string& SetupProblem() const { return setupProblem_; }

    void SetEMSEnabledFlag(bool enabled) { enabled_ = enabled; }
    bool IsEMSEnabled() const { return enabled_; }
    IpcServer& GetEMSServer() { return server_; }
    // A client of its own for the calling thread.
    std::unique_ptr<EVSEClient> GetEVSEClient() const { return evseClient_->Clone(); }
    std::list<SessionPtr> GetEVSESessionList() const;
    std::size_t SessionCount() const;
    void UnblockEMSAlgoThread();
    // Passes asked for and not yet run.
    int PendingPasses();
    TimerService& Timers() { return timers_; }
    int GetNominalVoltage() const { return nominalVoltage_; }

    // Request server (see EMSRequest for the protocol). The address is the "ems" address; the
    // port is kEMSPort unless set otherwise.
    void SetServerEndpoint(const std::string& address, int port);
    [[noreturn]] static void* EMSServerProcess(void* station);

    // Sessions.
    SessionPtr CreateEVSESession(EVSESessionConf conf, std::string sessionRef);
    bool RemoveEVSESession(const std::string& sessionRef);
    bool UpdateEVSESession(const std::string& sessionRef, EVData data);
    bool IsSessionAlreadyActive(const EVSEConf& endpoint);
    void HandleActiveSessionsAtBoot();
    static void DelayTimerCallback(ChargeStation* station);
    static void LifeTimerCallback(ChargeStation* station);

    // Allocation.
    [[noreturn]] void Run();
    void RunPass();
    void RemoveNonAdjustableSessions(std::vector<SessionPtr>& passList);
    void ComputeAllocatedCurrentPerPhase(int* allocation) const;
    // The three "    allocated current [phase N] = A" lines, as written from the caller.
    void LogAllocatedCurrentPerPhase(DltContext& context, const char* file,
                                     const char* function) const;
    int ComputeAvailableCurrent(const EVSESession& session) const;
    int ComputeRequiredCurrent(const EVSESession& session) const;
    int ComputePower(int current, const EVSESession& session) const;
    void UpdateEVSESessionConsumption(const SessionPtr& session, int change);

    // What the priority comparators read of a session, taken under the lock.
    struct PriorityKey {
        bool started;
        bool singlePhase;
        int measuredCurrent;
        int hysteresis;
        std::int64_t departure;  // start time + user parking time
    };
    static PriorityKey KeyOf(const EVSESession& session);
    static bool ComparePriority1(const PriorityKey& a, const PriorityKey& b);
    static bool ComparePriority2(const PriorityKey& a, const PriorityKey& b);
    static bool ComparePriority3(const PriorityKey& a, const PriorityKey& b);

private:
    // Changes a session's fields under the lock and keeps the per-phase sums right.
    template <typename Change> void changeSession(EVSESession& session, Change change);
    void addToSums(const EVSESession& session, int sign);
    // 5, 10, ... 55, then 60 seconds.
    static long nextRetry(long former);
    SessionPtr findLocked(const std::string& sessionRef) const;
    // The list and its index change together, under the lock.
    static std::string endpointKey(const std::string& address, int port);
    void insertLocked(const SessionPtr& session);
    SessionPtr takeOutLocked(std::list<SessionPtr>::iterator at);
    void deleteRow(const std::string& sessionRef);

    const EMSStrategy strategy_;
    const int nominalVoltage_;
    const int gridMaxCurrent_;

    // Declared before the sessions so that it outlives them (a session's destructor drops its
    // timers).
    TimerService timers_;
    mutable std::mutex mutex_;
    std::list<SessionPtr> sessions_;
    // The session of each reference, and of each charger endpoint ("address:port"); a session's
    // reference and endpoint never change.
    std::unordered_map<std::string, std::list<SessionPtr>::iterator> byRef_;
    std::unordered_map<std::string, std::list<SessionPtr>::iterator> byEndpoint_;
    int allocated_[3];  // auxiliary consumption plus every listed session's contribution
    sem_t passes_;
    bool semaphoreReady_ = false;

    std::unique_ptr<EVSEClient> evseClient_;     // allocation (main thread)
    std::unique_ptr<EVSEClient> requestClient_;  // request server thread
    IpcServer server_;
    std::string serverAddress_;
    int serverPort_ = kEMSPort;
    std::unique_ptr<DbManager> database_;
    std::string setupProblem_;
    std::atomic<bool> enabled_{false};
};
