#include "OcppSoapAction.h"

#include "OcppLog.h"
#include "PayloadMask.h"
#include "UrlParts.h"

OcppSoapAction::OcppSoapAction(const std::string& type, const std::string& chargeBoxId, const std::string& url)
    : OcppAction(type, chargeBoxId, url)
{
}

OcppSoapAction::OcppSoapAction(lws* connection)
    : m_Websocket(connection)
{
}

OcppSoapAction::~OcppSoapAction() = default;

void OcppSoapAction::UpdateTxSoapContent(int written)
{
    if (written > 0)
        m_TxSoapContent.erase(0, static_cast<size_t>(written));
}

int OcppSoapAction::InitHttpConnection(lws_context* context)
{
    tidewire::UrlParts parts;
    if (!tidewire::ParseUrl(GetUrl(), parts)) {
        OCPP_LOG(LOG_ERR, "Problem with URL %s for current HTTP request", tidewire::MaskSecrets(GetUrl()).c_str());
        return -1;
    }
    m_Scheme = parts.scheme;
    m_Address = parts.address;
    m_Port = parts.port;
    m_Path = parts.path;
    if (m_Scheme != "http" && m_Scheme != "https") {
        OCPP_LOG(LOG_ERR, "Protocol provided in URL is not managed (%s) for current HTTP request", m_Scheme.c_str());
        return -1;
    }
    m_Host = m_Address;
    // A port other than the scheme's own is part of the Host header.
    if (m_Port != (m_Scheme == "https" ? 443 : 80))
        m_Host += ":" + std::to_string(m_Port);

    m_Info = lws_client_connect_info{};
    m_Info.context = context;
    m_Info.address = m_Address.c_str();
    m_Info.port = m_Port;
    // https: the server's chain is checked against the station's trusted authorities and its name
    // against the address; a self-signed or misnamed server is refused.
    m_Info.ssl_connection = m_Scheme == "https" ? LCCSCF_USE_SSL : 0;
    m_Info.path = m_Path.c_str();
    m_Info.host = m_Host.c_str();
    m_Info.origin = m_Host.c_str();
    m_Info.protocol = nullptr;
    m_Info.local_protocol_name = "http-only";
    m_Info.method = "POST";
    m_Info.userdata = this;
    m_Info.pwsi = &m_Websocket;
    return 1;
}
