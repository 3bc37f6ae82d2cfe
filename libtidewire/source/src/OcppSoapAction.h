#pragma once
// The SOAP kind of action: one HTTP exchange carrying one envelope each way. A charger request is
// created by the host and posted by the library's HTTP client; a superviser request is created by
// the library's HTTP server when the central system posts one.

#include "OcppAction.h"

#include <libwebsockets.h>

#include <string>

enum e_SoapActionStatus : int {
    SOAP_ACTION_NEW = 0,        // request being sent or awaiting its response; request body arriving
    SOAP_ACTION_RECEIVED = 1,   // response decoded; request body complete, to be served
    SOAP_ACTION_FAILED = 2,     // the error type says why; a superviser request is answered with a fault
    SOAP_ACTION_TO_ANSWER = 3,  // response or fault text ready, waiting for the socket
};

enum e_SoapConnectionStatus : int {
    SOAP_CONNECTION_NEW = 0,         // not opened yet
    SOAP_CONNECTION_CONNECTING = 1,  // client connection asked for
    SOAP_CONNECTION_OPEN = 2,        // connected; or request received on the server
    SOAP_CONNECTION_DONE = 3,        // response handled; or answer written
    SOAP_CONNECTION_CLOSED = 4,      // socket gone: the action is finished
};

class OcppSoapAction : public OcppAction {
public:
    // A charger request.
    OcppSoapAction(const std::string& type, const std::string& chargeBoxId, const std::string& url);
    // A superviser request arriving on `connection`.
    explicit OcppSoapAction(lws* connection);
    ~OcppSoapAction() override;

    void SetActionStatus(e_SoapActionStatus status) { m_ActionStatus = status; }
    e_SoapActionStatus GetActionStatus() const { return m_ActionStatus; }
    void SetConnectionStatus(e_SoapConnectionStatus status) { m_ConnectionStatus = status; }
    e_SoapConnectionStatus GetConnectionStatus() const { return m_ConnectionStatus; }
    lws* GetWebsocket() const { return m_Websocket; }
    void ForgetWebsocket() { m_Websocket = nullptr; }
    lws_client_connect_info& GetConnectionInfo() { return m_Info; }

    void CompleteRxSoapContent(const char* chunk, size_t length) { m_RxSoapContent.append(chunk, length); }
    const std::string& GetRxSoapContent() const { return m_RxSoapContent; }
    void SetTxSoapContent(const std::string& text) { m_TxSoapContent = text; }
    const std::string& GetTxSoapContent() const { return m_TxSoapContent; }
    // Drops the first `written` bytes of the transmit text, after a partial write.
    void UpdateTxSoapContent(int written);

    // The address written in From/Address: http://<local address>:<listening port>.
    void SetFromAddress(const std::string& address) { m_FromAddress = address; }
    const std::string& GetFromAddress() const { return m_FromAddress; }

    const std::string& GetScheme() const { return m_Scheme; }
    const std::string& GetAddress() const { return m_Address; }
    int GetPort() const { return m_Port; }
    const std::string& GetPath() const { return m_Path; }

    // Splits the URL and fills the client connection parameters for `context`: 1 when ready;
    // -1 (logged) when the URL is no http:// or https:// URL.
    int InitHttpConnection(lws_context* context);

    // The deadline of the exchange on the network.
    Timeout& GetNetworkTimeout() { return m_NetworkTimeout; }

    // A superviser request whose client sent more (a pipelined request) before it was answered:
    // its connection closes once the answer is written.
    void SetCloseAfterAnswer() { m_CloseAfterAnswer = true; }
    bool GetCloseAfterAnswer() const { return m_CloseAfterAnswer; }

private:
    e_SoapActionStatus m_ActionStatus = SOAP_ACTION_NEW;
    e_SoapConnectionStatus m_ConnectionStatus = SOAP_CONNECTION_NEW;
    lws* m_Websocket = nullptr;
    lws_client_connect_info m_Info{};
    std::string m_RxSoapContent;
    std::string m_TxSoapContent;
    std::string m_FromAddress;
    std::string m_Scheme;
    std::string m_Address;
    int m_Port = -1;
    std::string m_Path;
    std::string m_Host;
    Timeout m_NetworkTimeout;
    bool m_CloseAfterAnswer = false;
};
