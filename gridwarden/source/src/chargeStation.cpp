/*
 * Keeps the station's charging sessions and shares the grid current among them. Sessions are held
 * in a list of shared pointers, indexed by reference and by charger endpoint. Every change to a
 * listed session happens under one mutex, together with the per-phase sums in allocated_, which
 * start at the auxiliary consumption. The request-server thread and the timer callbacks add,
 * update and remove sessions and post the semaphore. Run waits on that semaphore and carries out
 * one allocation pass per post: it filters and sorts the adjustable sessions, then sends new
 * set-points to their chargers. Sessions are also stored in a database table so they can be
 * reloaded at boot; Init must succeed before either is used.
 */
#include "chargeStation.h"

#include "EMSRequest.h"
#include "emsLog.h"
#include "inputChecks.h"
#include "messway/ipc_connections.h"
#include "system/station_path.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// Both paths are resolved through stationPath before use.
const char* const kDatabasePath = "/data/db/ems.db";
const char* const kModelPath = "/etc/db/ems-model.sql";

// Watts per ampere that ComputePower uses for single-phase sessions.
constexpr double kSinglePhaseWattsPerAmpere = 218.5;
// Multiplied by the nominal voltage and the current to give the power of a three-phase session.
constexpr double kThreePhaseFactor = 1.6454482671904334;  // sqrt(3) x 0.95

// Stable merge sort that never depends on the comparator being a strict weak ordering: every
// element is moved exactly once per round, whatever the comparator answers, and equal (or
// incomparable) elements keep their order. The result is thus fully determined by the input
// order and the answers of the comparator.
template <typename T, typename Less>
void stableMergeSort(std::vector<T>& items, Less less)
{
    const std::size_t n = items.size();
    std::vector<T> merged(n);
    // Bottom-up passes: the width of the sorted runs doubles each round. For 5 items the rounds
    // use widths 1, 2 and 4, after which one run covers all of them.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                merged[k++] = less(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
            while (i < mid)
                merged[k++] = std::move(items[i++]);
            while (j < hi)
                merged[k++] = std::move(items[j++]);
        }
        // Each round writes every index from 0 to n-1 exactly once, so after the swap the
        // moved-from leftovers in merged are all overwritten in the next round.
        items.swap(merged);
    }
}

bool sessionGone(const IpcActionReport& report)
{
    // Only this report means the charger no longer knows the session; any other failure leaves the
    // session in place and is retried.
    return report.status == 4 && report.error_code == 1;
}

}  // namespace

// auxiliaryConsumption must point to three values; the sums start from them, so sessions are
// allocated on top of the auxiliary load. requestClient_ is a clone used for the request-side
// status check, while evseClient_ serves the allocation pass.
ChargeStation::ChargeStation(EMSStrategy strategy, int nominalVoltage, int gridMaxCurrent,
                             const int* auxiliaryConsumption, std::unique_ptr<EVSEClient> client)
    : strategy_(strategy)
    , nominalVoltage_(nominalVoltage)
    , gridMaxCurrent_(gridMaxCurrent)
    , allocated_{auxiliaryConsumption[0], auxiliaryConsumption[1], auxiliaryConsumption[2]}
    , evseClient_(client ? std::move(client) : std::make_unique<EVSEClient>())
    , requestClient_(evseClient_->Clone())
{
    const std::string path = plateforme::stationPath(kDatabasePath);
    EMS_LOG_INFO(EMSChargeStationCtx, "Path of EMS database is %s", path.c_str());
    database_ = std::make_unique<DbManager>(path);
    // Taken when the server starts listening, whichever thread starts it.
    server_.SetMaxNumberOfWaitingConnections(6);
}

ChargeStation::~ChargeStation()
{
    // Timers stop first so that no callback reaches the lists, the semaphore or the database while
    // they are torn down.
    timers_.Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        byRef_.clear();
        byEndpoint_.clear();
        sessions_.clear();
    }
    // semaphoreReady_ is set only once sem_init has succeeded, so the semaphore is never destroyed
    // or posted before then.
    if (semaphoreReady_)
        sem_destroy(&passes_);
    database_->Close();
}

bool ChargeStation::Init()
{
    // The count starts at 0, so Run blocks until the first post.
    if (sem_init(&passes_, 0, 0) != 0) {
        EMS_LOG_ERROR(EMSChargeStationCtx, "EMS semaphore creation failed! ");
        setupProblem_ = std::string("the allocation's semaphore could not be created (") + std::strerror(errno) +
                        "): start the service again";
        return false;
    }
    semaphoreReady_ = true;
    const std::string& path = database_->GetPath();
    const std::string model = plateforme::stationPath(kModelPath);
    // A file without any table (an interrupted creation leaves one, empty) is made from the
    // model as a missing one is, or no session could ever be stored in it.
    const bool existing = database_->IsExisting();
    if (!existing || database_->IsEmpty()) {
        // Create returns 1 on success and -1 when the model cannot be read; any other value means
        // the database could not be built from the model.
        const int created = database_->Create(model);
        if (created != 1) {
            EMS_LOG_ERROR(EMSChargeStationCtx, "EMS database creation failed! ");
            // The model cannot be read, or what it builds cannot be put in place.
            setupProblem_ = created == -1
                                ? "the database " + path + (existing ? " holds no table" : " is missing") +
                                      " and its model " + model + " cannot be read: install the model file there"
                                : "the database " + path + " could not be created from its model " + model +
                                      ": check that the model is valid SQL and that " +
                                      std::filesystem::path(path).parent_path().string() +
                                      " is a folder the service can write to";
            return false;
        }
    }
    if (database_->Open() != 1) {
        EMS_LOG_ERROR(EMSChargeStationCtx, "EMS database opening failed! ");
        setupProblem_ = "the database " + path +
                        " cannot be opened as an SQLite database: check its permissions, or move it aside "
                        "to have it created again from " + model + " (its sessions are then forgotten)";
        return false;
    }
    return true;
}

std::list<SessionPtr> ChargeStation::GetEVSESessionList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy of the shared pointers, so callers can walk the list without the lock and the
    // sessions stay alive while they do.
    return sessions_;
}

std::size_t ChargeStation::SessionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

void ChargeStation::UnblockEMSAlgoThread()
{
    if (semaphoreReady_)
        sem_post(&passes_);
}

int ChargeStation::PendingPasses()
{
    int value = 0;
    if (semaphoreReady_)
        sem_getvalue(&passes_, &value);
    return value;
}

// allocated_ always equals the auxiliary load plus the contributions of the listed sessions. sign
// +1 adds a session's share and -1 takes it back.
void ChargeStation::addToSums(const EVSESession& session, int sign)
{
    int contribution[3];
    session.GetContribution(contribution);
    for (int phase = 0; phase < 3; ++phase)
        allocated_[phase] += sign * contribution[phase];
}

// The old contribution is removed, the change is applied and the new contribution is added, all
// under one lock. Example: a set-point moving from 10 to 16 on phase 1 takes off 10 and adds 16,
// so that phase's sum rises by 6.
template <typename Change> void ChargeStation::changeSession(EVSESession& session, Change change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (session.IsListed())
        addToSums(session, -1);
    change(session);
    if (session.IsListed())
        addToSums(session, +1);
}

// The retry delay grows by 5 s per failure and is capped at 60 s: 0 becomes 5, 55 becomes 60, and
// 60 stays 60.
long ChargeStation::nextRetry(long former)
{
    const long next = former + 5;
    return next > 59 ? 60 : next;
}

SessionPtr ChargeStation::findLocked(const std::string& sessionRef) const
{
    const auto found = byRef_.find(sessionRef);
    // Both indexes hold list iterators, which stay valid while other elements of the std::list are
    // erased.
    return found == byRef_.end() ? nullptr : *found->second;
}

std::string ChargeStation::endpointKey(const std::string& address, int port)
{
    return address + ':' + std::to_string(port);
}

void ChargeStation::insertLocked(const SessionPtr& session)
{
    const EVSESessionConf conf = session->GetSessionConf();
    sessions_.push_back(session);
    byRef_[session->GetSessionRef()] = std::prev(sessions_.end());
    // One endpoint key per charger, so a second session on the same endpoint overwrites this entry
    // unless the older one is taken out first.
    byEndpoint_[endpointKey(conf.ipAddr, conf.port)] = std::prev(sessions_.end());
    // The session is marked listed before its share is added, so changeSession keeps the sums
    // right from now on.
    session->SetListed(true);
    addToSums(*session, +1);
}

SessionPtr ChargeStation::takeOutLocked(std::list<SessionPtr>::iterator at)
{
    // The pointer is copied before the list entry is erased, so the session outlives its removal.
    SessionPtr session = *at;
    const EVSESessionConf conf = session->GetSessionConf();
    byRef_.erase(session->GetSessionRef());
    byEndpoint_.erase(endpointKey(conf.ipAddr, conf.port));
    sessions_.erase(at);
    // The contribution is subtracted while the session is still marked listed and its values are
    // unchanged, so exactly what was added is taken back.
    addToSums(*session, -1);
    session->SetListed(false);
    return session;
}

void ChargeStation::deleteRow(const std::string& sessionRef)
{
    if (database_->MakeSqlRequest("DELETE FROM EMSSessionsTable WHERE SessionRef = ?;",
                                  {sessionRef}) < 0)
        EMS_LOG_ERROR(EMSChargeStationCtx, "Failure while removing a session from EMS database ! ");
}

// ---------------------------------------------------------------------------------------------
// Request server

void ChargeStation::SetServerEndpoint(const std::string& address, int port)
{
    serverAddress_ = address;
    serverPort_ = port;
}

void* ChargeStation::EMSServerProcess(void* argument)
{
    ChargeStation* station = static_cast<ChargeStation*>(argument);
    IpcServer& server = station->GetEMSServer();
    EMS_LOG_INFO(EMSChargeStationCtx, "Init IPC server...");
    // previous starts at 1, so the first failure is logged; after that only a change in the result
    // is logged, while retries go on every 5 s.
    int previous = 1;
    for (;;) {
        const int result = server.Init(station->serverPort_, station->serverAddress_);
        if (result == 1)
            break;
        if (result != previous)
            EMS_LOG_ERROR(EMSChargeStationCtx, "Cannot init IPC server !");
        previous = result;
        ::sleep(5);
    }
    EMS_LOG_INFO(EMSChargeStationCtx, "IPC server initialized");

    // Every connection is served from this thread: each waits for its own requests (30 s) and
    // sends its own replies (10 s), so a peer that connects and says nothing holds up no other.
    // Requests are still carried out one at a time, here.
    struct Served {
        std::string peer;
        bool processed = false;
    };
    // Connection handle to its peer address and whether any request on it was carried out.
    std::unordered_map<int, Served> open;
    IpcConnectionSet connections(server, 30, 10, kMaxOpenConnections);
    const auto waiting = [&] {
        EMS_LOG_INFO(EMSChargeStationCtx, "EMS Server: waiting for connection on port %d...",
                     server.GetPort());
    };
    waiting();
    for (;;) {
        IpcConnectionSet::Event event;
        if (connections.Next(event) < 0) {
            EMS_LOG_ERROR(EMSChargeStationCtx, "Cannot establish connection, try again");
            ::sleep(1);
            continue;
        }
        using Kind = IpcConnectionSet::Event::Kind;
        switch (event.kind) {
        case Kind::Accepted:
            EMS_LOG_INFO(EMSChargeStationCtx, "New connection detected on server !");
            // The peer address is taken at accept time and passed to every request on this
            // connection.
            open[event.handle] = {IpcServer::GetClientAddress(event.handle), false};
            continue;
        case Kind::AcceptFailed:
            EMS_LOG_ERROR(EMSChargeStationCtx, "Cannot establish connection, try again");
            continue;
        case Kind::Request: {
            Served& served = open[event.handle];
            std::string response;
            // processed becomes true only when Process returns 1, so a connection that carried
            // only error responses triggers no pass.
            if (EMSRequest::Process(station, event.data, response, served.peer) < 0)
                EMS_LOG_ERROR(EMSChargeStationCtx, "Error detected while processing request !");
            else
                served.processed = true;
            connections.Reply(event.handle, response);
            continue;
        }
        case Kind::ReceiveFailed:
            EMS_LOG_ERROR(EMSChargeStationCtx, "Error occurred while waiting for request !");
            break;
        case Kind::SendFailed:
            EMS_LOG_ERROR(EMSChargeStationCtx, "Error occurred while sending response  !");
            break;
        case Kind::Ended:
            break;
        }
        // The connection is closed: one allocation pass for all the requests it carried out.
        const auto ended = open.find(event.handle);
        if (ended != open.end()) {
            if (ended->second.processed)
                station->UnblockEMSAlgoThread();
            open.erase(ended);
        }
        if (open.empty())
            waiting();
    }
}

// ---------------------------------------------------------------------------------------------
// Sessions

SessionPtr ChargeStation::CreateEVSESession(EVSESessionConf conf, std::string sessionRef)
{
    // An empty reference marks a new session. A reloaded one keeps its stored reference and is
    // neither written again nor given a new one.
    const bool isNew = sessionRef.empty();
    if (isNew) {
        uuid_t id;
        uuid_generate_time(id);
        // 36 characters of lower-case UUID text plus the terminating null.
        char text[37];
        uuid_unparse_lower(id, text);
        sessionRef = text;
    }
    auto session = std::make_shared<EVSESession>(conf, sessionRef);
    session->CreateSessionDelayTimer(timers_, DelayTimerCallback, this);
    session->CreateSessionLifeTimer(timers_, LifeTimerCallback, this);
    // Every session, new or reloaded, gets its life timer armed at creation.
    session->StartSessionLifeTimer(kSessionLifeSeconds);
    if (isNew) {
        if (database_->MakeSqlRequest(
                "INSERT INTO EMSSessionsTable (SessionRef, IpAddr, Port) VALUES(?, ?, ?);",
                {sessionRef, conf.ipAddr, std::to_string(conf.port)}) < 0)
            EMS_LOG_ERROR(EMSChargeStationCtx, "Failure while adding a session into EMS database ! ");
    } else {
        // A reloaded session is marked started with set-point 0, the state that makes the next
        // pass ask its charger for its status.
        session->SetSessionStartedFlag(true);
    }
    // One endpoint holds one session: a session still listed for the charger's endpoint (one its
    // charger could not confirm) is replaced, or the connector would be counted twice.
    // (A reference listed already, which the database's keys rule out, is replaced the same way.)
    std::vector<SessionPtr> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both lookups and the insertion happen under one lock, so no other thread ever sees two
        // sessions for one endpoint.
        if (const auto same = byRef_.find(sessionRef); same != byRef_.end())
            replaced.push_back(takeOutLocked(same->second));
        if (const auto same = byEndpoint_.find(endpointKey(conf.ipAddr, conf.port)); same != byEndpoint_.end())
            replaced.push_back(takeOutLocked(same->second));
        insertLocked(session);
    }
    for (const SessionPtr& old : replaced) {
        const std::string oldRef = old->GetSessionRef();
        const EVSESessionConf oldConf = old->GetSessionConf();
        EMS_LOG_INFO(EMSChargeStationCtx, "Session %s (ip %s / port %d) is replaced by session %s !",
                     oldRef.c_str(), oldConf.ipAddr.c_str(), oldConf.port, sessionRef.c_str());
        // Rows of replaced sessions are deleted, except when the reference is the new session's
        // own, whose row must stay.
        if (oldRef != sessionRef)
            deleteRow(oldRef);
    }
    return session;
}

bool ChargeStation::RemoveEVSESession(const std::string& sessionRef)
{
    SessionPtr found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto at = byRef_.find(sessionRef); at != byRef_.end())
            found = takeOutLocked(at->second);
    }
    // The row is deleted even when no listed session had this reference.
    deleteRow(sessionRef);
    // The session itself goes when the last thread working on it lets it go.
    return found != nullptr;
}

bool ChargeStation::UpdateEVSESession(const std::string& sessionRef, EVData data)
{
    SessionPtr session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = findLocked(sessionRef);
    }
    if (!session)
        return false;
    changeSession(*session, [&](EVSESession& s) {
        s.SetMeasuredCurrent(data.ev_current);
        s.SetMeasuredVoltage(data.ev_voltage);
        // A reading with zero current leaves the stored phase, so an idle report does not move the
        // session to another phase.
        if (data.ev_current != 0)
            s.SetPhaseId(data.phase_id);
    });
    return true;
}

bool ChargeStation::IsSessionAlreadyActive(const EVSEConf& endpoint)
{
    std::string ref;
    {
        // The lock covers only the lookup; the charger is asked after it is released, so a slow
        // charger does not block the other threads.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto same = byEndpoint_.find(endpointKey(endpoint.ipAddr, endpoint.port));
        if (same == byEndpoint_.end())
            return false;
        ref = (*same->second)->GetSessionRef();
    }
    EVSESessionStatus status;
    if (requestClient_->GetSessionsStatus(status, ref, endpoint.port, endpoint.ipAddr) == 1) {
        EMS_LOG_INFO(EMSChargeStationCtx,
                     "A session (%s) is already active! There is a bug on EVSE side ;) !", ref.c_str());
        return true;
    }
    if (sessionGone(requestClient_->GetActionReport())) {
        EMS_LOG_INFO(EMSChargeStationCtx, "Session %s is no more active, remove it from the EVSE list!",
                     ref.c_str());
        RemoveEVSESession(ref);
        return false;
    }
    // The charger cannot tell: it asks for a new session, which replaces this one.
    EMS_LOG_ERROR(EMSChargeStationCtx,
                  "Failure while getting EVSE session status! Session %s will be replaced by the new one...",
                  ref.c_str());
    return false;
}

void ChargeStation::HandleActiveSessionsAtBoot()
{
    EMS_LOG_INFO(EMSChargeStationCtx, "Checking for active session at EMS boot...");
    std::list<DbManager::Row> rows;
    if (database_->MakeSqlRequest("SELECT * FROM EMSSessionsTable;", {}, &rows) < 0)
        EMS_LOG_ERROR(EMSChargeStationCtx, "Cannot read from EMS database! ");
    else
        EMS_LOG_INFO(EMSChargeStationCtx, "Number of already active sessions = %d !",
                     static_cast<int>(rows.size()));
    for (const DbManager::Row& row : rows) {
        const char* missing = nullptr;
        // Only the first missing column is reported.
        for (const char* key : {"SessionRef", "IpAddr", "Port", "CreationDate"})
            if (!missing && row.find(key) == row.end())
                missing = key;
        if (missing) {
            EMS_LOG_ERROR(EMSChargeStationCtx, "'%s' key is missing in EMS database! ", missing);
            continue;
        }
        const std::string& ref = row.at("SessionRef");
        const std::string& address = row.at("IpAddr");
        long long port = 0;
        long long created = 0;
        // A row is used only when it could have been written by this service.
        if (!IsSessionReference(ref) || !IsIPv4Address(address) ||
            !ParseBoundedInteger(row.at("Port"), 1, 65535, port) ||
            !ParseBoundedInteger(row.at("CreationDate"), 0, INT64_MAX, created)) {
            EMS_LOG_ERROR(EMSChargeStationCtx, "Invalid session row in EMS database! ");
            continue;
        }
        // Reloading stops at kMaxSessions listed sessions; the rest of the rows are not loaded.
        if (SessionCount() >= kMaxSessions) {
            EMS_LOG_ERROR(EMSChargeStationCtx, "Too many sessions in EMS database! ");
            break;
        }
        EMS_LOG_INFO(EMSChargeStationCtx, "Active session at EMS boot: ip = %s / port = %d / reference = %s",
                     address.c_str(), static_cast<int>(port), ref.c_str());
        EVSESessionConf conf;
        conf.ipAddr = address;
        conf.port = static_cast<int>(port);
        const SessionPtr session = CreateEVSESession(conf, ref);
        // The stored creation time replaces the constructor's wall-clock time, so the departure
        // used for priority (start plus parking time) does not move on reboot.
        changeSession(*session, [&](EVSESession& s) { s.SetStartSessionTime(created); });
    }
    // One pass follows any reload, even when every row was refused.
    if (!rows.empty())
        UnblockEMSAlgoThread();
}

void ChargeStation::DelayTimerCallback(ChargeStation* station)
{
    EMS_LOG_INFO(EMSChargeStationCtx, "One session delay timer expired: launch EMS algo !");
    station->UnblockEMSAlgoThread();
}

void ChargeStation::LifeTimerCallback(ChargeStation* station)
{
    EMS_LOG_INFO(EMSChargeStationCtx, "One session life timer expired: check for old sessions ;)!");
    // This callback uses its own client rather than either client held by the station.
    const std::unique_ptr<EVSEClient> client = station->GetEVSEClient();
    for (const SessionPtr& session : station->GetEVSESessionList()) {
        // The expiry check runs outside the lock; the listed flag is then checked under it, so a
        // session stopped in the meantime is skipped.
        if (!session->IsSessionLifeExpired())
            continue;
        EVSESessionConf conf;
        std::string ref;
        {
            std::lock_guard<std::mutex> lock(station->mutex_);
            if (!session->IsListed())
                continue;
            conf = session->GetSessionConf();
            ref = session->GetSessionRef();
        }
        EVSESessionStatus status;
        if (client->GetSessionsStatus(status, ref, conf.port, conf.ipAddr) == 1) {
            EMS_LOG_INFO(EMSChargeStationCtx,
                         "Session (%s) life expired but it is still active: relaunch life timer !",
                         ref.c_str());
            // A confirmed session resets its status retry delay and gets a full life period again.
            station->changeSession(*session, [](EVSESession& s) { s.SetTimeoutForGetSessionStatus(0); });
            session->StartSessionLifeTimer(kSessionLifeSeconds);
        } else if (sessionGone(client->GetActionReport())) {
            EMS_LOG_INFO(EMSChargeStationCtx,
                         "Session %s is no more active, remove it from the EVSE list!", ref.c_str());
            station->RemoveEVSESession(ref);
        } else {
            // The charger may still be charging with the set-points it has: keep counting the
            // session and ask again soon.
            long retry = 0;
            station->changeSession(*session, [&](EVSESession& s) {
                retry = nextRetry(s.GetTimeoutForGetSessionStatus());
                s.SetTimeoutForGetSessionStatus(retry);
            });
            EMS_LOG_INFO(EMSChargeStationCtx,
                         "Failure while getting EVSE session status! Relaunch life check of session %s in %ld seconds...",
                         ref.c_str(), retry);
            session->StartSessionLifeTimer(retry);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Allocation

void ChargeStation::Run()
{
    for (;;) {
        // sem_wait is retried when a signal interrupts it. Each post yields one pass, so several
        // posts made before Run wakes give several passes in a row.
        while (sem_wait(&passes_) != 0 && errno == EINTR) {
        }
        RunPass();
    }
}

ChargeStation::PriorityKey ChargeStation::KeyOf(const EVSESession& session)
{
    // The departure time is the start time plus the user's parking time.
    return {session.GetSessionStartedFlag(), session.IsSinglePhase(), session.GetMeasuredCurrent(),
            session.GetHysteresis(),
            session.GetStartSessionTime() + session.GetSessionConf().user_parking_time};
}

bool ChargeStation::ComparePriority1(const PriorityKey& a, const PriorityKey& b)
{
    // In all three strategies, sessions not yet started come before started ones.
    if (a.started != b.started)
        return !a.started;
    // Strategy 1 then puts single-phase sessions first and orders the rest by earlier departure.
    if (a.singlePhase != b.singlePhase)
        return a.singlePhase;
    return a.departure < b.departure;
}

bool ChargeStation::ComparePriority2(const PriorityKey& a, const PriorityKey& b)
{
    if (a.started != b.started)
        return !a.started;
    // Strategy 2 is strategy 1 with three-phase sessions ahead of single-phase ones.
    if (a.singlePhase != b.singlePhase)
        return !a.singlePhase;
    return a.departure < b.departure;
}

bool ChargeStation::ComparePriority3(const PriorityKey& a, const PriorityKey& b)
{
    if (a.started != b.started)
        return !a.started;
    const long long difference = std::llabs(static_cast<long long>(a.measuredCurrent) - b.measuredCurrent);
    // Currents within the larger hysteresis count as equal and fall back to departure. With
    // hysteresis 2, 10 A vs 13 A puts 10 A first, while 10 A vs 11 A goes by departure. Such ties
    // need not be transitive, which is why the sort does not rely on a strict weak ordering.
    if (difference > std::max(a.hysteresis, b.hysteresis))
        return a.measuredCurrent < b.measuredCurrent;
    return a.departure < b.departure;
}

void ChargeStation::RunPass()
{
    std::vector<SessionPtr> pass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is copied under the lock; filtering and sorting then work on this copy.
        pass.assign(sessions_.begin(), sessions_.end());
    }
    RemoveNonAdjustableSessions(pass);

    // Any strategy other than 2 or 3 sorts as strategy 1.
    bool (*compare)(const PriorityKey&, const PriorityKey&) = ComparePriority1;
    if (strategy_ == 2)
        compare = ComparePriority2;
    else if (strategy_ == 3)
        compare = ComparePriority3;
    else if (strategy_ != 1)
        EMS_LOG_ERROR(EMSChargeStationCtx, "Unknown EMS strategy ! EMS_STRATEGY1 is used by default.");
    std::vector<std::pair<PriorityKey, SessionPtr>> keyed;
    keyed.reserve(pass.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // All keys are read under one lock, so the sort compares one consistent picture of the
        // sessions.
        for (SessionPtr& session : pass)
            keyed.emplace_back(KeyOf(*session), std::move(session));
    }
    stableMergeSort(keyed, [compare](const auto& a, const auto& b) { return compare(a.first, b.first); });
    pass.clear();
    for (auto& entry : keyed)
        pass.push_back(std::move(entry.second));

    // What each session could give up, down to its minimum (negative below it), and the sum of it
    // over the sessions after the one being served. Only this thread changes set-points, and only
    // of the session being served or of the ones shed (which leave the pass list), so the figures
    // taken here hold for the whole pass and the sum follows the walk without a rescan.
    std::vector<long long> spare(pass.size());
    long long later = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t j = 0; j < pass.size(); ++j) {
            // Example: minimum 6 A and set-point 16 A give -10, meaning the session could give up
            // 10 A. A set-point below the minimum gives a positive figure.
            spare[j] = static_cast<long long>(pass[j]->GetSessionConf().min_current) -
                       pass[j]->GetMaxCurrentSetpoint();
            if (j > 0)
                later += spare[j];
        }
    }
    for (std::size_t i = 0; i < pass.size(); ++i) {
        // later now sums only the sessions after i.
        if (i > 0)
            later -= spare[i];
        const SessionPtr session = pass[i];
        int maxCurrent = 0;
        bool started = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!session->IsListed())
                continue;  // stopped by another thread during this pass
            maxCurrent = session->GetSessionConf().max_current;
            started = session->GetSessionStartedFlag();
        }
        const int available = ComputeAvailableCurrent(*session);
        const int required = ComputeRequiredCurrent(*session);
        // The session needs no change and its phase is not over the grid limit.
        if (required == 0 && available >= 0)
            continue;
        if (required > available) {
            // Shortage, less what the later sessions could give up.
            const long long shortage = static_cast<long long>(required) - available + later;
            if (shortage <= 0) {
                int needed = required - available;
                // Shed from the lowest priority up, never past the session being served.
                while (needed > 0 && pass.size() > i + 1) {
                    const SessionPtr last = pass.back();
                    pass.pop_back();
                    later -= spare.back();
                    spare.pop_back();
                    int giveUp = 0;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        giveUp = last->GetMaxCurrentSetpoint() - last->GetSessionConf().min_current;
                    }
                    if (giveUp <= 0)
                        continue;
                    giveUp = std::min(giveUp, needed);
                    UpdateEVSESessionConsumption(last, -giveUp);
                    needed -= giveUp;
                }
                // Shedding changes the sums through changeSession only when a send succeeds, so
                // the check is repeated. If it still falls short, the pass ends for all the
                // remaining sessions.
                if (ComputeAvailableCurrent(*session) < required)
                    break;
                UpdateEVSESessionConsumption(session, required);
            } else {
                // A session not yet started is not begun on less than it needs, and the pass ends
                // there.
                if (!started)
                    break;
                // A started session gets the change available. When this is negative, the
                // set-point is lowered, but UpdateEVSESessionConsumption keeps it at or above the
                // minimum.
                if (available != 0)
                    UpdateEVSESessionConsumption(session, available);
            }
        } else if (required < 0) {
            // A negative requirement lowers the set-point by that amount.
            UpdateEVSESessionConsumption(session, required);
        } else {
            // The change is the whole available current capped at max_current.
            // UpdateEVSESessionConsumption then clamps the resulting set-point to max_current.
            UpdateEVSESessionConsumption(session, std::min(available, maxCurrent));
        }
    }
}

void ChargeStation::RemoveNonAdjustableSessions(std::vector<SessionPtr>& passList)
{
    std::vector<SessionPtr> kept;
    for (const SessionPtr& session : passList) {
        // A session whose delay timer runs, after a send or a failed status query, waits for that
        // timer's callback to trigger a later pass.
        if (session->IsSessionDelayed())
            continue;
        EVSESessionConf conf;
        std::string ref;
        int setpoint = 0;
        int measured = 0;
        int hysteresis = 0;
        bool started = false;
        bool ef = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!session->IsListed())
                continue;
            conf = session->GetSessionConf();
            ref = session->GetSessionRef();
            setpoint = session->GetMaxCurrentSetpoint();
            measured = session->GetMeasuredCurrent();
            hysteresis = session->GetHysteresis();
            started = session->GetSessionStartedFlag();
            ef = session->IsEF();
        }
        if (setpoint == 0 && started) {
            // A reloaded session: its charger tells what it is.
            EVSESessionStatus status;
            EVSESessionConf answered = conf;
            bool valid = false;
            if (evseClient_->GetSessionsStatus(status, ref, conf.port, conf.ipAddr) == 1) {
                answered.charge_mode = status.charge_mode;
                answered.phase_id = status.phase_id;
                answered.max_current = status.max_current;
                answered.min_current = status.min_current;
                answered.min_charging_time = status.min_charging_time;
                answered.user_parking_time = status.user_parking_time;
                // The charger's answer is used only if its range, measure and set-points pass the
                // same checks as a request would.
                valid = IsValidSessionRange(answered) &&
                        IsValidMeasure({status.ev_voltage, status.ev_current, status.phase_id}) &&
                        status.max_current_setpoint >= 0 && status.max_current_setpoint <= kMaxAmperes &&
                        status.max_power_setpoint >= 0;
            }
            if (valid) {
                changeSession(*session, [&](EVSESession& s) {
                    s.SetEVSESessionConf(answered);
                    s.SetMeasuredCurrent(status.ev_current);
                    s.SetMeasuredVoltage(status.ev_voltage);
                    s.SetMaxCurrentSetpoint(status.max_current_setpoint);
                    s.SetMaxPowerSetpoint(status.max_power_setpoint);
                    s.SetTimeoutForGetSessionStatus(0);
                    // The mode is read again from the answered configuration; an EF session is
                    // then left out of the pass.
                    ef = s.IsEF();
                });
                if (!ef)
                    kept.push_back(session);
                continue;
            }
            if (sessionGone(evseClient_->GetActionReport())) {
                EMS_LOG_INFO(EMSChargeStationCtx,
                             "Session %s is no more active, remove it from the EVSE list!", ref.c_str());
                RemoveEVSESession(ref);
                continue;
            }
            long retry = 0;
            changeSession(*session, [&](EVSESession& s) {
                retry = nextRetry(s.GetTimeoutForGetSessionStatus());
                s.SetTimeoutForGetSessionStatus(retry);
            });
            EMS_LOG_INFO(EMSChargeStationCtx,
                         "Failure while getting EVSE session status! Relaunch EMS algo in %ld seconds...",
                         retry);
            // Arming the delay timer keeps the session out of passes until it fires, and its
            // callback then posts a new pass.
            session->StartSessionDelayTimer(retry);
            continue;
        }
        // A started EF session is not adjusted.
        if (ef && started)
            continue;
        // Example: set-point 16 A, hysteresis 2 A, measured 19 A: the charger draws over its
        // limit, so it is left out of this pass.
        if (measured > setpoint + hysteresis)
            continue;
        kept.push_back(session);
    }
    passList.swap(kept);
}

void ChargeStation::ComputeAllocatedCurrentPerPhase(int* allocation) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::copy(allocated_, allocated_ + 3, allocation);
}

void ChargeStation::LogAllocatedCurrentPerPhase(DltContext& context, const char* file,
                                                const char* function) const
{
    int allocation[3];
    ComputeAllocatedCurrentPerPhase(allocation);
    for (int phase = 0; phase < 3; ++phase)
        EmsLog(context, DLT_LOG_INFO, file, function, "    allocated current [phase %d] = %d",
               phase + 1, allocation[phase]);
}

int ChargeStation::ComputeAvailableCurrent(const EVSESession& session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int phase = session.GetSessionConf().phase_id;
    // A single-phase session looks at its own phase, any other at the most loaded one. Grid 63 A
    // with sums {20, 35, 10} leaves 28 A for a three-phase session.
    if (session.IsSinglePhase() && phase >= 0 && phase <= 2)
        return gridMaxCurrent_ - allocated_[phase];
    return gridMaxCurrent_ - *std::max_element(allocated_, allocated_ + 3);
}

int ChargeStation::ComputeRequiredCurrent(const EVSESession& session) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const EVSESessionConf conf = session.GetSessionConf();
    const int setpoint = session.GetMaxCurrentSetpoint();
    const int measured = session.GetMeasuredCurrent();
    const int margin = session.GetCurrentMargin();
    const int hysteresis = session.GetHysteresis();
    // No set-point yet: ask for the minimum, and for at least 1 A, so that a charger that may
    // pause (minimum 0) still gets a first set-point of what the grid allows.
    if (setpoint == 0)
        return std::max(conf.min_current, 1);
    // Example: min 6, max 32, margin 5, hysteresis 2, set-point 16. Measured 14 (gap 2 < 3) asks
    // min(19, 32) - 16 = +3. Measured 8 (gap 8 > 7) gives 8 + 5 - 16 = -3. Measured 12 (gap 4)
    // gives 0.
    if (setpoint - measured < margin - hysteresis && setpoint != conf.max_current)
        return std::min(measured + margin, conf.max_current) - setpoint;
    // A measurement below the minimum is raised to the minimum, so the set-point never falls under
    // min_current plus the margin.
    if (setpoint - measured > margin + hysteresis)
        return std::max(measured, conf.min_current) + margin - setpoint;
    return 0;
}

int ChargeStation::ComputePower(int current, const EVSESession& session) const
{
    EVSESessionConf conf;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        conf = session.GetSessionConf();
    }
    switch (conf.charge_mode) {
    // Mode 3 always uses the single-phase conversion.
    case 3:
        return static_cast<int>(current * kSinglePhaseWattsPerAmpere);
    case 2:
        if (conf.phase_id != 3)
            return static_cast<int>(current * kSinglePhaseWattsPerAmpere);
        // Example: 230 V and 16 A give 230 × 1.6454… × 16 ≈ 6055 W, truncated to an int.
        return static_cast<int>((nominalVoltage_ * kThreePhaseFactor) * current);
    case 0:
    case 1:
        return static_cast<int>((nominalVoltage_ * kThreePhaseFactor) * current);
    default:
        EMS_LOG_ERROR(EMSChargeStationCtx, "Unknown charge mode !");
        return 0;
    }
}

void ChargeStation::UpdateEVSESessionConsumption(const SessionPtr& session, int change)
{
    EVSESessionConf conf;
    std::string ref;
    int setpoint = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        conf = session->GetSessionConf();
        ref = session->GetSessionRef();
        setpoint = session->GetMaxCurrentSetpoint();
    }
    // Worked in long long so a large change cannot overflow. The minimum is applied last, so it
    // prevails if it exceeds the maximum.
    long long wanted = static_cast<long long>(setpoint) + change;
    if (wanted >= conf.max_current)
        wanted = conf.max_current;
    if (wanted <= conf.min_current)
        wanted = conf.min_current;
    const int current = static_cast<int>(wanted);
    // Nothing is sent when the clamped set-point equals the current one.
    if (current == setpoint)
        return;
    EVSEMaxSetpoints setpoints{current, ComputePower(current, *session)};
    // Only a confirmed send updates the session, and through changeSession, so the sums follow the
    // new set-point.
    if (evseClient_->SetMaxSetpoints(setpoints, ref, conf.port, conf.ipAddr) == 1) {
        changeSession(*session, [&](EVSESession& s) {
            s.SetMaxCurrentSetpoint(setpoints.max_current);
            s.SetMaxPowerSetpoint(setpoints.max_power);
            s.SetSessionStartedFlag(true);
            s.SetTimeoutForSetMaxSetpoints(0);
        });
        EMS_LOG_INFO(EMSChargeStationCtx,
                     "New setpoints have been sent for session (%s). Imax = %d A and Pmax = %d W !",
                     ref.c_str(), setpoints.max_current, setpoints.max_power);
        // The delay timer keeps the session out of passes while the charger settles on its new
        // set-point.
        session->StartSessionDelayTimer(kDelayAfterSetpointsSeconds);
        LogAllocatedCurrentPerPhase(EMSChargeStationCtx, __FILE__, __func__);
        return;
    }
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started = session->GetSessionStartedFlag();
    }
    // Only a started session is removed on an "unknown session" report; one the charger never
    // confirmed stays and is retried.
    if (started && sessionGone(evseClient_->GetActionReport())) {
        EMS_LOG_INFO(EMSChargeStationCtx, "Session %s is no more active, remove it from the EVSE list!",
                     ref.c_str());
        RemoveEVSESession(ref);
        return;
    }
    long retry = 0;
    changeSession(*session, [&](EVSESession& s) {
        retry = nextRetry(s.GetTimeoutForSetMaxSetpoints());
        s.SetTimeoutForSetMaxSetpoints(retry);
    });
    EMS_LOG_INFO(EMSChargeStationCtx,
                 "EVSE is not reachable, new max setpoints have not been sent! Relaunch EMS algo in %ld seconds...",
                 retry);
    // The retry delay grows with each consecutive failure, up to 60 s, and resets on the next
    // successful send.
    session->StartSessionDelayTimer(retry);
}
