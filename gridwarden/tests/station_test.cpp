// The station in-process: sessions, session database, timers and the allocation, with chargers
// standing behind the EVSEClient interface and a ManualClock driving every timer.

#include "EMSRequest.h"
#include "chargeStation.h"
#include "storehold/db_manager.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// Chargers that the fake client reaches by endpoint.
struct Chargers {
    // One fake charger. `ref` is the only session reference it accepts, `answer` chooses how
    // `reach` replies, and `status` is copied out on each status request. The two counters let
    // assertions see whether the station polled or adjusted this charger.
    struct Charger {
        std::string ref;
        enum class Answer { Yes, Gone, Unreachable } answer = Answer::Yes;
        EVSESessionStatus status;
        int setpointCalls = 0;
        int statusCalls = 0;
    };
    // Guards `byPort` and `setpointOrder` for every `FakeClient` call. All clones made by `Clone`
    // share this one `Chargers` object.
    std::mutex mutex;
    // Keyed by port alone, because `conf` puts every session on the same address. A port with no
    // entry is treated as unreachable.
    std::map<int, Charger> byPort;  // every fake charger is on 127.0.0.1
    // Appended on each successful `SetMaxSetpoints`. Strategy tests compare it against the
    // expected port order.
    std::vector<std::string> setpointOrder;  // references, in the order set-points were sent
};

// Stands in for the network client. Each call goes through `reach`, which records an action report
// and returns the charger only when it answers for exactly this reference.
class FakeClient : public EVSEClient {
public:
    explicit FakeClient(std::shared_ptr<Chargers> chargers)
        : chargers_(std::move(chargers))
    {
    }
    // Returns 1 and copies the charger's whole status when it is reached. Otherwise it returns the
    // status of the report `reach` just set, so the station sees the unreachable and gone cases
    // differently.
    int GetSessionsStatus(EVSESessionStatus& status, const std::string& ref, int port,
                          const std::string&) override
    {
        std::lock_guard<std::mutex> lock(chargers_->mutex);
        Chargers::Charger* c = reach(ref, port);
        if (!c)
            return GetActionReport().status;
        ++c->statusCalls;
        status = c->status;
        return 1;
    }
    // Stores the requested current and power as the charger's new set-points, so later assertions
    // read them from `status`. It also records the reference in send order.
    int SetMaxSetpoints(EVSEMaxSetpoints& setpoints, const std::string& ref, int port,
                        const std::string&) override
    {
        std::lock_guard<std::mutex> lock(chargers_->mutex);
        Chargers::Charger* c = reach(ref, port);
        if (!c)
            return GetActionReport().status;
        ++c->setpointCalls;
        c->status.max_current_setpoint = setpoints.max_current;
        c->status.max_power_setpoint = setpoints.max_power;
        chargers_->setpointOrder.push_back(ref);
        return 1;
    }
    // The clone shares the same `Chargers`, so answers, counters and the order log stay consistent
    // whichever copy the station uses.
    std::unique_ptr<EVSEClient> Clone() const override { return std::make_unique<FakeClient>(chargers_); }

private:
    // Decides the reply in three steps. An unknown port or `Unreachable` sets one report. A `Gone`
    // answer, or a charger now holding a different reference, sets another report. Anything else
    // succeeds. The mismatch rule makes a charger that moved on to a new session report its old
    // one as gone.
    Chargers::Charger* reach(const std::string& ref, int port)
    {
        const auto it = chargers_->byPort.find(port);
        if (it == chargers_->byPort.end() || it->second.answer == Chargers::Charger::Answer::Unreachable) {
            SetActionReport(6, 0);
            return nullptr;
        }
        if (it->second.answer == Chargers::Charger::Answer::Gone || it->second.ref != ref) {
            SetActionReport(4, 1);
            return nullptr;
        }
        SetActionReport(1, 0);
        return &it->second;
    }
    std::shared_ptr<Chargers> chargers_;
};

EVSESessionConf conf(int port, int mode, int phase, int maxCurrent, int minCurrent, int parking = 3600)
{
    EVSESessionConf c;
    c.ipAddr = "127.0.0.1";
    c.port = port;
    c.charge_mode = mode;
    c.phase_id = phase;
    c.max_current = maxCurrent;
    c.min_current = minCurrent;
    c.min_charging_time = 60;
    c.user_parking_time = parking;
    return c;
}

// Each test gets a fresh station root in a temporary directory, a manual clock, and a shared set
// of fake chargers.
class Station : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` replaces the XXXXXX suffix to make a unique directory, so tests never share a
        // database.
        std::string pattern = (fs::temp_directory_path() / "gridwarden-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("STATION_ROOT", root_.c_str(), 1);
        // The station reads its database model from `etc/db` under `STATION_ROOT`. It is copied
        // there before any station is built.
        fs::create_directories(root_ + "/etc/db");
        fs::copy_file(GRIDWARDEN_MODEL, root_ + "/etc/db/ems-model.sql");
        // Installed before any station exists, so every timer the station arms runs on `clock_`
        // and moves only when `advance` is called.
        plateforme::installerHorloge(&clock_);
    }
    void TearDown() override
    {
        // The station is destroyed while the manual clock is still installed and the root still
        // exists. Only then are the clock, the environment variable and the directory removed.
        station_.reset();
        plateforme::installerHorloge(nullptr);
        ::unsetenv("STATION_ROOT");
        fs::remove_all(root_);
    }

    // Replaces any previous station. `aux_` and `gridMax_` keep copies of the auxiliary loads and
    // grid limit so `pass` can check its invariants against them.
    void build(int gridMax, int strategy = 1, std::array<int, 3> aux = {0, 0, 0}, int vnom = 400)
    {
        aux_ = aux;
        gridMax_ = gridMax;
        station_ = std::make_unique<ChargeStation>(strategy, vnom, gridMax, aux.data(),
                                                   std::make_unique<FakeClient>(chargers_));
        // `ASSERT_TRUE` here only leaves `build`. Callers keep running after a failed `Init`, but
        // the failure is already reported.
        ASSERT_TRUE(station_->Init());
        station_->SetEMSEnabledFlag(true);
    }

    // A new session as START_SESSION makes it, with its charger holding it.
    std::string start(const EVSESessionConf& c)
    {
        // An empty reference lets the station generate one. That generated reference is what the
        // charger is then told to hold.
        const std::string ref = station_->CreateEVSESession(c, "")->GetSessionRef();
        std::lock_guard<std::mutex> lock(chargers_->mutex);
        // `operator[]` creates the charger on first use with `Answer::Yes`, so a freshly started
        // session is reachable until a test says otherwise.
        auto& charger = chargers_->byPort[c.port];
        charger.ref = ref;
        charger.status.charge_mode = c.charge_mode;
        charger.status.phase_id = c.phase_id;
        charger.status.max_current = c.max_current;
        charger.status.min_current = c.min_current;
        return ref;
    }

    // `at` throws for a port with no charger, so callers must have started or registered that port
    // first.
    Chargers::Charger& charger(int port) { return chargers_->byPort.at(port); }

    // Linear search of the current list. It returns null once the station has removed the session,
    // and removal tests rely on that.
    SessionPtr session(const std::string& ref)
    {
        for (const SessionPtr& s : station_->GetEVSESessionList())
            if (s->GetSessionRef() == ref)
                return s;
        return nullptr;
    }

    // Fails the current test if the station rejects the update, for example for an unknown
    // reference.
    void measure(const std::string& ref, int current, int phase = 0)
    {
        ASSERT_TRUE(station_->UpdateEVSESession(ref, {230, current, phase}));
    }

    // Moves the clock and runs the timers that expired (their callbacks ask for passes).
    void advance(long seconds)
    {
        // Only timers whose deadline is at or before the new time fire. Moving by 9 s leaves a 10
        // s timer pending.
        clock_.advance(std::chrono::seconds(seconds));
        station_->Timers().FireDue();
    }

    // One pass, then the invariants every pass must keep.
    void pass()
    {
        // After the pass, it rebuilds both per-phase sums from the auxiliaries. Each session's
        // reported contribution is added to `expected`. Each non-zero set-point goes into
        // `setpoints`: a three-phase session counts on all three phases, a single-phase one only
        // on `phase_id`. The station's running allocation must equal `expected`, and no phase's
        // set-points may exceed the grid limit.
        station_->RunPass();
        int expected[3] = {aux_[0], aux_[1], aux_[2]};
        int setpoints[3] = {aux_[0], aux_[1], aux_[2]};
        for (const SessionPtr& s : station_->GetEVSESessionList()) {
            int contribution[3];
            s->GetContribution(contribution);
            const EVSESessionConf c = s->GetSessionConf();
            const int sp = s->GetMaxCurrentSetpoint();
            for (int p = 0; p < 3; ++p) {
                expected[p] += contribution[p];
                // A zero set-point means no set-point yet or shed, so it neither loads a phase nor
                // is held to the min/max bounds below.
                if (sp != 0 && (!s->IsSinglePhase() || c.phase_id == p))
                    setpoints[p] += sp;
            }
            // Any set-point actually given must lie within the session's own minimum and maximum
            // current.
            if (sp != 0) {
                EXPECT_GE(sp, c.min_current) << s->GetSessionRef();
                EXPECT_LE(sp, c.max_current) << s->GetSessionRef();
            }
        }
        int allocated[3];
        station_->ComputeAllocatedCurrentPerPhase(allocated);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(allocated[p], expected[p]) << "running sum of phase " << p + 1;
            EXPECT_LE(setpoints[p], gridMax_) << "set-points of phase " << p + 1;
        }
    }

    std::string root_;
    plateforme::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    std::shared_ptr<Chargers> chargers_ = std::make_shared<Chargers>();
    std::unique_ptr<ChargeStation> station_;
    std::array<int, 3> aux_{};
    int gridMax_ = 0;
};

// ------------------------------------------------------------------------------------------
// Sessions

TEST(Session, MarginHysteresisAndPredicates)
{
    // Expected current margin and hysteresis for each maximum/minimum pair. For example, a 32/6
    // session gets a margin of 5 and a hysteresis of 2.
    struct Case {
        int max, min, margin, hysteresis;
    };
    for (const Case& c : {Case{32, 6, 5, 2}, Case{125, 0, 12, 4}, Case{80, 20, 6, 2}, Case{16, 6, 5, 2}}) {
        EVSESession s(conf(1, 2, 0, c.max, c.min), "r");
        EXPECT_EQ(s.GetCurrentMargin(), c.margin) << c.max << "/" << c.min;
        EXPECT_EQ(s.GetHysteresis(), c.hysteresis) << c.max << "/" << c.min;
    }
    struct Mode {
        int mode, phase;
        bool single, ef;
    };
    // Phase 3 always means three-phase. Modes 2 and 3 are single-phase on phases 0 to 2, mode 1 is
    // not single-phase even on phase 0, and only mode 3 is EF. The unknown mode 9 is neither.
    for (const Mode& m : {Mode{0, 3, false, false}, Mode{1, 0, false, false}, Mode{2, 3, false, false},
                          Mode{2, 1, true, false}, Mode{3, 3, false, true}, Mode{3, 0, true, true},
                          Mode{9, 0, false, false}}) {
        EVSESession s(conf(1, m.mode, m.phase, 32, 6), "r");
        EXPECT_EQ(s.IsSinglePhase(), m.single) << m.mode << "/" << m.phase;
        EXPECT_EQ(s.IsEF(), m.ef) << m.mode << "/" << m.phase;
    }
}

TEST_F(Station, CreateStoresRowUpdateKeepsPhaseOnZeroCurrentRemoveDeletesRow)
{
    build(32);
    const std::string ref = start(conf(5000, 2, 0, 32, 6));
    // The station generates references of 36 characters, the same length as the hand-written
    // references used in the reload cases.
    EXPECT_EQ(ref.size(), 36u);
    DbManager db(root_ + "/data/db/ems.db");
    ASSERT_EQ(db.Open(), 1);
    std::list<DbManager::Row> rows;
    // Rows come back as column-name to string maps, so the port is compared as the text "5000".
    ASSERT_EQ(db.MakeSqlRequest("SELECT * FROM EMSSessionsTable;", {}, &rows), 1);
    EXPECT_EQ(rows.front()["SessionRef"], ref);
    EXPECT_EQ(rows.front()["IpAddr"], "127.0.0.1");
    EXPECT_EQ(rows.front()["Port"], "5000");
    EXPECT_FALSE(session(ref)->GetSessionStartedFlag());

    // A measurement of 0 A leaves the configured phase alone. Only a positive current, 12 A here,
    // moves the session to phase 2.
    measure(ref, 0, 2);
    EXPECT_EQ(session(ref)->GetSessionConf().phase_id, 0);
    measure(ref, 12, 2);
    EXPECT_EQ(session(ref)->GetSessionConf().phase_id, 2);
    EXPECT_FALSE(station_->UpdateEVSESession("00000000-0000-0000-0000-000000000000", {230, 1, 0}));

    EXPECT_TRUE(station_->RemoveEVSESession(ref));
    // A second removal of the same reference fails instead of deleting anything.
    EXPECT_FALSE(station_->RemoveEVSESession(ref));
    // The same query that returned 1 with one row returns 0 once removal has deleted the row.
    EXPECT_EQ(db.MakeSqlRequest("SELECT * FROM EMSSessionsTable;", {}, &rows), 0);
}

TEST_F(Station, DuplicateEndpointIsRefusedOnlyWhileTheChargerConfirmsIt)
{
    build(32);
    const std::string first = start(conf(5001, 2, 0, 32, 6));
    // The check asks the charger holding the endpoint. Another port on the same address is not a
    // duplicate.
    EXPECT_TRUE(station_->IsSessionAlreadyActive({"127.0.0.1", 5001}));
    EXPECT_FALSE(station_->IsSessionAlreadyActive({"127.0.0.1", 5002}));

    // Unreachable: not refused; the old one stays until the new session replaces it.
    charger(5001).answer = Chargers::Charger::Answer::Unreachable;
    // When the charger cannot be asked, the endpoint is reported free, yet the old session is
    // kept.
    EXPECT_FALSE(station_->IsSessionAlreadyActive({"127.0.0.1", 5001}));
    EXPECT_NE(session(first), nullptr);

    charger(5001).answer = Chargers::Charger::Answer::Gone;  // the charger forgot it: removed
    EXPECT_FALSE(station_->IsSessionAlreadyActive({"127.0.0.1", 5001}));
    EXPECT_EQ(session(first), nullptr);
}

// A second START from an endpoint whose charger cannot be asked about its session: the new
// session replaces the old one, so the connector is counted once and keeps one row.
TEST_F(Station, RepeatedStartFromAnUnreachableChargerReplacesTheOldSession)
{
    build(32);
    const std::string request = R"({"cmd_id":1,"ipAddr":"127.0.0.1","port":9501,"charge_mode":2,"phase_id":0,)"
                                R"("max_current":32,"min_current":6,"min_charging_time":60,"user_parking_time":3600})";
    // Sends a START request through `EMSRequest::Process` and takes the 36-character reference
    // that follows the fixed response prefix. `rfind(before, 0) == 0` is a prefix check.
    const auto startRequest = [&] {
        std::string response;
        EXPECT_EQ(EMSRequest::Process(station_.get(), request, response, "127.0.0.1"), 1) << response;
        const std::string before = R"({"cmd_id":1,"session_ref":")";
        EXPECT_EQ(response.rfind(before, 0), 0u) << response;
        return response.substr(before.size(), 36);
    };
    const std::string old = startRequest();
    // The charger must hold the old reference, or the first pass would see it as gone.
    chargers_->byPort[9501].ref = old;
    pass();
    ASSERT_EQ(charger(9501).status.max_current_setpoint, 32);
    // Waiting out the post-set-point delay lets the measurement of 30 A count for later
    // adjustments.
    advance(kDelayAfterSetpointsSeconds);
    measure(old, 30);

    charger(9501).answer = Chargers::Charger::Answer::Unreachable;
    const std::string fresh = startRequest();
    ASSERT_NE(fresh, old);
    // The charger is back, charging for the new session only.
    charger(9501).answer = Chargers::Charger::Answer::Yes;
    charger(9501).ref = fresh;
    measure(fresh, 20);
    int allocated[3];
    station_->ComputeAllocatedCurrentPerPhase(allocated);
    // If both sessions were counted, phase 0 would carry 30 A plus 20 A, over the 32 A grid.
    EXPECT_LE(allocated[0], 32) << "the connector counted twice";
    EXPECT_TRUE(session(old) == nullptr);
    EXPECT_EQ(station_->SessionCount(), 1u);
    DbManager db(root_ + "/data/db/ems.db");
    ASSERT_EQ(db.Open(), 1);
    std::list<DbManager::Row> rows;
    ASSERT_EQ(db.MakeSqlRequest("SELECT * FROM EMSSessionsTable;", {}, &rows), 1);
    EXPECT_EQ(rows.front()["SessionRef"], fresh);
    EXPECT_FALSE(station_->UpdateEVSESession(old, {230, 30, 0}));
    // Further passes confirm the replacement keeps the `pass` invariants over time.
    for (int round = 0; round < 3; ++round) {
        advance(kDelayAfterSetpointsSeconds);
        pass();
    }
}

TEST_F(Station, ReloadAtBootSkipsIncompleteRowsAndPollsTheChargers)
{
    {
        build(32);
        // Building once and destroying the station creates the database from the model, so rows
        // can be inserted before the next boot.
        station_.reset();  // creates the database from the model
        DbManager db(root_ + "/data/db/ems.db");
        ASSERT_EQ(db.Open(), 1);
        const char* insert = "INSERT INTO EMSSessionsTable (SessionRef, IpAddr, Port, CreationDate) VALUES(?, ?, ?, ?);";
        // Inserts four rows. Rows 1 and 3 are complete. Row 2 lacks port and creation date, and
        // row 4 has a malformed reference. Only 1 and 3 are expected back.
        ASSERT_EQ(db.MakeSqlRequest(insert, {"11111111-1111-1111-1111-111111111111", "127.0.0.1", "6001", "1600000000"}), 0);
        ASSERT_EQ(db.MakeSqlRequest("INSERT INTO EMSSessionsTable (SessionRef, IpAddr) VALUES(?, ?);",
                                    {"22222222-2222-2222-2222-222222222222", "127.0.0.1"}), 0);
        ASSERT_EQ(db.MakeSqlRequest(insert, {"33333333-3333-3333-3333-333333333333", "127.0.0.1", "6003", "1600000100"}), 0);
        ASSERT_EQ(db.MakeSqlRequest(insert, {"not-a-reference", "127.0.0.1", "6004", "1600000200"}), 0);
    }
    build(32);
    // Building the station alone asks for nothing. The boot reload is what requests the pass.
    EXPECT_EQ(station_->PendingPasses(), 0);
    station_->HandleActiveSessionsAtBoot();
    // One pass is requested for all reloaded sessions together, not one per session.
    EXPECT_EQ(station_->PendingPasses(), 1);
    const auto list = station_->GetEVSESessionList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front()->GetSessionRef(), "11111111-1111-1111-1111-111111111111");
    // The start time comes from the row's `CreationDate`, and reloaded sessions count as already
    // started.
    EXPECT_EQ(list.front()->GetStartSessionTime(), 1600000000);
    EXPECT_TRUE(list.front()->GetSessionStartedFlag());
    EXPECT_EQ(list.back()->GetSessionConf().port, 6003);

    // The chargers tell what the sessions are: a mode-2 one charging, an EF one.
    chargers_->byPort[6001].ref = "11111111-1111-1111-1111-111111111111";
    // This status is what the boot pass copies into the reloaded session. The assertions below
    // show that phase 1 and a measured 15 A are taken from it.
    chargers_->byPort[6001].status = {2, 1, 32, 6, 60, 3600, 16, 3496, 230, 15};
    chargers_->byPort[6003].ref = "33333333-3333-3333-3333-333333333333";
    chargers_->byPort[6003].status = {3, 0, 16, 6, 60, 3600, 0, 0, 0, 0};
    pass();
    const SessionPtr mode2 = session("11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(mode2->GetSessionConf().phase_id, 1);
    EXPECT_EQ(mode2->GetMeasuredCurrent(), 15);
    // 16 - 15 < 5 - 2: the vehicle uses nearly all of it; it gets all its phase has left.
    EXPECT_EQ(charger(6001).status.max_current_setpoint, 32);
    // The EF session was polled but is not adjusted: it has a set-point of 0 still, and it is EF.
    EXPECT_EQ(charger(6003).statusCalls, 1);
    EXPECT_EQ(charger(6003).setpointCalls, 0);
}

// With no rows to reload, no pass is requested.
TEST_F(Station, EmptyDatabaseAtBootAsksForNoPass)
{
    build(32);
    station_->HandleActiveSessionsAtBoot();
    EXPECT_EQ(station_->PendingPasses(), 0);
}

TEST_F(Station, ReloadedSessionWhoseChargerIsGoneIsRemovedOtherwiseBacksOff)
{
    build(32);
    // Passing explicit references creates sessions that are not started, like reloaded ones. Their
    // settings stay unknown until a charger answers.
    station_->CreateEVSESession(conf(6101, 0, 3, 0, 0), "44444444-4444-4444-4444-444444444444");
    station_->CreateEVSESession(conf(6102, 0, 3, 0, 0), "55555555-5555-5555-5555-555555555555");
    chargers_->byPort[6101].answer = Chargers::Charger::Answer::Gone;
    chargers_->byPort[6102].answer = Chargers::Charger::Answer::Unreachable;
    // One pass polls both chargers. The gone one is removed, and the unreachable one is kept and
    // retried 5 s later.
    pass();
    EXPECT_EQ(session("44444444-4444-4444-4444-444444444444"), nullptr);
    const SessionPtr waiting = session("55555555-5555-5555-5555-555555555555");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->GetTimeoutForGetSessionStatus(), 5);
    EXPECT_TRUE(waiting->IsSessionDelayed());
}

TEST_F(Station, LifeTimerRemovesOnlySessionsTheirChargerReportsGone)
{
    // A grid of 64 with the three sessions on separate phases leaves room for every first
    // set-point.
    build(64);
    const std::string alive = start(conf(6201, 2, 0, 32, 6));
    const std::string gone = start(conf(6202, 2, 1, 32, 6));
    const std::string silent = start(conf(6203, 2, 2, 32, 6));
    pass();
    charger(6202).answer = Chargers::Charger::Answer::Gone;
    charger(6203).answer = Chargers::Charger::Answer::Unreachable;
    // When the life timer fires, each session's charger is asked again. An answering charger
    // renews the session instead of letting it expire.
    advance(kSessionLifeSeconds);
    EXPECT_NE(session(alive), nullptr);
    EXPECT_FALSE(session(alive)->IsSessionLifeExpired());
    EXPECT_EQ(session(gone), nullptr);
    // A charger that does not answer may still be charging: its session stays counted.
    ASSERT_NE(session(silent), nullptr);
    EXPECT_EQ(session(silent)->GetTimeoutForGetSessionStatus(), 5);
    charger(6203).answer = Chargers::Charger::Answer::Yes;
    // Once the charger answers on the 5 s retry, the retry delay resets to 0 and the session is no
    // longer expired.
    advance(5);
    EXPECT_FALSE(session(silent)->IsSessionLifeExpired());
    EXPECT_EQ(session(silent)->GetTimeoutForGetSessionStatus(), 0);
}

// ------------------------------------------------------------------------------------------
// Allocation

TEST_F(Station, PowerSetPointByChargeMode)
{
    struct Case {
        int mode, phase, vnom, current, watts;
    };
    // Each case gives the expected watts for a mode, phase, nominal voltage and current. The
    // single-phase mode 2 and mode 3 sessions both give 6992 W at 32 A. The unknown mode 7 gives
    // 0.
    for (const Case& c : {Case{2, 0, 400, 32, 6992}, Case{3, 3, 400, 32, 6992}, Case{2, 3, 400, 32, 21061},
                          Case{2, 3, 230, 32, 12110}, Case{0, 3, 400, 15, 9872}, Case{1, 3, 230, 32, 12110},
                          Case{7, 0, 400, 32, 0}}) {
        // A new station per case carries that case's nominal voltage. `Init` is not needed just to
        // compute power.
        station_ = std::make_unique<ChargeStation>(1, c.vnom, 32, std::array<int, 3>{}.data(),
                                                   std::make_unique<FakeClient>(chargers_));
        EVSESession s(conf(1, c.mode, c.phase, 32, 6), "r");
        EXPECT_EQ(station_->ComputePower(c.current, s), c.watts) << c.mode << "/" << c.phase << "/" << c.vnom;
    }
}

// One new session, then its life as the vehicle's consumption changes.
TEST_F(Station, SingleSessionTakesGridThenFollowsItsVehicle)
{
    // Each step moves the clock, may feed a measurement, runs a pass, then checks the charger's
    // set-point and its cumulative count of set-point calls.
    struct Step {
        const char* what;
        long advanceSeconds;
        int measured;       // -1: no new measurement
        int expectSetpoint; // on the charger after the pass
        int expectCalls;
    };
    build(32);
    const std::string ref = start(conf(7001, 2, 0, 40, 6));
    // The first step's 9 s keeps the session inside its 10 s settling time, so a 5 A measurement
    // changes nothing. The next second reaches 10 s, and the 10 A reading then leads to a new
    // set-point.
    const Step steps[] = {
        {"new session: greedy, all it can take", 0, -1, 32, 1},
        {"no adjustment before 10 s", 9, 5, 32, 1},
        {"vehicle uses 10 A: 10 + 5", 1, 10, 15, 2},
        {"uses nearly all of it: takes all that is available again", 10, 14, 32, 3},
        {"draws more than set-point + hysteresis: left alone", 10, 35, 32, 3},
        {"within the dead band: nothing", 10, 28, 32, 3},
    };
    for (const Step& s : steps) {
        advance(s.advanceSeconds);
        if (s.measured >= 0)
            measure(ref, s.measured);
        pass();
        EXPECT_EQ(charger(7001).status.max_current_setpoint, s.expectSetpoint) << s.what;
        EXPECT_EQ(charger(7001).setpointCalls, s.expectCalls) << s.what;
    }
    // Mode 2 single-phase at 400 V nominal and 32 A gives the same 6992 W as the power table.
    EXPECT_EQ(charger(7001).status.max_power_setpoint, 6992);
}

TEST_F(Station, AllocationEdgeCases)
{
    // Each case runs: create sessions, pass, wait out the post-set-point delay, feed measurements,
    // add newcomers, pass again. It then compares every charger's set-point, in creation order.
    struct Case {
        const char* what;
        int gridMax;
        std::array<int, 3> aux;
        std::vector<EVSESessionConf> sessions;  // created in this order
        std::vector<int> measuredBeforeSecondPass;  // per session, after the first pass
        std::vector<EVSESessionConf> newcomers;  // created before the second pass
        std::vector<int> expected;  // set-points of sessions then newcomers after the second pass
    };
    // Worked shedding cases on a 32 A phase. With two 16 A sessions and a newcomer of minimum 6,
    // the last session drops to 10, giving 16 + 10 + 6 = 32. If the newcomer needs 12, the last
    // gives 10 down to its minimum of 6 and the first gives 2, giving 14 + 6 + 12 = 32. In both
    // cases the newcomer gets 0 until the shed current is actually freed.
    const std::vector<Case> cases = {
        {"single-phase new session on an empty grid gets 32 A, then asks nothing at 30 A", 32,
         {0, 0, 0}, {conf(8001, 2, 0, 32, 6)}, {30}, {}, {32}},
        {"three-phase takes the smallest phase margin", 32, {10, 4, 0},
         {conf(8001, 2, 3, 32, 6)}, {20}, {}, {22}},
        {"auxiliaries on another phase do not limit a single-phase session; EF never readjusted",
         32, {0, 20, 0},
         {conf(8001, 3, 0, 16, 6)}, {}, {}, {16}},
        {"asks for more than the grid has left: nothing", 32, {0, 0, 0},
         {conf(8001, 2, 0, 40, 6)}, {30}, {}, {32}},
        {"newcomer: the last session gives up first, down to what is needed", 32, {0, 0, 0},
         {conf(8001, 2, 0, 16, 6), conf(8002, 2, 0, 16, 6)}, {16, 16}, {conf(8003, 2, 0, 16, 6)},
         {16, 10, 0}},
        {"newcomer needing more than the last can give: the one before gives too", 32, {0, 0, 0},
         {conf(8001, 2, 0, 16, 6), conf(8002, 2, 0, 16, 6)}, {16, 16}, {conf(8003, 2, 0, 16, 12)},
         {14, 6, 0}},
        {"newcomer that cannot be served ends the pass, later sessions untouched", 32, {0, 0, 0},
         {conf(8001, 2, 0, 16, 6), conf(8002, 2, 0, 16, 6)}, {5, 16}, {conf(8003, 2, 0, 32, 30)},
         {16, 16, 0}},
        {"three-phase newcomer sheds single-phase sessions of its busiest phase", 32, {0, 0, 0},
         {conf(8001, 2, 0, 32, 6)}, {32}, {conf(8002, 0, 3, 20, 10)}, {22, 0}},
        // Chargers that may pause announce a minimum of 0: they still need a first set-point.
        {"a session whose minimum is 0 gets a first set-point, then follows its vehicle", 32,
         {0, 0, 0}, {conf(8001, 2, 3, 32, 0)}, {10}, {}, {15}},
        {"a newcomer whose minimum is 0 gets what the grid has left", 32, {0, 0, 0},
         {conf(8001, 2, 0, 22, 6)}, {22}, {conf(8002, 2, 0, 32, 0)}, {22, 10}},
        {"a newcomer whose minimum is 0 on a full grid asks for 1 A: the last session sheds it",
         32, {0, 0, 0}, {conf(8001, 2, 0, 32, 6)}, {32}, {conf(8002, 2, 0, 32, 0)}, {31, 0}},
    };
    // Every case starts from empty chargers and a deleted data directory, so no session survives
    // from a previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chargers_->byPort.clear();
        station_.reset();
        fs::remove_all(root_ + "/data");
        build(c.gridMax, 1, c.aux);
        std::vector<std::string> refs;
        for (const EVSESessionConf& s : c.sessions)
            refs.push_back(start(s));
        pass();
        advance(kDelayAfterSetpointsSeconds);
        for (std::size_t i = 0; i < c.measuredBeforeSecondPass.size(); ++i)
            measure(refs[i], c.measuredBeforeSecondPass[i]);
        std::vector<int> ports;
        for (const EVSESessionConf& s : c.sessions)
            ports.push_back(s.port);
        for (const EVSESessionConf& s : c.newcomers) {
            refs.push_back(start(s));
            ports.push_back(s.port);
        }
        pass();
        std::vector<int> got;
        // Ports are read in creation order, sessions first and then newcomers, to line up with
        // `expected`.
        for (int port : ports)
            got.push_back(charger(port).status.max_current_setpoint);
        EXPECT_EQ(got, c.expected);
    }
}

// The shed session's vehicle follows its lower set-point: the newcomer is then served.
TEST_F(Station, ShedCurrentReachesTheNewcomerOnceTheVehicleFollows)
{
    // Two 16 A sessions fill the 32 A phase, so the third session can only be served by shedding.
    build(32);
    const std::string a = start(conf(8101, 2, 0, 16, 6));
    const std::string b = start(conf(8102, 2, 0, 16, 6));
    pass();
    advance(kDelayAfterSetpointsSeconds);
    measure(a, 16);
    measure(b, 16);
    const std::string c = start(conf(8103, 2, 0, 16, 6));
    pass();
    // After shedding, 16 + 10 leaves 6 A free, but the newcomer still gets no call while vehicle b
    // keeps drawing 16.
    EXPECT_EQ(charger(8102).status.max_current_setpoint, 10);
    EXPECT_EQ(charger(8103).setpointCalls, 0);
    measure(b, 10);
    pass();
    // Once b draws 10, 16 + 10 + 6 = 32 fits, and the newcomer gets its minimum of 6.
    EXPECT_EQ(charger(8103).status.max_current_setpoint, 6);
}

TEST_F(Station, StrategiesOrderNewSessions)
{
    struct Case {
        int strategy;
        std::vector<int> expectedPorts;  // order in which the set-points are sent
    };
    // Created in order: three-phase leaving late, single-phase leaving late, single-phase leaving
    // early, three-phase leaving early.
    for (const Case& c : {Case{1, {9003, 9002, 9004, 9001}}, Case{2, {9004, 9001, 9003, 9002}},
                          Case{7, {9003, 9002, 9004, 9001}}}) {
        SCOPED_TRACE(c.strategy);
        chargers_ = std::make_shared<Chargers>();
        station_.reset();
        fs::remove_all(root_ + "/data");
        build(400, c.strategy);
        std::map<std::string, int> portOf;
        portOf[start(conf(9001, 0, 3, 16, 6, 7200))] = 9001;
        portOf[start(conf(9002, 2, 1, 16, 6, 7200))] = 9002;
        portOf[start(conf(9003, 2, 2, 16, 6, 600))] = 9003;
        portOf[start(conf(9004, 1, 3, 16, 6, 600))] = 9004;
        pass();
        std::vector<int> order;
        for (const std::string& ref : chargers_->setpointOrder)
            order.push_back(portOf[ref]);
        EXPECT_EQ(order, c.expectedPorts);
    }
}

TEST(Priority, Strategy3PrefersSmallerConsumptionBeyondHysteresisThenDeparture)
{
    using K = ChargeStation::PriorityKey;
    // Keys a, b and c are all started. Their consumptions are 10, 13 and 14, their hysteresis
    // values 2, 2 and 4, and their departures 3000, 1000 and 2000.
    const K a{true, true, 10, 2, 3000};
    const K b{true, true, 13, 2, 1000};
    const K c{true, true, 14, 4, 2000};
    EXPECT_TRUE(ChargeStation::ComparePriority3(a, b));   // 3 A apart, beyond 2: less first
    EXPECT_FALSE(ChargeStation::ComparePriority3(b, a));
    EXPECT_TRUE(ChargeStation::ComparePriority3(b, c));   // within 4: leaves first
    EXPECT_TRUE(ChargeStation::ComparePriority3(c, a));   // within 4: leaves first
    // a before b before c before a: no strict weak ordering, so the sort must not rely on one.
    const K notStarted{false, false, 30, 2, 9000};
    // A session not yet started comes before a started one, whatever its consumption or departure.
    EXPECT_TRUE(ChargeStation::ComparePriority3(notStarted, a));
}

TEST_F(Station, Strategy3WithCyclicPreferencesSortsTheSameWayEveryTime)
{
    // Three started sessions whose pairwise preferences form a cycle (see the test above).
    std::vector<std::string> first;
    // Each round rebuilds the station, chargers and database from scratch and feeds the same
    // measurements. The second round's send order must match the first's.
    for (int round = 0; round < 2; ++round) {
        chargers_ = std::make_shared<Chargers>();
        station_.reset();
        fs::remove_all(root_ + "/data");
        build(200, 3);
        const std::string a = start(conf(9101, 2, 0, 32, 6, 3000));
        const std::string b = start(conf(9102, 2, 1, 32, 6, 1000));
        // The three sessions sit on different phases, and the grid of 200 leaves enough for all,
        // so every session gets exactly one set-point in the second pass.
        const std::string c = start(conf(9103, 2, 2, 126, 6, 2000));  // hysteresis 4
        pass();
        advance(kDelayAfterSetpointsSeconds);
        // Cleared so that only the second pass's order is compared.
        chargers_->setpointOrder.clear();
        measure(a, 10);
        measure(b, 13, 1);
        measure(c, 14, 2);
        pass();
        std::vector<std::string> order;
        for (const std::string& ref : chargers_->setpointOrder)
            order.push_back(ref == a ? "a" : ref == b ? "b" : "c");
        EXPECT_EQ(order.size(), 3u);
        if (round == 0)
            first = order;
        else
            EXPECT_EQ(order, first);
    }
}

TEST_F(Station, ChargerThatDoesNotAnswerIsRetriedAfter5To60Seconds)
{
    build(32);
    const std::string ref = start(conf(9201, 2, 0, 32, 6));
    charger(9201).answer = Chargers::Charger::Answer::Unreachable;
    // The retry delay grows by 5 s per failed attempt and stops at 60: 5, 10, …, 55, 60, 60.
    const long expected[] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60};
    for (long retry : expected) {
        pass();
        const SessionPtr s = session(ref);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetTimeoutForSetMaxSetpoints(), retry);
        EXPECT_EQ(s->GetMaxCurrentSetpoint(), 0);
        EXPECT_FALSE(s->GetSessionStartedFlag());
        // One second short of the delay, the session is still held back. The final second ends the
        // delay, and the expiry adds exactly one requested pass.
        advance(retry - 1);
        EXPECT_TRUE(s->IsSessionDelayed()) << retry;
        const int pending = station_->PendingPasses();
        advance(1);
        EXPECT_FALSE(s->IsSessionDelayed()) << retry;
        EXPECT_EQ(station_->PendingPasses(), pending + 1) << "the expiry asks for a pass";
    }
    charger(9201).answer = Chargers::Charger::Answer::Yes;
    pass();
    // The first successful set-point resets the delay and gives the full 32 A the empty phase has.
    EXPECT_EQ(session(ref)->GetTimeoutForSetMaxSetpoints(), 0);
    EXPECT_EQ(charger(9201).status.max_current_setpoint, 32);
}

TEST_F(Station, StartedSessionReportedGoneIsRemovedNewOneBacksOff)
{
    build(64);
    const std::string started = start(conf(9301, 2, 0, 32, 6));
    pass();
    advance(kDelayAfterSetpointsSeconds);
    measure(started, 10);
    // A started session whose charger reports gone is removed. A never-started one with the same
    // answer only backs off for 5 s.
    charger(9301).answer = Chargers::Charger::Answer::Gone;
    const std::string fresh = start(conf(9302, 2, 1, 32, 6));
    charger(9302).answer = Chargers::Charger::Answer::Gone;
    pass();
    EXPECT_EQ(session(started), nullptr);
    ASSERT_NE(session(fresh), nullptr);
    EXPECT_EQ(session(fresh)->GetTimeoutForSetMaxSetpoints(), 5);
}

TEST_F(Station, SessionRemovedByAnotherThreadDuringAPassIsNotUsedAfter)
{
    build(32);
    const std::string ref = start(conf(9401, 2, 0, 32, 6));
    // A copy of the session pointer, as a pass in progress would hold it.
    std::vector<SessionPtr> passList(1, session(ref));
    ASSERT_TRUE(station_->RemoveEVSESession(ref));
    // The pass still holds it: the object lives, but is no longer adjusted or counted.
    station_->RemoveNonAdjustableSessions(passList);
    EXPECT_TRUE(passList.empty());
    int allocated[3];
    station_->ComputeAllocatedCurrentPerPhase(allocated);
    // The removed session no longer contributes to phase 0, even though the copy kept the object
    // alive.
    EXPECT_EQ(allocated[0], 0);
}

}  // namespace
