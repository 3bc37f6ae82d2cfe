#pragma once
// The manager for OCPP over JSON and WebSocket (protocols 2 and 3, and any value above 3): a
// WebSocket client that opens one connection per central-system URL and charge-point identity,
// sends the host's requests one at a time per connection, answers the central system's requests
// through the registered handlers, probes an unanswered request with a ping, and reopens lost
// connections on a growing back-off.
//
// Every request of the host ends once, within 20 s of SendAction, with its response, or with its
// error callback: -4 when it was written and no answer came within those 20 s (an answer that
// comes later is dropped); -3 when no connection was open in time, a write failed or the socket
// was lost before the answer; -2 when the answer was an error or did not match its definition;
// -1 when it could not be encoded. A socket whose request went unanswered is checked with a
// ping: without a pong within the next 20 s it is closed, and opened again for the next request.
// All network work, the handlers and the callbacks run on the manager's worker, holding the
// manager's lock.

#include "LwsManager.h"
#include "OcppJsonConnection.h"
#include "OcppJsonDecoder.h"
#include "OcppJsonEncoder.h"

#include <list>
#include <string>

class OcppJsonManager : public LwsManager {
public:
    explicit OcppJsonManager(e_OcppProtocol protocol);
    ~OcppJsonManager() override;

    int Init() override;
    OcppAction* CreateAction(const std::string& type, const std::string& chargeBoxId,
                             const std::string& url) override;
    // Refuses (-1) an action of another kind, one whose URL gives no usable connection, and any
    // action before Init or once Close has begun.
    int SendAction(OcppAction* action) override;
    void Close() override;

    // The WebSocket sub-protocol asked for: "ocpp2.0.1" for protocol 3, "ocpp1.6" otherwise.
    const char* GetSubProtocol() const;

    // The callback of both entries of the protocol table: every event of every socket.
    static int ProcessOcpp16Event(lws* socket, lws_callback_reasons reason, void* user, void* data, size_t length);
    static const lws_protocols m_ProtocolsList[];

private:
    // The connection of the action's URL and identity, or null.
    OcppJsonConnection* GetConnectionRelatedToAction(const OcppJsonAction& action);
    // A new connection in the unconnected list, or null (logged) when its URL cannot be used.
    OcppJsonConnection* CreateNewConnection(const std::string& url, const std::string& chargeBoxId,
                                            const std::string& subProtocol);
    // The worker's pass over every connection (LwsService::Client).
    void Pass() override;
    bool HasQueuedWork() override;
    // Ends the connection's requests that wait in its queue past their deadline.
    void EndOverdueQueued(OcppJsonConnection& connection);
    void PassUnconnected(OcppJsonConnection& connection);
    void PassIncoming(OcppJsonConnection& connection);
    // The check of the socket after an unanswered request: the ping asked for again, or the
    // socket closed once its pong is overdue.
    void PassPing(OcppJsonConnection& connection);
    void PassOutgoing(OcppJsonConnection& connection);
    void RunErrorCallback(OcppJsonConnection& connection, OcppJsonAction& action);
    // Sets the connection TO_CLOSE: its socket closes with `status` at its next writable event, or
    // is dropped a second later when it cannot be written any more.
    void CloseSoon(OcppJsonConnection& connection, lws_close_status status);

    // Socket events, under the lock.
    int OnEvent(lws* socket, lws_callback_reasons reason, OcppJsonConnection* connection, void* data, size_t length);
    int OnReceive(lws* socket, OcppJsonConnection& connection, const char* data, size_t length);
    void OnMessage(OcppJsonConnection& connection, const std::string& text);
    int OnWritable(lws* socket, OcppJsonConnection& connection);

    std::list<OcppJsonConnection*> m_UnconnectedList;  // NEW, ESTABLISHING, ERROR
    std::list<OcppJsonConnection*> m_EstablishedList;  // ESTABLISHED, TO_CLOSE
    OcppJsonEncoder m_Encoder;
    OcppJsonDecoder m_Decoder;
};
