#pragma once
// The worker of a transport manager: one libwebsockets context, TLS set up for the station, and
// one thread that services it. libwebsockets 4 ignores the wait given to its service call and
// waits for its next timer or socket event, so the worker never holds the manager's lock while it
// waits: socket events take the lock themselves (EventLock), and the manager's pass over its
// connections runs under the lock on a 250 ms timer, at once after an event that asked for it
// (PassSoon), and at once when another thread queued work (Wake).
//
// Threads: Start, Stop and the destructor are called by the host's controlling thread; Wake by
// any thread; PassSoon and EventLock on the worker (or, for the events raised while the context
// is destroyed, on the thread that stops the service, once the worker has ended).

#include <libwebsockets.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace tidewire {

class LwsService {
public:
    // What the worker runs for its manager.
    class Client {
    public:
        // One pass over the manager's connections; called with the lock held.
        virtual void Pass() = 0;
        // Whether accepted work is still unfinished; called with the lock held. Once the service
        // is stopping, the worker ends as soon as this is false.
        virtual bool HasQueuedWork() = 0;

    protected:
        ~Client() = default;
    };

    // What the context is made for.
    struct Settings {
        const lws_protocols* protocols = nullptr;
        int port = CONTEXT_PORT_NO_LISTEN;  // a listening port, or none
        void* user = nullptr;                // read back with lws_context_user()
    };

    // Why Start failed.
    enum StartResult { STARTED = 1, NO_CONTEXT = -1, NO_THREAD = -2 };

    LwsService(Client& client, std::mutex& lock);
    ~LwsService();
    LwsService(const LwsService&) = delete;
    LwsService& operator=(const LwsService&) = delete;

    // Creates the context (client TLS checks the server's chain against the station's trusted
    // authorities and its host name) and starts the worker, which runs `body`; `body` must call
    // Serve(). On failure nothing is left to stop.
    StartResult Start(const Settings& settings, std::function<void()> body);
    // The worker's loop: services the context until the service is stopping and the client has no
    // queued work left.
    void Serve();
    // Asks the worker to end once the queued work is finished, waits for it, then destroys the
    // context (whose closing events arrive on this thread). Does nothing when not started.
    void Stop();

    // Any thread: a pass at once.
    void Wake();
    // Worker: a pass once the current event has returned.
    void PassSoon() { m_PassDue = true; }

    lws_context* Context() const { return m_Context; }
    bool IsRunning() const { return m_Running; }

    // Held by an event handler for its work: takes the manager's lock unless this thread already
    // holds it for the service (an event raised by a libwebsockets call made during a pass).
    class EventLock {
    public:
        explicit EventLock(LwsService& service);
        ~EventLock();
        EventLock(const EventLock&) = delete;
        EventLock& operator=(const EventLock&) = delete;

    private:
        LwsService& m_Service;
        bool m_Own;
    };

private:
    static void OnTimer(lws_sorted_usec_list_t* timer);

    Client& m_Client;
    std::mutex& m_Lock;
    lws_context* m_Context = nullptr;
    std::thread m_Worker;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_PassDue{false};
    // Whether the thread running the service holds the lock; read and written by that thread only.
    bool m_HoldsLock = false;
    // The 250 ms timer, with the way back to its service.
    struct Timer {
        lws_sorted_usec_list_t entry;
        LwsService* service;
    } m_Timer{{}, this};
};

}  // namespace tidewire
