/*
 * Keeps the state of one charging session and its two timers. The constructor and
 * SetEVSESessionConf both work out margin and hysteresis from the session's current range, and the
 * constructor records the start time in wall-clock seconds. IsSinglePhase and IsEF are read from
 * charge_mode and phase_id, and GetContribution uses them to place the session's current on one
 * phase or on all three. The timers are created on a TimerService whose pointer is kept for
 * arming, querying and destroying them, so a Create call must come before any Start or query;
 * otherwise these fail with "no such timer".
 */
#include "EVSESession.h"

#include "emsLog.h"
#include "system/clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

EVSESession::EVSESession(EVSESessionConf conf, std::string sessionRef)
    : conf_(std::move(conf))
    , ref_(std::move(sessionRef))
{
    // Margin and hysteresis must be set before the session is first used, since the
    // required-current rule reads both.
    deriveMarginAndHysteresis();
    startTime_ = std::chrono::duration_cast<std::chrono::seconds>(
                     plateforme::horloge().wall().time_since_epoch())
                     .count();
}

EVSESession::~EVSESession()
{
    // timers_ is set only by a Create call, so a session whose timers were never created destroys
    // nothing.
    if (timers_) {
        timers_->Destroy(delayTimer_);
        timers_->Destroy(lifeTimer_);
    }
}

void EVSESession::deriveMarginAndHysteresis()
{
    const int range = conf_.max_current - conf_.min_current;
    // Example: min 6 A, max 32 A gives range 26, so margin 5 and hysteresis 2; min 0, max 120
    // gives margin 12 and hysteresis 4. A range of 50 to 59 uses range/10 for the margin but keeps
    // hysteresis at 2.
    margin_ = range < 50 ? 5 : range / 10;
    hysteresis_ = range < 60 ? 2 : range / 30;
}

void EVSESession::SetEVSESessionConf(const EVSESessionConf& conf)
{
    conf_ = conf;
    deriveMarginAndHysteresis();
}

bool EVSESession::IsSinglePhase() const
{
    switch (conf_.charge_mode) {
    case 0:
    case 1:
        return false;
    case 2:
    case 3:
        // In modes 2 and 3, phase_id 3 means all three phases, so the session is not single-phase.
        return conf_.phase_id != 3;
    default:
        EMS_LOG_ERROR(EMSEVSESessionCtx, "Unknown charge mode !");
        return false;
    }
}

bool EVSESession::IsEF() const
{
    switch (conf_.charge_mode) {
    case 0:
    case 1:
    case 2:
        return false;
    case 3:
        return true;
    default:
        EMS_LOG_ERROR(EMSEVSESessionCtx, "Unknown charge mode !");
        return false;
    }
}

void EVSESession::GetContribution(int (&perPhase)[3]) const
{
    perPhase[0] = perPhase[1] = perPhase[2] = 0;
    // The larger value is counted so that a charger drawing more than its set-point is charged for
    // what it draws: set-point 16, measured 18 counts 18.
    const int v = std::max(currentSetpoint_, measuredCurrent_);
    if (v == 0)
        return;
    // A phase outside 0..2 is refused where it enters; counted on all three if it ever got here.
    if (IsSinglePhase() && conf_.phase_id >= 0 && conf_.phase_id <= 2)
        perPhase[conf_.phase_id] = v;
    else
        perPhase[0] = perPhase[1] = perPhase[2] = v;
}

int EVSESession::CreateSessionDelayTimer(TimerService& timers, void (*callback)(ChargeStation*),
                                         ChargeStation* station)
{
    timers_ = &timers;
    // The lambda copies the callback and station pointers, so it does not depend on this session
    // still existing when the timer fires.
    delayTimer_ = timers.Create([callback, station] { callback(station); });
    return 0;
}

int EVSESession::CreateSessionLifeTimer(TimerService& timers, void (*callback)(ChargeStation*),
                                        ChargeStation* station)
{
    timers_ = &timers;
    lifeTimer_ = timers.Create([callback, station] { callback(station); });
    return 0;
}

int EVSESession::StartSessionDelayTimer(long seconds)
{
    // Returns -1 both when no timer was created and when the service refuses to arm the id.
    if (!timers_ || !timers_->Arm(delayTimer_, seconds)) {
        EMS_LOG_ERROR(EMSEVSESessionCtx,
                      "Failure while invoking timer_settime for session delay timer ! Error = %s",
                      "no such timer");
        return -1;
    }
    return 0;
}

int EVSESession::StartSessionLifeTimer(long seconds)
{
    if (!timers_ || !timers_->Arm(lifeTimer_, seconds)) {
        EMS_LOG_ERROR(EMSEVSESessionCtx,
                      "Failure while invoking timer_settime for session life timer ! Error = %s",
                      "no such timer");
        return -1;
    }
    return 0;
}

bool EVSESession::IsSessionDelayed() const
{
    std::chrono::nanoseconds left{};
    if (!timers_ || !timers_->Remaining(delayTimer_, left)) {
        EMS_LOG_ERROR(EMSEVSESessionCtx,
                      "Failure while invoking timer_gettime for session delayed timer ! Error = %s",
                      "no such timer");
        return false;
    }
    // A disarmed or expired timer leaves 0 remaining, so the session is not delayed. A failed
    // query also reports "not delayed", so the session is not held out of a pass.
    return left.count() > 0;
}

bool EVSESession::IsSessionLifeExpired() const
{
    std::chrono::nanoseconds left{};
    if (!timers_ || !timers_->Remaining(lifeTimer_, left)) {
        EMS_LOG_ERROR(EMSEVSESessionCtx,
                      "Failure while invoking timer_gettime for session life timer ! Error = %s",
                      "no such timer");
        return false;
    }
    // Only an exact zero counts as expired, and a failed query counts as not expired, so the life
    // check skips the session.
    return left.count() == 0;
}
