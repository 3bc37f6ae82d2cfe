#pragma once
// The manager for OCPP over SOAP (protocols 0 and 1): over one libwebsockets service,
// - an HTTP client that posts the host's requests one at a time, as SOAP 1.2 envelopes with their
//   WS-Addressing header, to the URL of each (http, or https with the server's chain and name
//   checked against the station's authorities), and ends each with its response, its SOAP Fault
//   (-7) or a failure (-3 no connection, a write failed or no answer within 20 s; -2 an answer
//   that does not decode; -1 a request that does not encode);
// - an HTTP server, on all interfaces of the listening port, that hands the central system's
//   requests to the host's handlers one at a time and answers each with a complete HTTP response
//   (200 with the response; 400 or 500 with a SOAP Fault), keeping the connection alive. A body
//   comes with its length or in chunks ("Transfer-Encoding: chunked"), which libwebsockets hands
//   over undecoded and without an end: they are decoded here (common/corps_morceaux.h), the
//   request complete at its last chunk, and the connection closed after its answer (libwebsockets
//   would read the next request as more of that body). A body over 1 MiB, announced or decoded, is refused with
//   413, a malformed chunk framing or a length beside the chunks with 400; the refused body is
//   read and dropped (2 MiB at most) before the connection closes, so that the client gets the
//   refusal.
// All network work, the handlers and the callbacks run on the manager's worker, holding its lock.

#include "LwsManager.h"
#include "OcppSoapAction.h"
#include "OcppSoapDecoder.h"
#include "OcppSoapEncoder.h"

#include "common/corps_morceaux.h"

#include <deque>
#include <map>

class OcppSoapManager : public LwsManager {
public:
    explicit OcppSoapManager(e_OcppProtocol protocol);
    ~OcppSoapManager() override;

    // The port the next Init listens on (8080 unless set; 0 takes a free one).
    void SetSoapServerListenPort(int port) override;
    int Init() override;
    OcppAction* CreateAction(const std::string& type, const std::string& chargeBoxId,
                             const std::string& url) override;
    // Refuses (-1) an action of another kind, one whose URL is no http:// or https:// URL, and
    // any action before Init or once Close has begun.
    int SendAction(OcppAction* action) override;
    // Returns once every accepted request of the host has ended; a central system's request
    // still arriving is dropped.
    void Close() override;

    // The port listened on while running (the one chosen when 0 was set), else the port set.
    int GetListenPort() const;

    // The callback of the protocol table: every event of every socket.
    static int ProcessHttpEvents(lws* socket, lws_callback_reasons reason, void* user, void* data, size_t length);
    static const lws_protocols m_ProtocolsList[];

private:
    // The head of the queue when `socket` is its connection, else null.
    OcppSoapAction* GetInOcppAction(const lws* socket) const;
    OcppSoapAction* GetOutOcppAction(const lws* socket) const;
    // Runs the handler of a central-system request and encodes its response: 1; -1 when a fault
    // is due, the action's error type saying which.
    int ProcessInOcppAction(OcppSoapAction& action);
    // "http://<local address of the socket>:<listening port>".
    std::string FromAddress(lws* socket) const;
    void OnStarted() override;

    void Pass() override;
    bool HasQueuedWork() override;
    void PassOutgoing(OcppSoapAction& action);
    void PassIncoming(OcppSoapAction& action);

    int OnEvent(lws* socket, lws_callback_reasons reason, void* data, size_t length);
    int OnServerEvent(lws* socket, lws_callback_reasons reason, const char* data, size_t length);
    int OnClientEvent(lws* socket, lws_callback_reasons reason, void* data, size_t length);
    int OnAnswerWritable(lws* socket, OcppSoapAction& action);
    // A piece of a chunked body, decoded; the request is complete at its last chunk.
    int OnChunkedBody(lws* socket, OcppSoapAction& action, CorpsMorceaux& chunks, const char* data, size_t length);
    // The whole body of the head request is in: it is served.
    int OnBodyComplete(OcppSoapAction& action);
    // Answers the request on that socket with `status` (413, 400) instead of serving it; when its
    // body is on its way, what it still sends is read and dropped before the close.
    int Refuse(lws* socket, unsigned status, bool bodyComing);

    int m_ListenPort = 8080;
    int m_BoundPort = -1;
    std::deque<OcppSoapAction*> m_Incoming;
    // Server connections whose request was refused for its declared size, with the bytes of its
    // body read and dropped so far.
    std::map<const lws*, size_t> m_Discarding;
    // Server connections whose request body comes in chunks, with its decoding.
    std::map<const lws*, CorpsMorceaux> m_Chunked;
    std::deque<OcppSoapAction*> m_Outgoing;
    OcppSoapEncoder m_Encoder;
    OcppSoapDecoder m_Decoder;
};
