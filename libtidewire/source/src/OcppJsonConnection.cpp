#include "OcppJsonConnection.h"

#include "OcppLog.h"
#include "PayloadMask.h"
#include "UrlParts.h"


OcppJsonAction::OcppJsonAction(const std::string& type, const std::string& chargeBoxId, const std::string& url)
    : OcppAction(type, chargeBoxId, url)
{
}

OcppJsonAction::~OcppJsonAction() = default;

void OcppJsonAction::UpdateTxJsonContent(int n)
{
    if (n > 0)
        m_TxJsonContent.erase(0, static_cast<size_t>(n));
}

std::vector<OcppJsonAction*> OcppJsonConnection::TakeOverdueNewOutActions()
{
    std::vector<OcppJsonAction*> overdue;
    for (auto it = m_OutActions.begin(); it != m_OutActions.end();) {
        if ((*it)->GetActionStatus() == JSON_ACTION_NEW && (*it)->GetActionTimeout().IsReached()) {
            overdue.push_back(*it);
            it = m_OutActions.erase(it);
        } else {
            ++it;
        }
    }
    return overdue;
}

namespace {

// An idle connection is pinged after 300 s without traffic and dropped when nothing comes back
// within the next 20 s.
const lws_retry_bo_t kIdlePolicy = {
    nullptr,  // retry_ms_table: reconnections follow the connection's own back-off
    0,        // retry_ms_table_count
    0,        // conceal_count
    300,      // secs_since_valid_ping
    320,      // secs_since_valid_hangup
    0,        // jitter_percent
};

// The identity as one path segment: bytes other than letters, digits and "-._~" are
// percent-encoded, so that an identity holding a blank or a "/" still names one charge point.
std::string pathSegment(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

OcppJsonConnection::OcppJsonConnection(lws_context* context)
    : m_Context(context)
{
}

OcppJsonConnection::~OcppJsonConnection() = default;

std::string OcppJsonConnection::ComputeName(const std::string& url, const std::string& chargeBoxId)
{
    if (!url.empty() && url.back() == '/')
        return url + chargeBoxId;
    return url + "/" + chargeBoxId;
}

int OcppJsonConnection::InitWsConnection(const std::string& url, const std::string& chargeBoxId,
                                         const std::string& subProtocol)
{
    m_Name = ComputeName(url, chargeBoxId);
    m_LogName = tidewire::MaskSecrets(m_Name);
    m_ChargeBoxId = chargeBoxId;
    m_Url = url;
    m_SubProtocol = subProtocol;

    tidewire::UrlParts parts;
    if (!tidewire::ParseUrl(url, parts)) {
        OCPP_LOG(LOG_ERR, "Problem with URL %s of connection %s", tidewire::MaskSecrets(url).c_str(),
                 m_LogName.c_str());
        return -1;
    }
    m_Scheme = parts.scheme;
    m_Address = parts.address;
    m_Port = parts.port;
    m_Host = m_Address + ":" + std::to_string(m_Port);
    m_Authorization.clear();
    if (parts.credentials) {
        // HTTP basic authentication (OCPP 1.6-J security profile 1).
        const std::string pair = parts.user + ":" + parts.password;
        std::string encoded(4 * (pair.size() / 3 + 2) + 1, '\0');  // room for padding and the end
        const int length = lws_b64_encode_string(pair.data(), static_cast<int>(pair.size()), encoded.data(),
                                                 static_cast<int>(encoded.size()));
        if (length >= 0)
            m_Authorization = "Basic " + encoded.substr(0, static_cast<size_t>(length));
    }

    m_Path = parts.path;
    if (m_Path.back() != '/')
        m_Path += '/';
    m_Path += pathSegment(chargeBoxId);

    if (m_Scheme != "ws" && m_Scheme != "wss") {
        OCPP_LOG(LOG_ERR, "Protocol provided in URL is not managed (%s) for connection %s", m_Scheme.c_str(),
                 m_LogName.c_str());
        return -1;
    }
    OCPP_LOG(LOG_INFO, "New connection required (protocol: %s, address: %s, port: %d, path: %s)", m_Scheme.c_str(),
             m_Address.c_str(), m_Port, m_Path.c_str());

    m_Info = lws_client_connect_info{};
    m_Info.context = m_Context;
    m_Info.address = m_Address.c_str();
    m_Info.port = m_Port;
    m_Info.path = m_Path.c_str();
    m_Info.host = m_Host.c_str();
    m_Info.protocol = m_SubProtocol.c_str();
    m_Info.local_protocol_name = m_SubProtocol.c_str();
    m_Info.userdata = this;
    m_Info.pwsi = &m_Websocket;
    m_Info.retry_and_idle_policy = &kIdlePolicy;
    // TLS only: the server's chain is checked against the trusted authorities and its name
    // against the address; a self-signed or misnamed server is refused.
    m_Info.ssl_connection = m_Scheme == "wss" ? LCCSCF_USE_SSL : 0;
    return 1;
}
