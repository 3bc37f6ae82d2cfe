#pragma once
// The namespaces of the SOAP envelope, shared by its reader and its writer.

#include "OcppManager.h"

namespace tidewire {

constexpr const char* kSoapEnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kSoapEncodingNs = "http://www.w3.org/2003/05/soap-encoding";
constexpr const char* kAddressingNs = "http://www.w3.org/2005/08/addressing";

// Which OCPP service a message belongs to: the central system's (the charge point's requests and
// their responses) or the charge point's (the central system's requests and their responses).
enum class OcppService { CENTRAL_SYSTEM, CHARGE_POINT };

// "urn://Ocpp/Cs/2015/10/" and "urn://Ocpp/Cp/2015/10/" for OCPP 1.6; .../2012/06/ for 1.5.
inline const char* OcppNamespace(e_OcppProtocol protocol, OcppService service)
{
    const bool cs = service == OcppService::CENTRAL_SYSTEM;
    if (protocol == OCPP15_SOAP)
        return cs ? "urn://Ocpp/Cs/2012/06/" : "urn://Ocpp/Cp/2012/06/";
    return cs ? "urn://Ocpp/Cs/2015/10/" : "urn://Ocpp/Cp/2015/10/";
}

// "BootNotification" + "Request" gives "bootNotificationRequest".
inline std::string ContainerName(const std::string& action, const char* suffix)
{
    std::string name = action;
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name + suffix;
}

}  // namespace tidewire
