#pragma once
// The single way of the bank-card dialogue steps of every connector to the contactless payment
// terminal. A worker on a thread of its own: the steps' requests come as queued signals, each
// answered by exactly one signal, the plain answer or its failure, carrying the payment's number.
//
// Without a terminal every request fails at once with UNDEFINED. A terminal is linked by its
// address in the environment (STATION_PAYMENT_TERMINAL, "address:port"): each request is then one
// framed JSON exchange with it, on a connection of its own:
//   request  {"cmd": "payBail" | "readCardUID" | "processPayment" | "cancelPayment" |
//             "readClientTicket", "payment": n, "amount_cents": c (payBail, processPayment),
//             "reference": text (processPayment, cancelPayment, readClientTicket)}
//   answer   {"cmd": the same, "status": 0, and "card" and "transaction" (payBail), "uid"
//             (readCardUID), "client" and "merchant" (readClientTicket)}, or a terminal error
//             {"cmd": ..., "status": 4 to 11}.
// A link that cannot be made gives IPC__CONNECTION, a request that cannot be sent IPC__TX, no
// whole answer within the wait IPC__RX; an answer that is not such an object SYNTAX__RESPONSE_JSON,
// another command SYNTAX__RESPONSE_CMD_ID, a status outside those SYNTAX__RESPONSE_STATUS, a
// missing text SYNTAX__RESPONSE_ARG. Amounts travel in whole cents.
//
// Threads: the slots run on the gateway's thread, one at a time; a terminal that takes its time
// holds the following requests back. arreter() (tests) gives up a wait in progress.

#include "Bancaire/paiement_nfc.h"

#include <json/value.h>

#include <QObject>

#include <atomic>
#include <mutex>
#include <string>

class NFCIOGateway : public QObject {
    Q_OBJECT
public:
    // The environment variable that names the terminal.
    static constexpr const char* VARIABLE_TERMINAL = "STATION_PAYMENT_TERMINAL";
    // Longest wait for the terminal's answer, in seconds: longer than a dialogue step's own
    // time-out, so that a late answer still reaches the step.
    static constexpr int ATTENTE_REPONSE = 150;

    NFCIOGateway();

    std::string get_nom() const { return nom; }
    double get_caution() const;
    // Logs "Caution: affectée à <amount>€" when the deposit changes.
    void set_caution(double montant);
    void set_versionTerminal(const std::string& version);
    bool estDemarre() const { return demarre; }
    // Gives up a wait for the terminal and ends the worker (its thread then quits).
    void arreter();

signals:
    void finished();
    void event__ans__transactionStarted(u_int8_t id, std::string carte, std::string transaction);
    void event__ans__cardUIDAcquired(u_int8_t id, std::string uid);
    void event__ans__transactionCanceled(u_int8_t id);
    void event__ans__transactionFinished(u_int8_t id);
    void event__ans__ticketContent(u_int8_t id, std::string client, std::string commercant);
    void event__ans__transactionStarted__failure(u_int8_t id, NFCErr erreur);
    void event__ans__cardUIDAcquired__failure(u_int8_t id, NFCErr erreur);
    void event__ans__transactionFinished__failure(u_int8_t id, NFCErr erreur);
    void event__ans__ticketContent__failure(u_int8_t id, NFCErr erreur);

public slots:
    void slot__req__payBail(u_int8_t id);
    void slot__req__readCardUID(u_int8_t id);
    void slot__req__processPayment(u_int8_t id, std::string transaction, double montant);
    void slot__req__cancelPayment(u_int8_t id, std::string transaction);
    void slot__req__readClientTicket(u_int8_t id, std::string reference);
    void process();

protected:
    void customEvent(QEvent* evenement) override;

private:
    // One exchange: the request of that command for that payment, the answer's fields named; the
    // error, AUCUNE when answered with success.
    NFCErr echanger(const char* commande, u_int8_t id, Json::Value requete,
                    std::initializer_list<const char*> champs, Json::Value& reponse);
    void log(int niveau, const std::string& texte) const;

    const std::string nom = "NFC.IO";
    std::atomic<bool> demarre{false};
    std::atomic<bool> arret{false};
    std::mutex verrou;
    mutable std::mutex verrouReglages;
    std::string versionTerminal;
    double caution = 20.0;
    // The terminal's address and port; empty without terminal.
    std::string adresse;
    int port = 0;
};
