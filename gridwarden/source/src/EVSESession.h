#pragma once
// One charging session on one charger: its configuration as the charger's program gave it, its
// latest measurement, the set-points last sent to it, and its delay and life timers.
//
// A session is not thread-safe by itself: the station reads and writes its fields under the
// session-list lock (see ChargeStation), and owns it through shared pointers so that a session
// taken out of the list while another thread still works on it lives until that thread is done.

#include "baycall/evse_client.h"
#include "sessionTimers.h"

#include <cstdint>
#include <string>

class ChargeStation;

// The endpoint of a charger's set-point server.
struct EVSEConf {
    std::string ipAddr;
    int port = 0;
};

class EVSESession {
public:
    EVSESession(EVSESessionConf conf, std::string sessionRef);
    ~EVSESession();
    EVSESession(const EVSESession&) = delete;
    EVSESession& operator=(const EVSESession&) = delete;

    bool IsSinglePhase() const;
    bool IsEF() const;

    // Timers run the callback with the station on the station's timer service; 0 when created.
    int CreateSessionDelayTimer(TimerService& timers, void (*callback)(ChargeStation*),
                                ChargeStation* station);
    int CreateSessionLifeTimer(TimerService& timers, void (*callback)(ChargeStation*),
                               ChargeStation* station);
    int StartSessionDelayTimer(long seconds);
    int StartSessionLifeTimer(long seconds);
    bool IsSessionDelayed() const;
    bool IsSessionLifeExpired() const;

    EVSESessionConf GetSessionConf() const { return conf_; }
    // Replaces the configuration whole; margin and hysteresis follow its current range.
    void SetEVSESessionConf(const EVSESessionConf& conf);
    void SetPhaseId(PhaseId phase) { conf_.phase_id = phase; }

    int GetMeasuredCurrent() const { return measuredCurrent_; }
    void SetMeasuredCurrent(int current) { measuredCurrent_ = current; }
    int GetMeasuredVoltage() const { return measuredVoltage_; }
    void SetMeasuredVoltage(int voltage) { measuredVoltage_ = voltage; }
    int GetMaxCurrentSetpoint() const { return currentSetpoint_; }
    void SetMaxCurrentSetpoint(int current) { currentSetpoint_ = current; }
    int GetMaxPowerSetpoint() const { return powerSetpoint_; }
    void SetMaxPowerSetpoint(int power) { powerSetpoint_ = power; }
    int GetCurrentMargin() const { return margin_; }
    int GetHysteresis() const { return hysteresis_; }
    std::int64_t GetStartSessionTime() const { return startTime_; }
    void SetStartSessionTime(std::int64_t seconds) { startTime_ = seconds; }
    std::string GetSessionRef() const { return ref_; }
    bool GetSessionStartedFlag() const { return started_; }
    void SetSessionStartedFlag(bool started) { started_ = started; }
    long GetTimeoutForSetMaxSetpoints() const { return setpointRetry_; }
    void SetTimeoutForSetMaxSetpoints(long seconds) { setpointRetry_ = seconds; }
    long GetTimeoutForGetSessionStatus() const { return statusRetry_; }
    void SetTimeoutForGetSessionStatus(long seconds) { statusRetry_ = seconds; }

    // Whether the session is in the station's list (kept by the station, under its lock).
    bool IsListed() const { return listed_; }
    void SetListed(bool listed) { listed_ = listed; }

    // What the session adds to the per-phase allocation: the larger of its set-point and its
    // measured current, on its phase or on all three.
    void GetContribution(int (&perPhase)[3]) const;

private:
    void deriveMarginAndHysteresis();

    EVSESessionConf conf_;
    int measuredCurrent_ = 0;
    int measuredVoltage_ = 0;
    int currentSetpoint_ = 0;
    int powerSetpoint_ = 0;
    int margin_ = 0;
    int hysteresis_ = 0;
    std::int64_t startTime_ = 0;
    const std::string ref_;
    bool started_ = false;
    long setpointRetry_ = 0;
    long statusRetry_ = 0;
    bool listed_ = false;
    TimerService* timers_ = nullptr;
    TimerService::Id lifeTimer_ = 0;
    TimerService::Id delayTimer_ = 0;
};
