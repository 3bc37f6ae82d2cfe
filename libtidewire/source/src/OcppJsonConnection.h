#pragma once
// OCPP-J's pieces that the manager drives: the OCPP-J kind of action with its transmission status
// and frame text, the WebSocket connection kept per central-system URL and charge-point identity
// with its two queues and its reconnection back-off, and the record a received frame is split into.

#include "OcppAction.h"

#include <libwebsockets.h>

#include <deque>
#include <string>
#include <vector>

enum e_JsonActionStatus : int {
    JSON_ACTION_NEW = 0,           // created, not yet encoded
    JSON_ACTION_TO_SEND = 1,       // request frame encoded, transmission asked for
    JSON_ACTION_SENT = 2,          // request frame written, response awaited
    JSON_ACTION_RECEIVED = 3,      // response decoded (outgoing) or request decoded (incoming)
    JSON_ACTION_ENDED = 4,         // outcome reported or reply given: to be removed and deleted
    JSON_ACTION_TO_ANSWER = 5,     // reply frame encoded, transmission asked for
    JSON_ACTION_FAILED = 6,        // error callback to run (outgoing) or error reply to build (incoming)
};

// The check of a connection whose request went unanswered: a ping, and the pong awaited.
enum e_PingStatus : int {
    PING_NONE = 0,     // no check under way
    PING_TO_SEND = 1,  // a ping is asked for
    PING_SENT = 2,     // ping written, pong awaited
};

class OcppJsonAction : public OcppAction {
public:
    OcppJsonAction(const std::string& type, const std::string& chargeBoxId, const std::string& url);
    ~OcppJsonAction() override;

    void SetActionStatus(e_JsonActionStatus status) { m_ActionStatus = status; }
    e_JsonActionStatus GetActionStatus() const { return m_ActionStatus; }
    void SetTxJsonContent(const std::string& text) { m_TxJsonContent = text; }
    const std::string& GetTxJsonContent() const { return m_TxJsonContent; }
    // Drops the first n characters of the frame text (all of them when n exceeds its length).
    void UpdateTxJsonContent(int n);

private:
    e_JsonActionStatus m_ActionStatus = JSON_ACTION_NEW;
    std::string m_TxJsonContent;
};

enum e_ConnectionStatus : int {
    CONNECTION_NEW = 0,           // no socket; opened once the back-off deadline has passed
    CONNECTION_ESTABLISHING = 1,  // socket opening, handshake running
    CONNECTION_ESTABLISHED = 2,   // WebSocket open
    CONNECTION_TO_CLOSE = 3,      // to be closed at its next writable event
    CONNECTION_ERROR = 4,         // opening failed; waits for the socket to be released
};

// A received frame split into its parts (texts empty when the frame has no such part).
struct s_OcppJsonMessageParameters {
    int messageType = 0;           // 2 call, 3 call result, 4 call error
    std::string uniqueId;
    std::string action;            // type 2
    std::string errorCode;         // type 4
    std::string errorDescription;  // type 4
    std::string payload;           // the payload object's text (type 4: the error details), braces included
};

class OcppJsonConnection {
public:
    explicit OcppJsonConnection(lws_context* context);
    ~OcppJsonConnection();
    OcppJsonConnection(const OcppJsonConnection&) = delete;
    OcppJsonConnection& operator=(const OcppJsonConnection&) = delete;

    // The URL, a "/" unless it already ends with one, then the identity.
    static std::string ComputeName(const std::string& url, const std::string& chargeBoxId);
    // Splits the URL and fills the record handed to libwebsockets to open the socket: 1, or -1
    // with one LOG_ERR line when the URL cannot be used.
    int InitWsConnection(const std::string& url, const std::string& chargeBoxId, const std::string& subProtocol);

    void SetStatus(e_ConnectionStatus status) { m_Status = status; }
    e_ConnectionStatus GetStatus() const { return m_Status; }
    const std::string& GetName() const { return m_Name; }
    // The name as log lines show it: a password in the URL masked.
    const std::string& GetLogName() const { return m_LogName; }
    const std::string& GetChargeBoxId() const { return m_ChargeBoxId; }
    const std::string& GetUrl() const { return m_Url; }
    const std::string& GetScheme() const { return m_Scheme; }
    const std::string& GetAddress() const { return m_Address; }
    const std::string& GetHost() const { return m_Host; }
    int GetPort() const { return m_Port; }
    const std::string& GetPath() const { return m_Path; }
    // The value of the handshake's Authorization header ("Basic ..." from the URL's user and
    // password), or empty.
    const std::string& GetAuthorization() const { return m_Authorization; }
    Timeout& GetConnectionTimeout() { return m_ConnectionTimeout; }
    const lws_client_connect_info& GetInfo() const { return m_Info; }
    lws* GetWebsocket() const { return m_Websocket; }

    void StoreOutAction(OcppJsonAction* action) { m_OutActions.push_back(action); }
    OcppJsonAction* GetCurrentOutAction() const { return m_OutActions.empty() ? nullptr : m_OutActions.front(); }
    void RemoveCurrentOutAction() { m_OutActions.pop_front(); }
    // Takes out of the outgoing queue every request not yet encoded (NEW) whose deadline has
    // passed, in queue order.
    std::vector<OcppJsonAction*> TakeOverdueNewOutActions();
    void StoreInAction(OcppJsonAction* action) { m_InActions.push_back(action); }
    OcppJsonAction* GetCurrentInAction() const { return m_InActions.empty() ? nullptr : m_InActions.front(); }
    void RemoveCurrentInAction() { m_InActions.pop_front(); }

    // The message being received: its fragments joined until the final one.
    std::string& GetRxMessage() { return m_RxMessage; }
    // The status the closing frame carries once the connection is TO_CLOSE, and whether that
    // frame is asked for already (libwebsockets then awaits the peer's own closing frame).
    void SetCloseStatus(lws_close_status status) { m_CloseStatus = status; m_CloseAsked = false; }
    lws_close_status GetCloseStatus() const { return m_CloseStatus; }
    void SetCloseAsked() { m_CloseAsked = true; }
    bool GetCloseAsked() const { return m_CloseAsked; }

    // The check of the socket after an unanswered request, and the deadline of its pong.
    void SetPingStatus(e_PingStatus status) { m_PingStatus = status; }
    e_PingStatus GetPingStatus() const { return m_PingStatus; }
    Timeout& GetPingTimeout() { return m_PingTimeout; }

private:
    std::string m_Name;
    std::string m_LogName;
    e_ConnectionStatus m_Status = CONNECTION_NEW;
    lws_client_connect_info m_Info{};
    std::string m_Url;
    std::string m_SubProtocol;
    std::string m_ChargeBoxId;
    std::string m_Scheme;
    std::string m_Address;
    std::string m_Host;
    int m_Port = 0;
    std::string m_Path;
    std::string m_Authorization;
    std::deque<OcppJsonAction*> m_OutActions;
    std::deque<OcppJsonAction*> m_InActions;
    lws* m_Websocket = nullptr;
    lws_context* m_Context;
    Timeout m_ConnectionTimeout;
    std::string m_RxMessage;
    lws_close_status m_CloseStatus = LWS_CLOSE_STATUS_NOSTATUS;
    bool m_CloseAsked = false;
    e_PingStatus m_PingStatus = PING_NONE;
    Timeout m_PingTimeout;
};
