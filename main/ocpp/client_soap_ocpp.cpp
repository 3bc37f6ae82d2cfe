/*
 * Wraps the generated proxy. The constructor sets time-outs, compression and TLS, then swaps the
 * engine's fopen and fclose hooks for ouvrir and fermer, which record the open socket under a
 * mutex. echanger runs one request and its answer on the pump thread, and couper, from another
 * thread, shuts that recorded socket down to unblock it.
 */
#include "ocpp/client_soap_ocpp.h"

#include "plugin/wsaapi.h"
#include "system/station_path.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

bool schema_https(const std::string& url)
{
    static const std::string schema = "https://";
    return url.size() >= schema.size() &&
           std::equal(schema.begin(), schema.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

ClientSoapOCPP::ClientSoapOCPP(bool compression, bool securite)
    : fichierCA(plateforme::stationPath("/home/root/cacert.pem"))
{
    struct soap* soap = proxy.soap;
    soap_register_plugin(soap, soap_wsa);
    soap->connect_timeout = 30;
    soap->send_timeout = 30;
    soap->recv_timeout = 60;
    if (compression)
        soap_set_omode(soap, SOAP_ENC_ZLIB);
    if (securite) {
        soap_ssl_init();
        // Server authentication with the chain and the host name checked, TLS 1.2 or later, the
        // station's CA file only; no client key.
        if (soap_ssl_client_context(soap,
                                    SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION |
                                        SOAP_SSL_NO_DEFAULT_CA_PATH | SOAP_TLSv1_2 | SOAP_TLSv1_3,
                                    nullptr, nullptr, fichierCA.c_str(), nullptr, nullptr) != SOAP_OK) {
            soap_print_fault(soap, stderr);
            std::exit(1);
        }
    }
    // The connection is published while it is open, for couper().
    soap->user = this;
    // The engine's own hooks are kept so ouvrir and fermer can delegate to them.
    ouvrirMoteur = soap->fopen;
    fermerMoteur = soap->fclose;
    soap->fopen = &ClientSoapOCPP::ouvrir;
    soap->fclose = &ClientSoapOCPP::fermer;
}

ClientSoapOCPP::~ClientSoapOCPP()
{
    proxy.destroy();
}

SOAP_SOCKET ClientSoapOCPP::ouvrir(struct soap* soap, const char* endpoint, const char* hote,
                                   int port)
{
    auto* client = static_cast<ClientSoapOCPP*>(soap->user);
    // The engine connects first, outside the lock; only the recorded socket is guarded, so couper
    // never waits on a connect.
    const SOAP_SOCKET socket = client->ouvrirMoteur(soap, endpoint, hote, port);
    std::lock_guard<std::mutex> verrou(client->mutexSocket);
    client->socketOuvert = socket;
    return socket;
}

int ClientSoapOCPP::fermer(struct soap* soap)
{
    auto* client = static_cast<ClientSoapOCPP*>(soap->user);
    {
        std::lock_guard<std::mutex> verrou(client->mutexSocket);
        // Cleared before the engine closes the descriptor, so couper cannot shut down a number the
        // system may already have reused.
        client->socketOuvert = SOAP_INVALID_SOCKET;
    }
    return client->fermerMoteur(soap);
}

void ClientSoapOCPP::couper()
{
    std::lock_guard<std::mutex> verrou(mutexSocket);
    if (soap_valid_socket(socketOuvert))
        ::shutdown(socketOuvert, SHUT_RDWR);
}

ClientSoapOCPP::Resultat ClientSoapOCPP::echanger(const EnteteSoap& entete, const Etape& envoi,
                                                  const Etape& reception, bool strict)
{
    struct soap* soap = proxy.soap;
    // The mode is set on every exchange, since the proxy's engine is reused across exchanges.
    if (strict)
        soap_set_imode(soap, SOAP_XML_STRICT);
    else
        soap_clr_imode(soap, SOAP_XML_STRICT);
    auto texte = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    Resultat resultat;
    resultat.erreur = soap_wsa_request(soap, texte(entete.messageId), texte(entete.to),
                                       texte(entete.action));
    if (resultat.erreur == SOAP_OK && !entete.from.empty())
        resultat.erreur = soap_wsa_add_From(soap, entete.from.c_str());
    if (resultat.erreur == SOAP_OK) {
        soap->header->ns1__chargeBoxIdentity = nullptr;
        soap->header->ns2__chargeBoxIdentity =
            entete.chargeBoxIdentity.empty() ? nullptr
                                             : soap_strdup(soap, entete.chargeBoxIdentity.c_str());
        resultat.erreur = envoi(proxy);
        if (resultat.erreur == SOAP_OK) {
            resultat.parti = true;
            resultat.erreur = reception(proxy);
        }
    }
    // Closing, releasing the engine's memory and dropping the header on every path leaves the next
    // exchange starting clean; whatever reception needs must already be copied out.
    soap_closesock(soap);
    proxy.destroy();
    soap->header = nullptr;
    return resultat;
}
