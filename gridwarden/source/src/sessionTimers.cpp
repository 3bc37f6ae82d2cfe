/*
 * Keeps one-shot timers in a map keyed by ids that only increase, guarded by one mutex, with
 * deadlines read from the station's monotonic clock. Arm sets a deadline and wakes the worker
 * thread. loop sleeps until the earliest armed deadline, or one second at most, then hands over to
 * FireDue. FireDue disarms each due timer and copies its callback while holding the lock, and
 * calls the copies only after releasing it. Timers fire on their own only after Start; Stop sets
 * the stop flag, wakes the thread and joins it.
 */
#include "sessionTimers.h"

#include "system/clock.h"

#include <system_error>
#include <vector>

namespace {

std::chrono::steady_clock::time_point now()
{
    return plateforme::horloge().monotonic();
}

}  // namespace

TimerService::~TimerService()
{
    // Stopping here ends loop() and joins its thread before the map, mutex and condition variable
    // that loop uses are destroyed.
    Stop();
}

TimerService::Id TimerService::Create(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // next_ only increases, so an id removed by Destroy is not handed out again.
    const Id id = next_++;
    timers_[id].callback = std::move(callback);
    return id;
}

void TimerService::Destroy(Id id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing an unknown id does nothing. A callback that FireDue has already copied still runs
    // once, even after its timer is destroyed here.
    timers_.erase(id);
}

bool TimerService::Arm(Id id, long seconds)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto t = timers_.find(id);
        if (t == timers_.end())
            return false;
        t->second.armed = true;
        // Re-arming overwrites the deadline, so only the last call counts: Arm(id, 10) then
        // Arm(id, 5) fires once, 5 s after the second call.
        t->second.deadline = now() + std::chrono::seconds(seconds);
    }
    // The notification follows the unlock, so the woken loop can take the mutex at once and
    // recompute its wait for a possibly earlier deadline.
    wake_.notify_all();
    return true;
}

bool TimerService::Disarm(Id id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto t = timers_.find(id);
    if (t == timers_.end())
        return false;
    t->second.armed = false;
    return true;
}

bool TimerService::Remaining(Id id, std::chrono::nanoseconds& left) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto t = timers_.find(id);
    if (t == timers_.end())
        return false;
    left = std::chrono::nanoseconds::zero();
    // An armed timer that is past its deadline but has not yet fired also reports zero.
    if (t->second.armed && t->second.deadline > now())
        left = t->second.deadline - now();
    return true;
}

void TimerService::FireDue()
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = now();
        for (auto& [id, timer] : timers_)
            if (timer.armed && timer.deadline <= at) {
                // Disarming under the lock makes each expiry fire once, even when loop and a
                // test's own FireDue call overlap.
                timer.armed = false;
                due.push_back(timer.callback);
            }
    }
    // These run without the lock, so a callback may Arm, Disarm or Destroy timers without
    // deadlocking.
    for (const auto& callback : due)
        callback();
}

bool TimerService::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        return true;
    stop_ = false;
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TimerService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joining from the timer thread itself, for example Stop called inside a callback, would
    // throw, so the join is skipped there; the loop still ends on stop_.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TimerService::Poke()
{
    wake_.notify_all();
}

void TimerService::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Sleep until the earliest deadline (at most a second, so a clock that tests move
        // without a Poke is still looked at).
        auto wait = std::chrono::nanoseconds(std::chrono::seconds(1));
        const auto at = now();
        bool due = false;
        // Finds the shortest time to an armed deadline. For example, deadlines 0.3 s and 4 s ahead
        // give a 0.3 s wait, and no armed timer keeps the 1 s wait.
        for (const auto& [id, timer] : timers_)
            if (timer.armed) {
                if (timer.deadline <= at)
                    due = true;
                else if (timer.deadline - at < wait)
                    wait = timer.deadline - at;
            }
        if (due) {
            // FireDue takes the mutex itself, so it is released first. The continue then rescans,
            // because a callback may have armed a timer that is already due.
            lock.unlock();
            FireDue();
            lock.lock();
            continue;
        }
        // wait_for releases the lock while it sleeps. Arm, Stop or Poke end the wait early, and a
        // spurious wakeup only causes another scan.
        wake_.wait_for(lock, wait);
    }
}
