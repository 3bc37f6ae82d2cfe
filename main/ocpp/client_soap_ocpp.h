#pragma once
// The SOAP client towards the central system: the generated OCPP 1.6 proxy with the
// WS-Addressing plugin, its time-outs (connect 30 s, send 30 s, receive 60 s), gzip-compressed
// requests when configured, and TLS 1.2 or later with the certificate chain and the host name
// checked against the station's CA file. One exchange at a time, from the pump thread; the
// supervision thread may cut a hung exchange with couper().

#include <functional>
#include <mutex>
#include <string>

#include "soapCentralSystemServiceSoapProxy.h"

// The header of one request: SOAP 1.2 with WS-Addressing. An empty From or To is left out.
struct EnteteSoap {
    std::string messageId;
    std::string from;
    std::string to;
    std::string action;
    std::string chargeBoxIdentity;
};

// True when the URL's scheme is https (whatever its case).
bool schema_https(const std::string& url);

class ClientSoapOCPP {
public:
    struct Resultat {
        int erreur = 0;      // the SOAP engine's error code, 0 when the answer was read
        bool parti = false;  // the request left completely before the failure, if any
    };
    using Etape = std::function<int(CentralSystemServiceSoapProxy& proxy)>;

    // With securite, the TLS client context is set now: a context that cannot be set prints the
    // engine's fault on the standard error stream and ends the program with status 1.
    ClientSoapOCPP(bool compression, bool securite);
    ~ClientSoapOCPP();
    ClientSoapOCPP(const ClientSoapOCPP&) = delete;
    ClientSoapOCPP& operator=(const ClientSoapOCPP&) = delete;

    // One exchange: sets the header, runs envoi (the request's send), then, once the request
    // has left, reception (the answer's read; it copies what it needs, since the engine's
    // memory is released when the exchange ends). strict: an answer that lacks a required
    // element is an error.
    Resultat echanger(const EnteteSoap& entete, const Etape& envoi, const Etape& reception,
                      bool strict);

    // Unblocks the exchange in progress, if any, by shutting its connection down; the pump
    // closes it when the exchange returns.
    void couper();

private:
    static SOAP_SOCKET ouvrir(struct soap* soap, const char* endpoint, const char* hote, int port);
    static int fermer(struct soap* soap);

    CentralSystemServiceSoapProxy proxy;
    const std::string fichierCA;
    SOAP_SOCKET (*ouvrirMoteur)(struct soap*, const char*, const char*, int) = nullptr;
    int (*fermerMoteur)(struct soap*) = nullptr;
    std::mutex mutexSocket;
    SOAP_SOCKET socketOuvert = SOAP_INVALID_SOCKET;
};
