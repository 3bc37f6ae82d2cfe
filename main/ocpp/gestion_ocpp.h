#pragma once
// The OCPP charge-point manager: the station's entry point for every request to the central
// system and the owner of the messaging service's state.
//
// For now it keeps the requests it is given in an in-memory queue, in order, and logs them; the
// SOAP link, its pump and supervision threads and the persistence of the queue come with the
// OCPP client. With no pump running, the pump counts as suspended whenever the service is not
// started. Any thread may queue a request: the queue and the service state are guarded.

#include <mutex>
#include <string>
#include <vector>

class ChargePointInfos;
class ChargeSauvegardee;
class GestionContexte;

class GestionOCPP {
public:
    // One queued request.
    struct Requete {
        std::string action;         // "StopTransaction", ...
        std::string identite;       // chargePointIdentity
        unsigned transactionId = 0;
        int meterStop = 0;          // Wh
        long timestamp = 0;         // seconds since the epoch
    };

    // Publishes itself in the global OCPP-manager pointer; the destructor withdraws it.
    GestionOCPP(GestionContexte* contexte, ChargePointInfos* infosBorne);
    ~GestionOCPP();
    GestionOCPP(const GestionOCPP&) = delete;
    GestionOCPP& operator=(const GestionOCPP&) = delete;

    // Stops the messaging service (state 0).
    void arreterService();
    // Logs the new state of the messaging service when it changes, then stores it.
    void tracer_etat_service(int etat);
    // 1 while the messaging service runs.
    int get_etat_service() const;
    bool get_pompeSuspendue() const;

    // The StopTransaction of a charge saved before the restart: the charge point of its lane,
    // its transaction id, meter stop and time.
    void envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge);

    // A copy of the queue, oldest first.
    std::vector<Requete> get_file() const;

private:
    void log(int niveau, const std::string& texte) const;
    std::string identitePDC(unsigned voie) const;

    const std::string tag = "OCPP";
    GestionContexte* const contexte;
    ChargePointInfos* const infosBorne;
    mutable std::mutex mutex;
    int etatService = 0;
    std::vector<Requete> file;
};
