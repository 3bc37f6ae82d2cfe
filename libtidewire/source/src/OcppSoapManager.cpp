/*
 * Carries OCPP over SOAP in both directions over one libwebsockets service. The host's requests
 * wait in m_Outgoing and the central system's requests in m_Incoming, and only the head of each
 * queue is ever live. libwebsockets events enter through ProcessHttpEvents and OnEvent, then split
 * into OnServerEvent and OnClientEvent. These move the head action through its connection and
 * action statuses, and call PassSoon so that Pass runs on the worker. Pass starts connections,
 * runs handlers, calls the host's callbacks, and pops and deletes finished actions. Per-socket
 * server state is kept in m_Discarding and m_Chunked. The order of use is SetSoapServerListenPort,
 * Init, SendAction, then Close.
 */
#include "OcppSoapManager.h"

#include "OcppLog.h"
#include "PayloadMask.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <syslog.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace {

// An exchange that has not ended this many seconds after it began is dropped.
constexpr int kNetworkTimeoutSeconds = 20;

// Bodies above this size are refused (413 from the server; -3 for a response to the client).
constexpr size_t kMaxBodyBytes = 1024 * 1024;
// The most of a refused body that is read and dropped before its connection closes.
constexpr size_t kDiscardedBodyBytes = 2 * kMaxBodyBytes;

// The receive buffer size given to libwebsockets for this protocol in m_ProtocolsList.
constexpr size_t kRxBufferBytes = 65536;

// Sent both as the Content-Type of the host's requests and as that of the answers to the central
// system.
const char* const kContentType = "application/soap+xml; charset=utf-8";

// Only marks the outcome. The connection is ended separately by finish, and most failure paths
// call both.
void fail(OcppSoapAction& action, e_ErrorType errorType)
{
    action.SetActionStatus(SOAP_ACTION_FAILED);
    action.SetErrorType(errorType);
}

// A central system's request ends; the socket (if any) is no longer the action's.
void finish(OcppSoapAction& action)
{
    // Once the socket is forgotten, GetInOcppAction and GetOutOcppAction no longer match it, so
    // later events of that socket find no action and leave it alone.
    action.SetConnectionStatus(SOAP_CONNECTION_CLOSED);
    action.ForgetWebsocket();
}

// The HTTP status that carries an answer: 200 with a response; a fault 400 when the sender is at
// fault, 500 when the receiver is.
unsigned answerStatus(e_ErrorType errorType)
{
    switch (errorType) {
    case OCPP_ERROR_NONE:
        return HTTP_STATUS_OK;
    case OCPP_ERROR_PROTOCOL:
    case OCPP_ERROR_SECURITY:
        return HTTP_STATUS_BAD_REQUEST;
    default:
        return HTTP_STATUS_INTERNAL_SERVER_ERROR;
    }
}

}  // namespace

// One protocol takes every event, with no per-session data, so all per-connection state lives in
// the manager, keyed by socket. The all-null entry ends the list.
const lws_protocols OcppSoapManager::m_ProtocolsList[] = {
    {"http-only", OcppSoapManager::ProcessHttpEvents, 0, kRxBufferBytes, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The encoder and decoder are both given the address of m_DefContainer.
OcppSoapManager::OcppSoapManager(e_OcppProtocol protocol)
    : LwsManager(protocol, __FILE__),
      m_Encoder(protocol, &m_DefContainer),
      m_Decoder(&m_DefContainer, protocol)
{
}

// Stops the service and deletes any queued actions before the members they use are destroyed.
OcppSoapManager::~OcppSoapManager()
{
    Close();
}

// Only the next Init reads this value. A running server keeps its port, and m_BoundPort is not
// touched.
void OcppSoapManager::SetSoapServerListenPort(int port)
{
    std::cout << ("Set new listen port " + std::to_string(port) + " for SOAP server\n");
    std::lock_guard<std::mutex> guard(m_Lock);
    m_ListenPort = port;
}

int OcppSoapManager::GetListenPort() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // m_BoundPort is -1 before OnStarted and after Close. With 0 set, this returns the port the
    // system picked while running, and 0 otherwise.
    return m_BoundPort >= 0 ? m_BoundPort : m_ListenPort;
}

int OcppSoapManager::Init()
{
    tidewire::LwsService::Settings settings;
    settings.protocols = m_ProtocolsList;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Copied under the lock because SetSoapServerListenPort may run on another thread.
        settings.port = m_ListenPort;
    }
    return StartService(settings, " (SOAP server port " + std::to_string(settings.port) + ")");
}

void OcppSoapManager::OnStarted()
{
    // The port actually bound on the default vhost, so a setting of 0 resolves here. FromAddress
    // and GetListenPort prefer it.
    m_BoundPort = lws_get_vhost_listen_port(lws_get_vhost_by_name(m_Service.Context(), "default"));
    tidewire::writeLog(LOG_INFO, __FILE__, "Init", "SOAP server listening on port %d", m_BoundPort);
}

OcppAction* OcppSoapManager::CreateAction(const std::string& type, const std::string& chargeBoxId,
                                          const std::string& url)
{
    // Once SendAction accepts it, the manager deletes it, either in PassOutgoing after its
    // callback or in Close.
    return new OcppSoapAction(type, chargeBoxId, url);
}

int OcppSoapManager::SendAction(OcppAction* action)
{
    // The lock is held from the check through the push, so the worker's Pass never sees a
    // half-queued action.
    std::lock_guard<std::mutex> guard(m_Lock);
    auto* soapAction = Admit<OcppSoapAction>(action, "SOAP");
    if (!soapAction)
        return -1;
    // Prepares the action's connection info against the service's context. Anything but 1 refuses
    // the action before it is queued.
    if (soapAction->InitHttpConnection(m_Service.Context()) != 1)
        return -1;
    m_Outgoing.push_back(soapAction);
    // Under the lock: Close cannot destroy the context before this.
    m_Service.Wake();
    return 1;
}

void OcppSoapManager::Close()
{
    // Returns once every accepted request of the host has ended.
    StopService();
    // After StopService, whatever is left, such as a central system's request still arriving, is
    // deleted without any callback.
    for (std::deque<OcppSoapAction*>* queue : {&m_Incoming, &m_Outgoing}) {
        for (OcppSoapAction* action : *queue)
            delete action;
        queue->clear();
    }
    // GetListenPort and FromAddress fall back to the configured port after this.
    m_BoundPort = -1;
    ClearCallbackParameters();
}

OcppSoapAction* OcppSoapManager::GetInOcppAction(const lws* socket) const
{
    // Only the head can match, since one request per direction is live at a time. A null socket,
    // or one forgotten by finish, never matches.
    return !m_Incoming.empty() && socket && m_Incoming.front()->GetWebsocket() == socket ? m_Incoming.front() : nullptr;
}

OcppSoapAction* OcppSoapManager::GetOutOcppAction(const lws* socket) const
{
    return !m_Outgoing.empty() && socket && m_Outgoing.front()->GetWebsocket() == socket ? m_Outgoing.front() : nullptr;
}

std::string OcppSoapManager::FromAddress(lws* socket) const
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    char text[INET6_ADDRSTRLEN] = "";
    std::string host = "127.0.0.1";
    if (::getsockname(lws_get_socket_fd(socket), reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr;
        // An IPv4 peer on a dual-stack socket: the IPv4 address.
        if (local.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6) &&
            ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text))
            host = text;
        else if (local.ss_family == AF_INET6 && ::inet_ntop(AF_INET6, &v6, text, sizeof text))
            host = "[" + std::string(text) + "]";
        else if (local.ss_family == AF_INET &&
                 ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text))
            host = text;
    }
    // The listening port is used even for a client socket, whose own local port is ephemeral. The
    // resulting URL is where this station's server is reached.
    return "http://" + host + ":" + std::to_string(m_BoundPort >= 0 ? m_BoundPort : m_ListenPort);
}

int OcppSoapManager::ProcessInOcppAction(OcppSoapAction& action)
{
    // A request that does not decode is a sender fault: OCPP_ERROR_PROTOCOL makes answerStatus
    // give 400.
    if (m_Decoder.DecodeSuperviserRequest(action) != 1) {
        OCPP_LOG(LOG_ERR, "Cannot decode superviser request");
        action.SetErrorType(OCPP_ERROR_PROTOCOL);
        return -1;
    }
    // The result of AnswerSuperviserRequest is passed back unchanged, and PassIncoming treats
    // anything but 1 as failure.
    return AnswerSuperviserRequest(m_Encoder, action);
}

bool OcppSoapManager::HasQueuedWork()
{
    // A central system's request still arriving does not hold Close back.
    return !m_Outgoing.empty() ||
           (!m_Incoming.empty() && m_Incoming.front()->GetActionStatus() != SOAP_ACTION_NEW);
}

void OcppSoapManager::Pass()
{
    // Each pass moves each queue's head at most one step, the outgoing head first.
    if (!m_Outgoing.empty())
        PassOutgoing(*m_Outgoing.front());
    if (!m_Incoming.empty())
        PassIncoming(*m_Incoming.front());
}

void OcppSoapManager::PassOutgoing(OcppSoapAction& action)
{
    const char* const function = "ManageCommunication";
    if (action.GetConnectionStatus() == SOAP_CONNECTION_NEW) {
        // The timer starts before connecting, so the 20 s bound covers the connection, the write
        // and the answer.
        action.GetNetworkTimeout().SetTimeout(kNetworkTimeoutSeconds);
        action.SetConnectionStatus(SOAP_CONNECTION_CONNECTING);
        // lws_client_connect_via_info can report CLIENT_CONNECTION_ERROR before it returns.
        // OnClientEvent then finishes this CONNECTING head, and the CLOSED check keeps it from
        // failing twice.
        if (!lws_client_connect_via_info(&action.GetConnectionInfo()) &&
            action.GetConnectionStatus() != SOAP_CONNECTION_CLOSED) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot open connection to %s",
                               tidewire::MaskSecrets(action.GetUrl()).c_str());
            fail(action, OCPP_ERROR_COMMUNICATION);
            finish(action);
        }
    } else if (action.GetConnectionStatus() != SOAP_CONNECTION_CLOSED && action.GetNetworkTimeout().IsReached()) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "No answer from superviser within %d s", kNetworkTimeoutSeconds);
        // The socket is killed asynchronously. finish forgets it, so its closing events find no
        // action.
        if (lws* socket = action.GetWebsocket())
            lws_set_timeout(socket, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        fail(action, OCPP_ERROR_COMMUNICATION);
        finish(action);
    }
    // A live exchange waits for a later pass. Only a closed action reaches its callback.
    if (action.GetConnectionStatus() != SOAP_CONNECTION_CLOSED)
        return;

    // RECEIVED means the response decoded. Every other closed status goes to the error callback.
    if (action.GetActionStatus() == SOAP_ACTION_RECEIVED) {
        std::cout << "Call success function related to action\n";
        const int result = action.CallOutSuccessCallback();
        std::cout << (result < 0 ? "Problem occurred in success function\n"
                      : result > 0 ? "Request was processed in success function\n"
                                   : "Success function is undefined\n");
    } else {
        if (action.GetActionStatus() != SOAP_ACTION_FAILED) {
            // A closed action that neither received nor failed gets OCPP_ERROR_HANDLER_FAILED, so
            // the error callback always sees an error type.
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Abnormal action status (%d) during request processing",
                               static_cast<int>(action.GetActionStatus()));
            fail(action, OCPP_ERROR_HANDLER_FAILED);
        }
        std::cout << "Call error function related to action\n";
        const int result = action.CallOutErrorCallback();
        std::cout << (result < 0 ? "Problem occurred in error function\n"
                      : result > 0 ? "Request error was processed in error function\n"
                                   : "Error function is undefined\n");
    }
    // The action is popped before it is deleted, because it is the queue's head.
    m_Outgoing.pop_front();
    delete &action;
    // The next request goes at once.
    m_Service.PassSoon();
}

void OcppSoapManager::PassIncoming(OcppSoapAction& action)
{
    const char* const function = "ManageCommunication";
    // The head moves from RECEIVED to TO_ANSWER with a response, or to FAILED, which is turned
    // into a fault and also set to TO_ANSWER in the same pass. HTTP_WRITEABLE then writes it.
    if (action.GetConnectionStatus() == SOAP_CONNECTION_OPEN) {
        if (action.GetActionStatus() == SOAP_ACTION_RECEIVED) {
            std::cout << "Process superviser request and generate response\n";
            if (ProcessInOcppAction(action) != 1) {
                tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot process superviser request");
                action.SetActionStatus(SOAP_ACTION_FAILED);
            } else {
                lws_callback_on_writable(action.GetWebsocket());
                action.SetActionStatus(SOAP_ACTION_TO_ANSWER);
            }
        }
        if (action.GetActionStatus() == SOAP_ACTION_FAILED) {
            std::cout << "Generate error for superviser\n";
            // A -5 from EncodeChargerError is only logged, and the answer is still requested.
            if (m_Encoder.EncodeChargerError(action) == -5)
                tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot encode charger error");
            lws_callback_on_writable(action.GetWebsocket());
            action.SetActionStatus(SOAP_ACTION_TO_ANSWER);
        }
        // A request whose exchange stalls is dropped.
        if (action.GetNetworkTimeout().IsReached()) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Superviser request not completed within %d s, dropped",
                               kNetworkTimeoutSeconds);
            lws_set_timeout(action.GetWebsocket(), PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
            finish(action);
        }
    }
    // DONE follows a written answer. CLOSED follows a timeout, a refusal or the socket's
    // destruction. Either one frees the head for the next request.
    if (action.GetConnectionStatus() == SOAP_CONNECTION_DONE || action.GetConnectionStatus() == SOAP_CONNECTION_CLOSED) {
        m_Incoming.pop_front();
        delete &action;
    }
}

int OcppSoapManager::ProcessHttpEvents(lws* socket, lws_callback_reasons reason, void*, void* data, size_t length)
{
    // These reasons need nothing from the manager and are acknowledged with 0. All others go
    // through Dispatch to the manager's OnEvent.
    switch (reason) {
    case LWS_CALLBACK_HTTP_BIND_PROTOCOL:
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
    case LWS_CALLBACK_CLIENT_HTTP_BIND_PROTOCOL:
    case LWS_CALLBACK_CLIENT_HTTP_DROP_PROTOCOL:
    case LWS_CALLBACK_PROTOCOL_INIT:
    case LWS_CALLBACK_PROTOCOL_DESTROY:
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS:
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_SERVER_VERIFY_CERTS:
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION:
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH:
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED:
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
    case LWS_CALLBACK_ADD_HEADERS:
    case LWS_CALLBACK_WSI_CREATE:
        return 0;
    default:
        break;
    }
    return Dispatch<OcppSoapManager>(socket, reason, __FILE__, __func__, "SOAP", [&](OcppSoapManager& manager) {
        return manager.OnEvent(socket, reason, data, length);
    });
}

int OcppSoapManager::OnEvent(lws* socket, lws_callback_reasons reason, void* data, size_t length)
{
    // The server's HTTP reasons get their data as characters. Client reasons and the rest go to
    // OnClientEvent.
    switch (reason) {
    case LWS_CALLBACK_FILTER_HTTP_CONNECTION:
    case LWS_CALLBACK_HTTP:
    case LWS_CALLBACK_HTTP_BODY:
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
    case LWS_CALLBACK_HTTP_WRITEABLE:
    case LWS_CALLBACK_CLOSED_HTTP:
        return OnServerEvent(socket, reason, static_cast<const char*>(data), length);
    case LWS_CALLBACK_WSI_DESTROY:
        // The per-socket maps are cleared first, so a later socket at the same address does not
        // inherit a discard count or a chunk decoding.
        m_Discarding.erase(socket);
        m_Chunked.erase(socket);
        // A destroyed server socket ends the incoming head at once. Otherwise the socket may be
        // the outgoing one, handled as a client close.
        if (OcppSoapAction* action = GetInOcppAction(socket)) {
            finish(*action);
            m_Service.PassSoon();
            return 0;
        }
        return OnClientEvent(socket, reason, data, length);
    default:
        return OnClientEvent(socket, reason, data, length);
    }
}

int OcppSoapManager::OnServerEvent(lws* socket, lws_callback_reasons reason, const char* data, size_t length)
{
    const char* const function = "ProcessHttpEvents";
    switch (reason) {
    case LWS_CALLBACK_FILTER_HTTP_CONNECTION: {
        // Returning -1 here closes the connection before LWS_CALLBACK_HTTP, so non-POST and
        // non-SOAP requests never get an action.
        if (lws_hdr_total_length(socket, WSI_TOKEN_POST_URI) <= 0) {
            tidewire::writeLog(LOG_ERR, __FILE__, function,
                               "Received HTTP request is not a POST, close client connection");
            return -1;
        }
        char type[256] = "";
        lws_hdr_copy(socket, type, sizeof type, WSI_TOKEN_HTTP_CONTENT_TYPE);
        // strstr accepts parameters such as "; charset=utf-8". The type is cut to 255 characters.
        if (!std::strstr(type, "application/soap+xml")) {
            tidewire::writeLog(LOG_ERR, __FILE__, function,
                               "Received HTTP request does not contain SOAP, close client connection");
            return -1;
        }
        return 0;
    }
    case LWS_CALLBACK_HTTP: {
        std::cout << "HTTP session started\n";
        // Only one central-system request is handled at a time. A second one gets 429 and its
        // connection closes.
        if (!m_Incoming.empty()) {
            tidewire::writeLog(LOG_WARNING, __FILE__, function,
                               "Several external OCPP requests have been performed simultaneously");
            lws_return_http_status(socket, 429, nullptr);
            return -1;
        }
        char expect[32] = "";
        // With 100-continue the client withholds its body until told to send it, so a refusal here
        // expects no body and closes at once.
        const bool expectsContinue = lws_hdr_copy(socket, expect, sizeof expect, WSI_TOKEN_HTTP_EXPECT) > 0 &&
                                     strcasecmp(expect, "100-continue") == 0;
        char declared[32] = "";
        const bool lengthGiven = lws_hdr_copy(socket, declared, sizeof declared, WSI_TOKEN_HTTP_CONTENT_LENGTH) > 0;
        // For example, "2000000" is above 1048576 and is refused with 413. A value strtoull cannot
        // read gives 0 and passes, leaving the size check to the body events.
        if (lengthGiven && std::strtoull(declared, nullptr, 10) > kMaxBodyBytes) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Request body above %zu bytes, refused", kMaxBodyBytes);
            return Refuse(socket, HTTP_STATUS_REQ_ENTITY_TOO_LARGE, !expectsContinue);
        }
        char coding[32] = "";
        // Any decoding left from an earlier request on the same socket is dropped.
        m_Chunked.erase(socket);
        if (lws_hdr_copy(socket, coding, sizeof coding, WSI_TOKEN_HTTP_TRANSFER_ENCODING) > 0 &&
            strcasecmp(coding, "chunked") == 0) {
            // Which of the two ends the body is anybody's guess: refused.
            if (lengthGiven) {
                tidewire::writeLog(LOG_ERR, __FILE__, function, "Request body with a length and in chunks, refused");
                return Refuse(socket, HTTP_STATUS_BAD_REQUEST, !expectsContinue);
            }
            // The decoder is bounded at 1 MiB of decoded body, past which it reports TropGrand.
            m_Chunked.emplace(socket, CorpsMorceaux(kMaxBodyBytes));
        }
        // A client that waits for leave to send its body gets it now that the request is taken.
        if (expectsContinue) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            // The interim status is sent as raw header bytes with the LWS_PRE headroom lws_write
            // needs. The string's final NUL is not sent.
            unsigned char buffer[LWS_PRE + sizeof kContinue];
            std::memcpy(buffer + LWS_PRE, kContinue, sizeof kContinue - 1);
            if (lws_write(socket, buffer + LWS_PRE, sizeof kContinue - 1, LWS_WRITE_HTTP_HEADERS) < 0) {
                tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot send 100 Continue to superviser");
                return -1;
            }
        }
        // The action belongs to the socket from here on. Its 20 s start now, and PassIncoming
        // drops it when they pass.
        auto* action = new OcppSoapAction(socket);
        action->SetConnectionStatus(SOAP_CONNECTION_OPEN);
        action->SetFromAddress(FromAddress(socket));
        action->GetNetworkTimeout().SetTimeout(kNetworkTimeoutSeconds);
        m_Incoming.push_back(action);
        return 0;
    }
    case LWS_CALLBACK_HTTP_BODY: {
        const auto discarding = m_Discarding.find(socket);
        if (discarding != m_Discarding.end()) {
            // For example, a refused body is counted across events until it passes 2 MiB, and then
            // -1 closes the connection.
            discarding->second += length;
            return discarding->second > kDiscardedBodyBytes ? -1 : 0;
        }
        OcppSoapAction* action = GetInOcppAction(socket);
        if (!action) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot find ingoing action related to current connection");
            return -1;
        }
        const auto chunked = m_Chunked.find(socket);
        if (chunked != m_Chunked.end())
            return OnChunkedBody(socket, *action, chunked->second, data, length);
        // For example, 1,048,000 bytes held plus 1,000 arriving makes 1,049,000, which is above
        // 1,048,576. finish makes PassIncoming delete the action, and the rest of the body is read
        // and dropped.
        if (action->GetRxSoapContent().size() + length > kMaxBodyBytes) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Request body above %zu bytes, refused", kMaxBodyBytes);
            finish(*action);
            m_Service.PassSoon();
            return Refuse(socket, HTTP_STATUS_REQ_ENTITY_TOO_LARGE, true);
        }
        action->CompleteRxSoapContent(data, length);
        return 0;
    }
    case LWS_CALLBACK_HTTP_BODY_COMPLETION: {
        // erase returns 1 only for a socket that was discarding.
        if (m_Discarding.erase(socket))
            return -1;  // the refused body is read: the connection closes cleanly
        OcppSoapAction* action = GetInOcppAction(socket);
        if (!action) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot find ingoing action related to current connection");
            return -1;
        }
        // libwebsockets reports the completion again whenever the client sent more before the
        // answer: a pipelined request, which it would then read as a body without end. That request
        // is refused: the connection closes once this one is answered.
        if (action->GetActionStatus() != SOAP_ACTION_NEW) {
            if (!action->GetCloseAfterAnswer())
                tidewire::writeLog(LOG_WARNING, __FILE__, function,
                                   "Request pipelined behind another, refused: the connection closes after the answer");
            // Only a NEW head is served, so this second completion changes nothing but the close.
            action->SetCloseAfterAnswer();
            return 0;
        }
        return OnBodyComplete(*action);
    }
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        OcppSoapAction* action = GetInOcppAction(socket);
        // Writable events can come before the answer is encoded or after it is sent. Only a
        // TO_ANSWER head writes.
        if (!action || action->GetActionStatus() != SOAP_ACTION_TO_ANSWER)
            return 0;
        return OnAnswerWritable(socket, *action);
    }
    default:  // LWS_CALLBACK_CLOSED_HTTP
        return 0;
    }
}

int OcppSoapManager::OnChunkedBody(lws* socket, OcppSoapAction& action, CorpsMorceaux& chunks, const char* data,
                                   size_t length)
{
    const char* const function = "ProcessHttpEvents";
    // Past the last chunk: a request sent before this one's answer, which the close after the
    // answer refuses, as a pipelined one.
    if (chunks.etat() == CorpsMorceaux::Etat::Fini)
        return 0;
    // The input is const, so it is copied. lire writes the decoded bytes back over the copy, and
    // reading.corps of them are body.
    std::string decoded(data, length);
    const CorpsMorceaux::Lecture reading = chunks.lire(decoded.data(), decoded.size(), decoded.data());
    // Malforme and TropGrand end the action and refuse with a body still coming, so the rest of
    // the chunks is read and dropped.
    if (chunks.etat() == CorpsMorceaux::Etat::Malforme || chunks.etat() == CorpsMorceaux::Etat::TropGrand) {
        const bool tooLarge = chunks.etat() == CorpsMorceaux::Etat::TropGrand;
        if (tooLarge)
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Request body above %zu bytes, refused", kMaxBodyBytes);
        else
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Request body in malformed chunks, refused");
        finish(action);
        m_Service.PassSoon();
        return Refuse(socket, tooLarge ? HTTP_STATUS_REQ_ENTITY_TOO_LARGE : HTTP_STATUS_BAD_REQUEST, true);
    }
    // The body is added piece by piece as chunks decode, before the last one arrives.
    action.CompleteRxSoapContent(decoded.data(), reading.corps);
    if (chunks.etat() != CorpsMorceaux::Etat::Fini)
        return 0;
    // libwebsockets, which never saw the body end, would read the next request on this connection
    // as more of it: the connection closes after the answer.
    action.SetCloseAfterAnswer();
    return OnBodyComplete(action);
}

int OcppSoapManager::OnBodyComplete(OcppSoapAction& action)
{
    // The body is traced with its secrets masked.
    tidewire::writeTrace("Request SOAP content (" + std::to_string(action.GetRxSoapContent().size()) +
                         " bytes): " + tidewire::MaskSecrets(action.GetRxSoapContent()));
    // The status change together with PassSoon makes the next PassIncoming run the handler.
    action.SetActionStatus(SOAP_ACTION_RECEIVED);
    m_Service.PassSoon();
    return 0;
}

int OcppSoapManager::Refuse(lws* socket, unsigned status, bool bodyComing)
{
    // The body is no longer decoded, and a refused one is only counted.
    m_Chunked.erase(socket);
    lws_return_http_status(socket, status, nullptr);
    if (!bodyComing)
        return -1;
    // Closing with the body unread would reset the connection, and the client could lose the
    // refusal: the body that follows is read and dropped (up to a bound), then it closes.
    m_Discarding[socket] = 0;
    // The discard phase is bounded to 20 s by libwebsockets' content timeout, as well as by its 2
    // MiB.
    lws_set_timeout(socket, PENDING_TIMEOUT_HTTP_CONTENT, kNetworkTimeoutSeconds);
    return 0;
}

int OcppSoapManager::OnAnswerWritable(lws* socket, OcppSoapAction& action)
{
    const char* const function = "ProcessHttpEvents";
    const std::string& text = action.GetTxSoapContent();
    // 1024 bytes are allowed for the headers, on top of the body and the LWS_PRE headroom.
    std::vector<unsigned char> buffer(LWS_PRE + 1024 + text.size());
    unsigned char* const start = buffer.data() + LWS_PRE;
    unsigned char* p = start;
    unsigned char* const end = buffer.data() + buffer.size();
    // The answer is complete whatever the status: a fault is the body of a 400 or 500.
    static const char kClose[] = "close";
    // The status comes from the error type, the Content-Length from the encoded text, and
    // "Connection: close" is added only when the answer must end the connection.
    if (lws_add_http_common_headers(socket, answerStatus(action.GetErrorType()), kContentType, text.size(), &p, end) ||
        (action.GetCloseAfterAnswer() &&
         lws_add_http_header_by_token(socket, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>(kClose),
                                      sizeof kClose - 1, &p, end)) ||
        lws_finalize_write_http_header(socket, start, &p, end)) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot send response to superviser");
        finish(action);
        m_Service.PassSoon();
        return -1;
    }
    // lws_finalize_write_http_header has already written the headers, so the body reuses the same
    // space from start.
    std::memcpy(start, text.data(), text.size());
    // libwebsockets keeps what the socket does not take at once and sends it first.
    const int written = lws_write(socket, start, text.size(), LWS_WRITE_HTTP_FINAL);
    // DONE is set and the socket forgotten whatever the write returns, so the next pass deletes
    // the action either way.
    action.SetConnectionStatus(SOAP_CONNECTION_DONE);
    action.ForgetWebsocket();
    m_Service.PassSoon();
    if (written < 0) {
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot send response to superviser");
        return -1;
    }
    std::cout << "Response message sent !\n";
    // The connection is kept for the central system's next request when it asked for that.
    return action.GetCloseAfterAnswer() || lws_http_transaction_completed(socket) ? -1 : 0;
}

int OcppSoapManager::OnClientEvent(lws* socket, lws_callback_reasons reason, void* data, size_t length)
{
    const char* const function = "ProcessHttpEvents";
    // An event on any socket but the outgoing head's finds null, and most cases then ignore it.
    OcppSoapAction* action = GetOutOcppAction(socket);
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        // The error text, when given, is not NUL-terminated, so it is printed with its length.
        const char* text = data && length ? static_cast<const char*>(data) : "no more info";
        tidewire::writeLog(LOG_ERR, __FILE__, function, "Client connection failed (%.*s)",
                           static_cast<int>(data && length ? length : std::strlen(text)), text);
        if (!action && !m_Outgoing.empty() &&
            m_Outgoing.front()->GetConnectionStatus() == SOAP_CONNECTION_CONNECTING)
            action = m_Outgoing.front();  // refused before its socket was stored
        if (!action)
            return 0;
        // An error type already set, for example by a failed encoding, is kept.
        if (action->GetErrorType() == OCPP_ERROR_NONE)
            fail(*action, OCPP_ERROR_COMMUNICATION);
        finish(*action);
        m_Service.PassSoon();
        return 0;
    }
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
        if (!action)
            return -1;
        // The From address is set before encoding. The envelope is encoded here because its size
        // is needed for Content-Length. A -1 aborts the connection, which the error or close
        // events then finish.
        action->SetFromAddress(FromAddress(socket));
        auto** p = static_cast<unsigned char**>(data);
        unsigned char* const end = *p + length;
        if (m_Encoder.EncodeChargerRequest(*action) != 1) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot encode charger request");
            fail(*action, OCPP_ERROR_INTERNAL);
            return -1;
        }
        const std::string size = std::to_string(action->GetTxSoapContent().size());
        if (lws_add_http_header_by_token(socket, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                         reinterpret_cast<const unsigned char*>(kContentType),
                                         static_cast<int>(std::strlen(kContentType)), p, end) ||
            lws_add_http_header_by_token(socket, WSI_TOKEN_HTTP_CONTENT_LENGTH,
                                         reinterpret_cast<const unsigned char*>(size.c_str()),
                                         static_cast<int>(size.size()), p, end)) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot set fields of header of request");
            fail(*action, OCPP_ERROR_INTERNAL);
            return -1;
        }
        // Announcing a pending body makes libwebsockets raise CLIENT_HTTP_WRITEABLE for it after
        // the headers.
        lws_client_http_body_pending(socket, 1);
        lws_callback_on_writable(socket);
        return 0;
    }
    case LWS_CALLBACK_CLIENT_HTTP_WRITEABLE: {
        if (!action)
            return 0;
        const std::string& text = action->GetTxSoapContent();
        // The whole envelope goes in one final write, with the LWS_PRE headroom lws_write needs.
        std::vector<unsigned char> buffer(LWS_PRE + text.size());
        std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
        if (lws_write(socket, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_HTTP_FINAL) < 0) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot send request to superviser");
            fail(*action, OCPP_ERROR_COMMUNICATION);
            return -1;
        }
        lws_client_http_body_pending(socket, 0);
        std::cout << "Request message sent !\n";
        return 0;
    }
    case LWS_CALLBACK_ESTABLISHED_CLIENT_HTTP:
        // OPEN marks the connection as established. The PassOutgoing timeout still applies.
        if (action)
            action->SetConnectionStatus(SOAP_CONNECTION_OPEN);
        return 0;
    case LWS_CALLBACK_RECEIVE_CLIENT_HTTP: {
        if (!action)
            return -1;
        // lws_http_client_read hands the response body back through RECEIVE_CLIENT_HTTP_READ
        // events. This buffer is only its scratch space.
        char buffer[LWS_PRE + 1024];
        char* start = buffer + LWS_PRE;
        int size = static_cast<int>(sizeof buffer - LWS_PRE);
        if (lws_http_client_read(socket, &start, &size) < 0) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot get response from superviser");
            fail(*action, OCPP_ERROR_COMMUNICATION);
            return -1;
        }
        return 0;
    }
    case LWS_CALLBACK_RECEIVE_CLIENT_HTTP_READ:
        if (!action)
            return 0;
        // The same 1 MiB bound as on the server side, this time for the response.
        if (action->GetRxSoapContent().size() + length > kMaxBodyBytes) {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Response above %zu bytes, refused", kMaxBodyBytes);
            fail(*action, OCPP_ERROR_COMMUNICATION);
            return -1;
        }
        action->CompleteRxSoapContent(static_cast<const char*>(data), length);
        return 0;
    case LWS_CALLBACK_COMPLETED_CLIENT_HTTP: {
        if (!action)
            return 0;
        tidewire::writeTrace("Response SOAP content (" + std::to_string(action->GetRxSoapContent().size()) +
                             " bytes): " + tidewire::MaskSecrets(action->GetRxSoapContent()));
        // 1 is a response, 0 a SOAP Fault, and anything else a response that does not decode.
        const int decoded = m_Decoder.DecodeSuperviserResponse(*action);
        if (decoded == 1) {
            action->SetActionStatus(SOAP_ACTION_RECEIVED);
        } else if (decoded == 0) {
            std::cout << "Received fault message from superviser\n";
            fail(*action, OCPP_ERROR_SOAP_FAULT);
        } else {
            tidewire::writeLog(LOG_ERR, __FILE__, function, "Cannot decode superviser response");
            fail(*action, OCPP_ERROR_PROTOCOL);
        }
        // The exchange is over: the socket closes on its own, the action ends now.
        lws_set_timeout(socket, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        finish(*action);
        m_Service.PassSoon();
        return 0;
    }
    case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
    case LWS_CALLBACK_WSI_DESTROY:
        // Gone before its answer.
        if (action) {
            // A NEW action closed before any response was decoded fails as a communication error.
            // A status already set is kept.
            if (action->GetActionStatus() == SOAP_ACTION_NEW)
                fail(*action, OCPP_ERROR_COMMUNICATION);
            finish(*action);
            m_Service.PassSoon();
        }
        return 0;
    default:
        // Reasons not handled above are only logged and acknowledged.
        tidewire::writeLog(LOG_WARNING, __FILE__, function, "Undefined reason (%d)", static_cast<int>(reason));
        return 0;
    }
}
