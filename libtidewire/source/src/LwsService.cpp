#include "LwsService.h"

#include "system/station_path.h"

#include <openssl/ssl.h>

#include <string>
#include <system_error>

namespace tidewire {

namespace {

// The worker looks at the manager's connections at least this often.
constexpr lws_usec_t kPassPeriod = 250 * LWS_US_PER_MS;

// Network round trips of libwebsockets (handshakes, closing) give up after this long.
constexpr unsigned kNetworkTimeoutSeconds = 20;

}  // namespace

LwsService::LwsService(Client& client, std::mutex& lock)
    : m_Client(client), m_Lock(lock)
{
}

LwsService::~LwsService()
{
    Stop();
}

LwsService::StartResult LwsService::Start(const Settings& settings, std::function<void()> body)
{
    // The trusted authorities of the station (a test root plants its own).
    const std::string authorities = plateforme::stationPath("/etc/ssl/certs/ca-certificates.crt");
    lws_context_creation_info info{};
    info.port = settings.port;
    info.iface = nullptr;
    info.protocols = settings.protocols;
    info.extensions = nullptr;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.timeout_secs = kNetworkTimeoutSeconds;
    info.client_ssl_ca_filepath = authorities.c_str();
    info.ssl_client_options_set = SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
    info.user = settings.user;
    m_Context = lws_create_context(&info);
    if (!m_Context)
        return NO_CONTEXT;

    // Raised before the worker starts, so that a Stop right after Start is never lost.
    m_Running = true;
    try {
        m_Worker = std::thread(std::move(body));
    } catch (const std::system_error&) {
        m_Running = false;
        lws_context_destroy(m_Context);
        m_Context = nullptr;
        return NO_THREAD;
    }
    return STARTED;
}

void LwsService::OnTimer(lws_sorted_usec_list_t* timer)
{
    LwsService* service = lws_container_of(timer, Timer, entry)->service;
    service->m_PassDue = true;
    lws_sul_schedule(service->m_Context, 0, timer, OnTimer, kPassPeriod);
}

void LwsService::Serve()
{
    lws_sul_schedule(m_Context, 0, &m_Timer.entry, OnTimer, kPassPeriod);
    for (;;) {
        // Returns after the next timer or socket event, or a Wake; the events run inside,
        // each taking the lock for its own work.
        lws_service(m_Context, 0);

        std::lock_guard<std::mutex> guard(m_Lock);
        m_HoldsLock = true;
        while (m_PassDue.exchange(false))
            m_Client.Pass();
        const bool finished = !m_Running && !m_Client.HasQueuedWork();
        m_HoldsLock = false;
        if (finished)
            break;
    }
    lws_sul_cancel(&m_Timer.entry);
}

void LwsService::Stop()
{
    if (m_Worker.joinable()) {
        m_Running = false;
        Wake();
        m_Worker.join();
    }
    if (m_Context) {
        lws_context_destroy(m_Context);
        m_Context = nullptr;
    }
}

void LwsService::Wake()
{
    m_PassDue = true;
    lws_cancel_service(m_Context);
}

LwsService::EventLock::EventLock(LwsService& service)
    : m_Service(service), m_Own(!service.m_HoldsLock)
{
    if (m_Own) {
        m_Service.m_Lock.lock();
        m_Service.m_HoldsLock = true;
    }
}

LwsService::EventLock::~EventLock()
{
    if (m_Own) {
        m_Service.m_HoldsLock = false;
        m_Service.m_Lock.unlock();
    }
}

}  // namespace tidewire
