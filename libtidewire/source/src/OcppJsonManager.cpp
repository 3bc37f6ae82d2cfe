/*
 * Runs the charge point's OCPP-J client sockets over libwebsockets. SendAction queues a host
 * request on a connection matched by name, or creates one in m_UnconnectedList. Each Pass fails
 * overdue queued requests, tries to open unconnected sockets, and drives established ones: the
 * central system's request with its answer or error, then the ping, then the host's current
 * request, asking libwebsockets for writable events as needed. The socket callback, routed to
 * OnEvent, moves connections between the two lists, joins fragments, decodes received frames into
 * actions and writes one frame per writable event. All of these share each connection's current in
 * and out action and its connection and ping statuses; m_Service.PassSoon asks for another Pass
 * soon after a change.
 */
#include "OcppJsonManager.h"

#include "OcppLog.h"
#include "PayloadMask.h"

#include <syslog.h>

#include <cstring>
#include <memory>
#include <vector>

// Lines about one connection begin with its name; they name the operation whose work they tell
// of: the worker's loop or the socket events.
#define LOOP_LOG(priority, connection, format, ...)                                                     \
    ::tidewire::writeLog(priority, __FILE__, "ManageCommunication", "%s: " format,                        \
                         (connection).GetLogName().c_str(), ##__VA_ARGS__)
// Lines from OnEvent, OnReceive, OnMessage and OnWritable all name the public callback.
#define EVENT_LOG(priority, connection, format, ...)                                                    \
    ::tidewire::writeLog(priority, __FILE__, "ProcessOcpp16Event", "%s: " format,                         \
                         (connection).GetLogName().c_str(), ##__VA_ARGS__)

namespace {

// A request must be answered within this many seconds of SendAction; a ping then gets as long.
constexpr int kResponseTimeoutSeconds = 20;

// Messages above this size close the connection (status 1009).
constexpr size_t kMaxMessageBytes = 1024 * 1024;

// The receive buffer of each protocol; longer messages come in several pieces and are joined.
constexpr size_t kRxBufferBytes = 65536;

// One WebSocket frame; libwebsockets keeps whatever the socket does not take and sends it
// before anything else, so a frame is never split between writes. 1 when it took the whole frame.
int writeFrame(lws* socket, const std::string& text, lws_write_protocol kind)
{
    // Left uninitialised: the frame is copied in at once.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[LWS_PRE + text.size()]);
    // libwebsockets needs LWS_PRE bytes of headroom before the payload. For an empty ping the copy
    // is zero bytes and only the headroom is allocated.
    std::memcpy(buffer.get() + LWS_PRE, text.data(), text.size());
    const int written = lws_write(socket, buffer.get() + LWS_PRE, text.size(), kind);
    // A negative result or a short count is reported as -1.
    return written >= 0 && static_cast<size_t>(written) >= text.size() ? 1 : -1;
}

// Every failure path goes through here, so status and error type are always set together; the
// error callback runs later, from a Pass.
void fail(OcppJsonAction& action, e_ErrorType errorType)
{
    action.SetActionStatus(JSON_ACTION_FAILED);
    action.SetErrorType(errorType);
}

}  // namespace

// Both subprotocols share one callback and the same receive buffer size; the all-null entry ends
// the list.
const lws_protocols OcppJsonManager::m_ProtocolsList[] = {
    {"ocpp1.6", OcppJsonManager::ProcessOcpp16Event, 0, kRxBufferBytes, 0, nullptr, 0},
    {"ocpp2.0.1", OcppJsonManager::ProcessOcpp16Event, 0, kRxBufferBytes, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The encoder and decoder only keep the container's address, which is valid before the container
// is built.
OcppJsonManager::OcppJsonManager(e_OcppProtocol protocol)
    : LwsManager(protocol, __FILE__),
      m_Encoder(&m_DefContainer),
      m_Decoder(&m_DefContainer)
{
}

OcppJsonManager::~OcppJsonManager()
{
    // Sockets and connections are freed even if Close was never called.
    Close();
}

const char* OcppJsonManager::GetSubProtocol() const
{
    // Any protocol other than OCPP20_JSON is offered as ocpp1.6.
    return GetProtocol() == OCPP20_JSON ? "ocpp2.0.1" : "ocpp1.6";
}

int OcppJsonManager::Init()
{
    tidewire::LwsService::Settings settings;
    settings.protocols = m_ProtocolsList;
    // The service is given the protocol list above, so every socket event reaches
    // ProcessOcpp16Event.
    return StartService(settings, "");
}

OcppAction* OcppJsonManager::CreateAction(const std::string& type, const std::string& chargeBoxId,
                                          const std::string& url)
{
    // Allocated with new; once SendAction has stored it, the manager deletes it when it ends.
    return new OcppJsonAction(type, chargeBoxId, url);
}

int OcppJsonManager::SendAction(OcppAction* action)
{
    // The lock covers the lookup, the possible list insertion, the queueing and the wake.
    std::lock_guard<std::mutex> guard(m_Lock);
    auto* jsonAction = Admit<OcppJsonAction>(action, "JSON");
    // Admit returns null for an action it will not take; nothing is queued then.
    if (!jsonAction)
        return -1;
    OcppJsonConnection* connection = GetConnectionRelatedToAction(*jsonAction);
    if (connection) {
        OCPP_LOG(LOG_INFO, "Connection already exists");
    } else {
        OCPP_LOG(LOG_INFO, "Connection is new so create it...");
        // A new connection waits in m_UnconnectedList until PassUnconnected opens its socket.
        connection = CreateNewConnection(action->GetUrl(), action->GetChargeBoxId(), GetSubProtocol());
        if (!connection)
            return -1;
    }
    // Answered within 20 s of now, whatever waits in front of it.
    jsonAction->GetActionTimeout().SetTimeout(kResponseTimeoutSeconds);
    // The deadline is set before queueing, so time spent behind other requests counts against it.
    connection->StoreOutAction(jsonAction);
    // Under the lock: Close cannot destroy the context before this.
    m_Service.Wake();
    return 1;
}

void OcppJsonManager::Close()
{
    // The sockets close with the context.
    StopService();
    // Both lists are emptied after their connections are deleted, leaving the manager with no
    // connection.
    for (std::list<OcppJsonConnection*>* list : {&m_UnconnectedList, &m_EstablishedList}) {
        for (OcppJsonConnection* connection : *list) {
            // Only requests of the central system that came with the closing can be left.
            while (OcppJsonAction* action = connection->GetCurrentInAction()) {
                connection->RemoveCurrentInAction();
                delete action;
            }
            delete connection;
        }
        list->clear();
    }
    // Called last, after every connection and in action is gone.
    ClearCallbackParameters();
}

OcppJsonConnection* OcppJsonManager::GetConnectionRelatedToAction(const OcppJsonAction& action)
{
    // Connections are matched by this name, built from the URL and charge box id; the established
    // list is searched first.
    const std::string name = OcppJsonConnection::ComputeName(action.GetUrl(), action.GetChargeBoxId());
    for (const std::list<OcppJsonConnection*>* list : {&m_EstablishedList, &m_UnconnectedList}) {
        for (OcppJsonConnection* connection : *list) {
            if (connection->GetName() == name)
                return connection;
        }
    }
    return nullptr;
}

OcppJsonConnection* OcppJsonManager::CreateNewConnection(const std::string& url, const std::string& chargeBoxId,
                                                         const std::string& subProtocol)
{
    // The connection is built on the service's context; if its setup fails it is deleted and never
    // listed.
    auto* connection = new OcppJsonConnection(m_Service.Context());
    if (connection->InitWsConnection(url, chargeBoxId, subProtocol) != 1) {
        OCPP_LOG(LOG_ERR, "Cannot initialize connection %s", connection->GetLogName().c_str());
        delete connection;
        return nullptr;
    }
    m_UnconnectedList.push_back(connection);
    return connection;
}

bool OcppJsonManager::HasQueuedWork()
{
    for (const std::list<OcppJsonConnection*>* list : {&m_UnconnectedList, &m_EstablishedList}) {
        for (const OcppJsonConnection* connection : *list) {
            // Pending work is either a central-system request or a host request still held by a
            // connection.
            if (connection->GetCurrentInAction() || connection->GetCurrentOutAction())
                return true;
        }
    }
    return false;
}

void OcppJsonManager::Pass()
{
    // Copies: a connection may change lists while its turn runs.
    // A request still waiting for its turn at its deadline is never written: it ends then,
    // whatever holds the connection (an unanswered request, a frame the socket does not take).
    for (const std::list<OcppJsonConnection*>* list : {&m_UnconnectedList, &m_EstablishedList}) {
        // Iterates the lists directly, since ending queued actions never moves a connection
        // between lists.
        for (OcppJsonConnection* connection : *list)
            EndOverdueQueued(*connection);
    }
    const std::vector<OcppJsonConnection*> unconnected(m_UnconnectedList.begin(), m_UnconnectedList.end());
    for (OcppJsonConnection* connection : unconnected)
        PassUnconnected(*connection);
    const std::vector<OcppJsonConnection*> established(m_EstablishedList.begin(), m_EstablishedList.end());
    for (OcppJsonConnection* connection : established) {
        const e_ConnectionStatus status = connection->GetStatus();
        // Skips any connection in the established list whose status is neither established nor
        // closing.
        if (status != CONNECTION_ESTABLISHED && status != CONNECTION_TO_CLOSE)
            continue;
        // This order lets a failure found by the ping step be handled by the outgoing step in the
        // same pass.
        PassIncoming(*connection);
        PassPing(*connection);
        PassOutgoing(*connection);
    }
}

void OcppJsonManager::EndOverdueQueued(OcppJsonConnection& connection)
{
    // Each overdue queued action gets a communication error, its error callback and deletion,
    // without ever being written.
    for (OcppJsonAction* action : connection.TakeOverdueNewOutActions()) {
        LOOP_LOG(LOG_ERR, connection, "Cannot send request to superviser in time");
        fail(*action, OCPP_ERROR_COMMUNICATION);
        RunErrorCallback(connection, *action);
        LOOP_LOG(LOG_INFO, connection, "Remove ended action in outgoing actions list");
        delete action;
    }
}

void OcppJsonManager::PassUnconnected(OcppJsonConnection& connection)
{
    // Opening is retried only from NEW, and only once the connection's retry timeout has passed.
    if (connection.GetStatus() == CONNECTION_NEW && connection.GetConnectionTimeout().IsReached()) {
        LOOP_LOG(LOG_INFO, connection, "Create socket...");
        // Set before the call, because a connection error raised inside the call checks for
        // ESTABLISHING.
        connection.SetStatus(CONNECTION_ESTABLISHING);
        if (lws_client_connect_via_info(&connection.GetInfo())) {
            LOOP_LOG(LOG_INFO, connection, "Connection is establishing (status set to ESTABLISHING)");
        } else {
            // Refused at once. A connection error raised inside the call has already counted
            // the failure and left ESTABLISHING.
            if (connection.GetStatus() == CONNECTION_ESTABLISHING)
                connection.GetConnectionTimeout().ComputeNext();
            // Back to NEW, so a later pass retries once the timeout is reached again.
            connection.SetStatus(CONNECTION_NEW);
            LOOP_LOG(LOG_WARNING, connection, "Problem occurred when establishing connection !");
        }
    }

    // Without an open socket the central system's requests cannot be answered, and the host's
    // requests fail once their deadline has passed, whether or not a socket is being opened.
    if (OcppJsonAction* action = connection.GetCurrentInAction()) {
        LOOP_LOG(LOG_INFO, connection, "Remove timeout action in ingoing actions list (unconnected socket)");
        connection.RemoveCurrentInAction();
        delete action;
        m_Service.PassSoon();
    }
    OcppJsonAction* action = connection.GetCurrentOutAction();
    if (!action)
        return;
    const bool failed = action->GetActionStatus() == JSON_ACTION_FAILED;  // when its socket went
    if (failed || action->GetActionTimeout().IsReached()) {
        // An action that failed when its socket went already has its error type, which is kept.
        if (!failed)
            fail(*action, OCPP_ERROR_COMMUNICATION);
        RunErrorCallback(connection, *action);
        if (failed)
            LOOP_LOG(LOG_INFO, connection, "Remove ended action in outgoing actions list");
        else
            LOOP_LOG(LOG_INFO, connection, "Remove timeout action in outgoing actions list (unconnected socket)");
        connection.RemoveCurrentOutAction();
        delete action;
        m_Service.PassSoon();
    }
}

void OcppJsonManager::PassIncoming(OcppJsonConnection& connection)
{
    OcppJsonAction* action = connection.GetCurrentInAction();
    if (!action)
        return;
    // AnswerSuperviserRequest builds the reply in the action. On success the reply waits in
    // TO_ANSWER until OnWritable writes it and sets ENDED.
    if (action->GetActionStatus() == JSON_ACTION_RECEIVED) {
        LOOP_LOG(LOG_INFO, connection, "Process superviser request and generate response");
        if (AnswerSuperviserRequest(m_Encoder, *action) != 1) {
            LOOP_LOG(LOG_ERR, connection, "Cannot process superviser request");
            action->SetActionStatus(JSON_ACTION_FAILED);
        } else {
            lws_callback_on_writable(connection.GetWebsocket());
            action->SetActionStatus(JSON_ACTION_TO_ANSWER);
            LOOP_LOG(LOG_INFO, connection, "Schedule transmission of response for superviser");
        }
    } else if (action->GetActionStatus() == JSON_ACTION_TO_ANSWER) {
        // The writable request is repeated on every pass until OnWritable writes the reply.
        lws_callback_on_writable(connection.GetWebsocket());
        LOOP_LOG(LOG_INFO, connection, "Schedule transmission of response for superviser again");
    }
    // Reached both for a request OnMessage could not decode and for one whose answer failed just
    // above; either way an error frame replaces the reply.
    if (action->GetActionStatus() == JSON_ACTION_FAILED) {
        LOOP_LOG(LOG_INFO, connection, "Generate error for superviser");
        // -5 means the action carries no error type, so it ends without any answer.
        if (m_Encoder.EncodeChargerError(*action) == -5) {
            LOOP_LOG(LOG_ERR, connection, "Cannot encode charger error");
            action->SetActionStatus(JSON_ACTION_ENDED);
        } else {
            lws_callback_on_writable(connection.GetWebsocket());
            action->SetActionStatus(JSON_ACTION_TO_ANSWER);
            LOOP_LOG(LOG_INFO, connection, "Schedule transmission of error response for superviser");
        }
    }
    // ENDED is set by OnWritable after it writes, or just above; the slot then frees for the next
    // request.
    if (action->GetActionStatus() == JSON_ACTION_ENDED) {
        LOOP_LOG(LOG_INFO, connection, "Remove ended action in ingoing actions list");
        connection.RemoveCurrentInAction();
        delete action;
        m_Service.PassSoon();
    }
}

void OcppJsonManager::PassOutgoing(OcppJsonConnection& connection)
{
    OcppJsonAction* action = connection.GetCurrentOutAction();
    if (!action)
        return;
    switch (action->GetActionStatus()) {
    case JSON_ACTION_NEW:
        // On success the frame text is stored and the action waits in TO_SEND for OnWritable.
        if (m_Encoder.EncodeChargerRequest(*action) == 1) {
            lws_callback_on_writable(connection.GetWebsocket());
            action->SetActionStatus(JSON_ACTION_TO_SEND);
            LOOP_LOG(LOG_INFO, connection, "Schedule transmission of request for superviser");
        } else {
            LOOP_LOG(LOG_ERR, connection, "Cannot encode charger request");
            // The error callback runs in the FAILED step below, in this same pass.
            fail(*action, OCPP_ERROR_INTERNAL);
        }
        break;
    case JSON_ACTION_TO_SEND:
        // A socket that takes nothing for the whole response time is a communication failure.
        if (action->GetActionTimeout().IsReached()) {
            LOOP_LOG(LOG_ERR, connection, "Cannot send request to superviser in time");
            fail(*action, OCPP_ERROR_COMMUNICATION);
        } else {
            lws_callback_on_writable(connection.GetWebsocket());
            LOOP_LOG(LOG_INFO, connection, "Schedule transmission of request for superviser again");
        }
        break;
    case JSON_ACTION_SENT:
        // The request ends at its deadline whatever the central system does after it: an answer
        // that comes later finds it ended. Whether the socket still works is then checked apart.
        if (action->GetActionTimeout().IsReached()) {
            // The ping is started only if none is running; it gets its own 20 s to be answered.
            fail(*action, OCPP_ERROR_NO_RESPONSE);
            if (connection.GetPingStatus() == PING_NONE) {
                connection.GetPingTimeout().SetTimeout(kResponseTimeoutSeconds);
                connection.SetPingStatus(PING_TO_SEND);
                lws_callback_on_writable(connection.GetWebsocket());
            }
            LOOP_LOG(LOG_INFO, connection,
                     "Detected timeout related to superviser response, schedule a ping transmission for superviser");
        }
        break;
    case JSON_ACTION_RECEIVED: {
        LOOP_LOG(LOG_INFO, connection, "Call success function related to action");
        // A negative result means the success function failed, a positive one that it handled the
        // answer, and zero that none is defined.
        const int result = action->CallOutSuccessCallback();
        if (result < 0)
            LOOP_LOG(LOG_ERR, connection, "Problem occurred in success function");
        else if (result > 0)
            LOOP_LOG(LOG_INFO, connection, "Request was processed in success function");
        else
            LOOP_LOG(LOG_ERR, connection, "Success function is undefined");
        action->SetActionStatus(JSON_ACTION_ENDED);
        break;
    }
    default:
        break;
    }
    // FAILED may have been set here, by OnMessage, by OnWritable or on socket destruction; each
    // case gets one error callback and then ends.
    if (action->GetActionStatus() == JSON_ACTION_FAILED) {
        RunErrorCallback(connection, *action);
        action->SetActionStatus(JSON_ACTION_ENDED);
    }
    if (action->GetActionStatus() == JSON_ACTION_ENDED) {
        LOOP_LOG(LOG_INFO, connection, "Remove ended action in outgoing actions list");
        connection.RemoveCurrentOutAction();
        delete action;
        // The next request of the connection goes at once.
        m_Service.PassSoon();
    }
}

void OcppJsonManager::PassPing(OcppJsonConnection& connection)
{
    // A closing connection is not pinged any more.
    if (connection.GetPingStatus() == PING_NONE || connection.GetStatus() != CONNECTION_ESTABLISHED)
        return;
    if (connection.GetPingTimeout().IsReached()) {
        // No pong (or not even the ping written) within 20 s: the socket is dead.
        connection.SetPingStatus(PING_NONE);
        // NOSTATUS makes OnWritable drop the socket without sending a close reason.
        CloseSoon(connection, LWS_CLOSE_STATUS_NOSTATUS);
        LOOP_LOG(LOG_INFO, connection,
                 "Detected timeout related to superviser PONG, schedule socket disconnection (status set to "
                 "TO_CLOSE)");
    } else if (connection.GetPingStatus() == PING_TO_SEND) {
        lws_callback_on_writable(connection.GetWebsocket());
        LOOP_LOG(LOG_INFO, connection, "Schedule a ping transmission for superviser again");
    }
}

void OcppJsonManager::CloseSoon(OcppJsonConnection& connection, lws_close_status status)
{
    lws_callback_on_writable(connection.GetWebsocket());
    // Asks for a writable event, where OnWritable closes the socket; the one-second pending
    // timeout makes libwebsockets close it anyway if that event does not come.
    lws_set_timeout(connection.GetWebsocket(), PENDING_TIMEOUT_USER_OK, 1);
    connection.SetStatus(CONNECTION_TO_CLOSE);
    connection.SetCloseStatus(status);
}

void OcppJsonManager::RunErrorCallback(OcppJsonConnection& connection, OcppJsonAction& action)
{
    LOOP_LOG(LOG_INFO, connection, "Call error function related to action");
    // The sign of the result has the same meaning as for the success function.
    const int result = action.CallOutErrorCallback();
    if (result < 0)
        LOOP_LOG(LOG_ERR, connection, "Problem occurred in error function");
    else if (result > 0)
        LOOP_LOG(LOG_INFO, connection, "Request error was processed in error function");
    else
        LOOP_LOG(LOG_ERR, connection, "Error function is undefined");
}

int OcppJsonManager::ProcessOcpp16Event(lws* socket, lws_callback_reasons reason, void* user, void* data,
                                        size_t length)
{
    // Dispatch finds the manager to run the event on; the lambda passes it the socket's connection
    // from the user pointer.
    return Dispatch<OcppJsonManager>(socket, reason, __FILE__, __func__, "JSON", [&](OcppJsonManager& manager) {
        return manager.OnEvent(socket, reason, static_cast<OcppJsonConnection*>(user), data, length);
    });
}

int OcppJsonManager::OnEvent(lws* socket, lws_callback_reasons reason, OcppJsonConnection* connection, void* data,
                             size_t length)
{
    // Log lines name the public callback, not OnEvent.
    const char* const function = "ProcessOcpp16Event";
    switch (reason) {
    // Routine steps of a socket's life that need nothing of the manager.
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH:
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED:
    case LWS_CALLBACK_ESTABLISHED_CLIENT_HTTP:
    case LWS_CALLBACK_PROTOCOL_INIT:
    case LWS_CALLBACK_PROTOCOL_DESTROY:
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS:
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION:
    case LWS_CALLBACK_CLIENT_HTTP_BIND_PROTOCOL:
    case LWS_CALLBACK_CLIENT_HTTP_DROP_PROTOCOL:
    case LWS_CALLBACK_WS_CLIENT_BIND_PROTOCOL:
    case LWS_CALLBACK_WS_CLIENT_DROP_PROTOCOL:
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
    case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
        return 0;
    case LWS_CALLBACK_WSI_CREATE:
        tidewire::writeLog(LOG_INFO, __FILE__, function, "New connection created");
        return 0;
    default:
        break;
    }
    // Every event below needs the connection kept as the socket's user data.
    if (!connection) {
        tidewire::writeLog(LOG_WARNING, __FILE__, function, "Undefined reason (%d)", static_cast<int>(reason));
        return 0;
    }

    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // Counted only while the socket is being opened, so an error raised after setup has failed
        // is not counted twice.
        if (connection->GetStatus() == CONNECTION_ESTABLISHING) {
            connection->SetStatus(CONNECTION_ERROR);
            connection->GetConnectionTimeout().ComputeNext();
            EVENT_LOG(LOG_INFO, *connection, "Problem occurred when establishing WS connection (status set to ERROR)");
            // The returned -1 is left to libwebsockets; the status goes back to NEW when the
            // socket is destroyed.
            return -1;
        }
        return 0;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        // Moves the connection to the established list and resets its ping, its retry backoff and
        // any partial message.
        m_UnconnectedList.remove(connection);
        m_EstablishedList.push_back(connection);
        connection->SetStatus(CONNECTION_ESTABLISHED);
        connection->SetPingStatus(PING_NONE);
        connection->GetConnectionTimeout().Reset();
        connection->GetRxMessage().clear();
        EVENT_LOG(LOG_INFO, *connection, "WS connection established (status set to ESTABLISHED)");
        m_Service.PassSoon();
        return 0;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
        EVENT_LOG(LOG_INFO, *connection, "WS connection closed");
        return 0;
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
        const std::string& authorization = connection->GetAuthorization();
        if (authorization.empty())
            return 0;
        // `data` points at the header write position and `length` is the room left; a header that
        // does not fit returns -1.
        auto** position = static_cast<unsigned char**>(data);
        return lws_add_http_header_by_token(socket, WSI_TOKEN_HTTP_AUTHORIZATION,
                                            reinterpret_cast<const unsigned char*>(authorization.data()),
                                            static_cast<int>(authorization.size()), position, *position + length)
                   ? -1
                   : 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return OnReceive(socket, *connection, static_cast<const char*>(data), length);
    case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
        EVENT_LOG(LOG_INFO, *connection, "PONG received");
        if (connection->GetPingStatus() == PING_SENT) {
            EVENT_LOG(LOG_INFO, *connection, "Connection with superviser is up !");
            connection->SetPingStatus(PING_NONE);
        }
        return 0;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return OnWritable(socket, *connection);
    case LWS_CALLBACK_WSI_DESTROY:
        // Only connections that were established are moved back; one that never connected is still
        // in m_UnconnectedList.
        if (connection->GetStatus() == CONNECTION_ESTABLISHED || connection->GetStatus() == CONNECTION_TO_CLOSE) {
            m_EstablishedList.remove(connection);
            m_UnconnectedList.push_back(connection);
        }
        // NEW lets PassUnconnected reopen the socket once the retry timeout allows it.
        connection->SetStatus(CONNECTION_NEW);
        connection->SetPingStatus(PING_NONE);
        connection->GetRxMessage().clear();
        EVENT_LOG(LOG_INFO, *connection, "Connection destroyed (status set to NEW)");
        // A written request's answer could only have come on this socket.
        if (OcppJsonAction* action = connection->GetCurrentOutAction();
            action && action->GetActionStatus() == JSON_ACTION_SENT)
            fail(*action, OCPP_ERROR_COMMUNICATION);
        m_Service.PassSoon();
        return 0;
    default:
        tidewire::writeLog(LOG_WARNING, __FILE__, function, "Undefined reason (%d)", static_cast<int>(reason));
        return 0;
    }
}

int OcppJsonManager::OnReceive(lws* socket, OcppJsonConnection& connection, const char* data, size_t length)
{
    // What still comes on a closing socket (the rest of a message too long) is dropped.
    if (connection.GetStatus() == CONNECTION_TO_CLOSE)
        return 0;
    std::string& message = connection.GetRxMessage();
    // The limit counts the whole message across fragments: 1,048,000 bytes held plus 600 arriving
    // is 1,048,600, over the 1,048,576 limit.
    if (message.size() + length > kMaxMessageBytes) {
        EVENT_LOG(LOG_ERR, connection, "Received message exceeds %zu bytes, close connection", kMaxMessageBytes);
        message.clear();
        // Not from here: libwebsockets cannot close a socket in the middle of a frame it is
        // reading.
        CloseSoon(connection, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
        return 0;
    }
    message.append(data, length);
    // Fragments are joined until the last one of the message arrives.
    if (!lws_is_final_fragment(socket))
        return 0;
    std::string text;
    // The swap empties the buffer for the next message before this one is handled.
    text.swap(message);
    // OCPP-J frames are text; a binary message is dropped without an answer.
    if (lws_frame_is_binary(socket)) {
        tidewire::writeLog(LOG_ERR, __FILE__, "ProcessOcpp16Event", "%s, Received message is invalid, ignore it",
                           connection.GetLogName().c_str());
        return 0;
    }
    OnMessage(connection, text);
    return 0;
}

void OcppJsonManager::OnMessage(OcppJsonConnection& connection, const std::string& text)
{
    EVENT_LOG(LOG_INFO, connection, "RX Message: %s", tidewire::MaskSecrets(text).c_str());
    s_OcppJsonMessageParameters frame;
    // A refused frame is only logged; the central system gets no error frame for it.
    if (m_Decoder.CheckMessage(text, frame) < 0) {
        tidewire::writeLog(LOG_ERR, __FILE__, "ProcessOcpp16Event", "%s, Received message is invalid, ignore it",
                           connection.GetLogName().c_str());
        return;
    }
    // Types 3 and 4 can only answer the connection's current out action.
    if (frame.messageType == 3 || frame.messageType == 4) {
        EVENT_LOG(LOG_INFO, connection, "Superviser response (%d) !", frame.messageType);
        OcppJsonAction* action = connection.GetCurrentOutAction();
        if (!action) {
            EVENT_LOG(LOG_ERR, connection, "Response is received and no action exists");
            return;
        }
        // Only a written request still within its deadline takes an answer.
        if (action->GetActionStatus() != JSON_ACTION_SENT) {
            EVENT_LOG(LOG_ERR, connection, "Status of current action is invalid (%d)",
                      static_cast<int>(action->GetActionStatus()));
            return;
        }
        // An answer for any other request is dropped, and the action keeps waiting for its own.
        if (frame.uniqueId != action->GetUniqueId()) {
            EVENT_LOG(LOG_ERR, connection, "Unique IDs in message and current action are not compliant");
            return;
        }
        if (frame.messageType == 3) {
            // A result whose payload fails its response definition is treated as a protocol error.
            if (m_Decoder.DecodeSuperviserResponse(frame, *action) < 0) {
                EVENT_LOG(LOG_ERR, connection, "Cannot decode current OCPP superviser response");
                fail(*action, OCPP_ERROR_PROTOCOL);
            } else {
                action->SetActionStatus(JSON_ACTION_RECEIVED);
            }
        } else {
            EVENT_LOG(LOG_ERR, connection, "CallError returned by superviser (code: \"%s\", description: \"%s\")",
                      frame.errorCode.c_str(), frame.errorDescription.c_str());
            fail(*action, OCPP_ERROR_PROTOCOL);
        }
        m_Service.PassSoon();
        return;
    }
    EVENT_LOG(LOG_INFO, connection, "New superviser request (%d) !", frame.messageType);
    // Every received request becomes an in action on this connection and is answered by
    // PassIncoming.
    auto* action = new OcppJsonAction(frame.action, connection.GetChargeBoxId(), connection.GetUrl());
    action->SetUniqueId(frame.uniqueId);
    // Stored before decoding, so a request that fails to decode still gets an error answer.
    connection.StoreInAction(action);
    const int decoded = m_Decoder.DecodeSuperviserRequest(frame, *action);
    if (decoded < 0) {
        EVENT_LOG(LOG_ERR, connection, "Cannot decode current OCPP superviser request");
        // No definition: an action the library does not know; else a payload that fails its own.
        fail(*action, decoded == OcppJsonDecoder::kNoDefinition ? OCPP_ERROR_NOT_IMPLEMENTED : OCPP_ERROR_PROTOCOL);
    } else {
        action->SetActionStatus(JSON_ACTION_RECEIVED);
    }
    m_Service.PassSoon();
}

int OcppJsonManager::OnWritable(lws* socket, OcppJsonConnection& connection)
{
    EVENT_LOG(LOG_INFO, connection, "Writable state");
    // A connection marked by CloseSoon is closed from this event.
    if (connection.GetStatus() == CONNECTION_TO_CLOSE) {
        // A peer that is told why gets the time to read it: the closing frame is asked for once,
        // as a second refusal would drop the socket at once. A dead peer is dropped at once.
        if (connection.GetCloseAsked())
            return 0;
        EVENT_LOG(LOG_INFO, connection, "Close connection");
        if (connection.GetCloseStatus() != LWS_CLOSE_STATUS_NOSTATUS) {
            // Sets the status carried by the close frame that libwebsockets sends when -1 is
            // returned.
            lws_close_reason(socket, connection.GetCloseStatus(), nullptr, 0);
            connection.SetCloseAsked();
        }
        return -1;
    }
    // A reply goes before the next frame of the host; an outgoing frame waits until the
    // central system's request is answered and gone.
    if (OcppJsonAction* action = connection.GetCurrentInAction()) {
        if (action->GetActionStatus() == JSON_ACTION_TO_ANSWER) {
            const int written = writeFrame(socket, action->GetTxJsonContent(), LWS_WRITE_TEXT);
            EVENT_LOG(LOG_INFO, connection, "Send response to superviser");
            // The reply ends even when the write failed; that failure is only logged.
            action->SetActionStatus(JSON_ACTION_ENDED);
            if (written != 1)
                EVENT_LOG(LOG_ERR, connection, "Cannot send response to superviser");
            else
                EVENT_LOG(LOG_INFO, connection, "Response message sent !");
            m_Service.PassSoon();
        }
        // Returns at once while an in action exists, even one not yet ready to answer, so no ping
        // or request is written before it.
        return 0;
    }
    OcppJsonAction* action = connection.GetCurrentOutAction();
    // One frame per writable event: the ping, then the next request at the next event.
    if (connection.GetPingStatus() == PING_TO_SEND) {
        // A ping with an empty payload.
        const int written = writeFrame(socket, std::string(), LWS_WRITE_PING);
        EVENT_LOG(LOG_INFO, connection, "Send PING to superviser");
        if (written != 1) {
            EVENT_LOG(LOG_ERR, connection, "Cannot send PING to superviser");
            connection.SetPingStatus(PING_NONE);
            CloseSoon(connection, LWS_CLOSE_STATUS_NOSTATUS);
        } else {
            connection.SetPingStatus(PING_SENT);
            EVENT_LOG(LOG_INFO, connection, "PING sent !");
            // The ping used this event, so another writable event is requested for the waiting
            // request.
            if (action && action->GetActionStatus() == JSON_ACTION_TO_SEND)
                lws_callback_on_writable(socket);
        }
        return 0;
    }
    if (!action)
        return 0;
    if (action->GetActionStatus() == JSON_ACTION_TO_SEND) {
        const int written = writeFrame(socket, action->GetTxJsonContent(), LWS_WRITE_TEXT);
        EVENT_LOG(LOG_INFO, connection, "Send request to superviser");
        if (written != 1) {
            EVENT_LOG(LOG_ERR, connection, "Cannot send request to superviser");
            // The error callback runs from the next pass, which PassSoon brings forward.
            fail(*action, OCPP_ERROR_COMMUNICATION);
            m_Service.PassSoon();
        } else {
            // The deadline set in SendAction keeps running; PassOutgoing fails the action with a
            // no-response error when it is reached.
            action->SetActionStatus(JSON_ACTION_SENT);
            EVENT_LOG(LOG_INFO, connection, "Request message sent !");
        }
    }
    return 0;
}
