#pragma once
// The payment kinds of a connector and the contactless bank-card dialogue with the payment
// terminal. A bank-card payment (PaiementNFC) owns four dialogue steps: the deposit that starts
// a terminal transaction (NFCPhase1), the reading of a card presented again (NFCReader), the
// debit or the cancellation of the transaction (NFCPhase2) and the reading of its receipts
// (NFCTicketReader). Each step sends one request to the payment-terminal gateway as a queued
// signal and takes the gateway's answer or error back through its slots; the callers (the screen
// state machine, the lane update and the main loop's payment step) only start requests and poll
// the steps' state.
//
// Every payment has a number given at composition; requests and answers carry it, and every step
// of every connector receives every answer of its kind: a step takes only those of its payment.
// An answer is taken only for a request the step made since its last reset, so an answer of a
// payment already closed cannot mark the next payment's steps.
//
// Threads: the steps live on the context thread and their slots run there (the gateway's answers
// are queued), so their fields need no lock. The step time-outs and the retry delays run on the
// station clock.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// The error of a step; 0 none.
enum class NFCErr : int {
    AUCUNE = 0,
    TIMEOUT_IHM = 1,
    OBJECT_NOT_READY = 2,
    BUSY = 3,
    TERMINAL__UNDEFINED = 4,
    TERMINAL__COM = 5,
    TERMINAL__SESSION_NOT_EXIST = 6,
    TERMINAL__PRICE_VALUE = 7,
    TERMINAL__TIMEOUT = 8,
    TERMINAL__PAYMENT_REFUSED = 9,
    TERMINAL__CONFIG = 10,
    TERMINAL__NO_SESSION_AVAILABLE = 11,
    SYNTAX__UNDEFINED = 12,
    SYNTAX__REQUEST_JSON = 13,
    SYNTAX__REQUEST_CMD_ID = 14,
    SYNTAX__REQUEST_ARG = 15,
    SYNTAX__RESPONSE_JSON = 16,
    SYNTAX__RESPONSE_CMD_ID = 17,
    SYNTAX__RESPONSE_STATUS = 18,
    SYNTAX__RESPONSE_ARG = 19,
    IPC__UNDEFINED = 20,
    IPC__INIT = 21,
    IPC__CONNECTION = 22,
    IPC__TX = 23,
    IPC__RX = 24,
    UNDEFINED = 25,
};
Q_DECLARE_METATYPE(NFCErr)

// The printed name of an error ("non définie ou inconnue" for a value outside the table).
std::string nomErreurNFC(NFCErr erreur);

// Base of the payment kinds.
class Paiement {
public:
    virtual ~Paiement() = default;
    virtual void nouveau() { termine = false; }
    virtual void terminer() { termine = true; }
    virtual void actualiser() {}
    bool estTermine() const { return termine; }

protected:
    explicit Paiement(std::string nom_) : nom(std::move(nom_)) {}
    const std::string nom;

private:
    bool termine = true;
};

// Badge payment: nothing starts one, so it always reports finished.
class PaiementRFID : public Paiement {
public:
    PaiementRFID() : Paiement("P.RFID") {}
};

class PaiementNFC;

// Base of the four dialogue steps.
class NFCDial : public QObject {
    Q_OBJECT
public:
    // limite: seconds without answer before the step's own time-out (TIMEOUT_IHM).
    NFCDial(PaiementNFC& proprietaire, int limite);

    bool estReponseRecue() const { return reponseRecue; }
    // When the answer came, on the station's wall clock.
    std::time_t get_heureReponse() const { return heureReponse; }
    NFCErr get_erreur() const { return erreur; }
    bool aErreur() const { return erreur != NFCErr::AUCUNE; }
    bool estEchouee() const { return aErreur(); }
    bool estSessionInexistante() const { return erreur == NFCErr::TERMINAL__SESSION_NOT_EXIST; }
    bool estErreurDelai() const;
    bool estAutreErreur() const;
    std::string nomErreur() const { return nomErreurNFC(erreur); }

    // The callers' retry delay: 10 s from demarrerDelai, on the station's wall clock; a clock set
    // back neither blocks nor shortens it. True at once before the first demarrerDelai.
    void demarrerDelai();
    bool delaiEcoule();

    // The step's own time-out, checked each main-loop pass: a request unanswered for its limit
    // fails with TIMEOUT_IHM.
    void verifierDelai();
    // Failed by the step's own time-out alone: the gateway, which answers every request once,
    // has not answered yet, so the terminal's answer may still come.
    bool attendEncoreReponse() const { return demandeEnCours && erreur == NFCErr::TIMEOUT_IHM; }

public slots:
    void slot_maj_error(u_int8_t id, NFCErr err);

protected:
    // Starts a request: counting on, the answer awaited.
    void demarrerComptage();
    void arreterComptage() { comptageActif = false; }
    // Back to idle: no answer, no error, no request awaited.
    void raz();
    // An answer of this payment to a request of this step; false when it is to be ignored.
    bool accepterReponse(uint8_t id);
    void marquerReponse();
    void set_erreur(NFCErr err);
    void log(const std::string& texte) const;
    PaiementNFC& proprietaire;

private:
    const int limite;
    bool comptageActif = false;
    bool demandeEnCours = false;
    std::chrono::steady_clock::time_point debutComptage{};
    bool reponseRecue = false;
    std::time_t heureReponse = 0;
    NFCErr erreur = NFCErr::AUCUNE;
    bool delaiDemarre = false;
    std::time_t debutDelai = 0;
    std::time_t ecartHorloge = 0;
};

class NFCPhase1 : public NFCDial {
    Q_OBJECT
public:
    explicit NFCPhase1(PaiementNFC& p) : NFCDial(p, 120) {}
    // Asks the terminal to start a transaction with the deposit.
    void relancer();
    // Back to idle, its texts emptied.
    void reinitialiser();
    std::string get_carte() const { return carte; }
    std::string get_transaction() const { return transaction; }
signals:
    void event__demande_relance_phase(u_int8_t id);
public slots:
    void slot_maj_transaction_started(u_int8_t id, std::string carte, std::string transaction);

private:
    std::string carte;
    std::string transaction;
};

class NFCReader : public NFCDial {
    Q_OBJECT
public:
    explicit NFCReader(PaiementNFC& p) : NFCDial(p, 120) {}
    void acquerir();
    void reinitialiser();
    std::string get_uid() const { return uid; }
signals:
    void event__demande_acquisition(u_int8_t id);
public slots:
    void slot_maj_uid_acquis(u_int8_t id, std::string uid);

private:
    std::string uid;
};

class NFCPhase2 : public NFCDial {
    Q_OBJECT
public:
    explicit NFCPhase2(PaiementNFC& p) : NFCDial(p, 120) {}
    // Debits the rounded amount under step 1's transaction.
    void demanderPaiement();
    // Cancels step 1's transaction.
    void demanderAnnulation();
    // The amount of the charge; the rounded amount is the next whole cent, computed in cents so
    // that 2.2 stays 2.20 (no binary error raises it).
    void set_montant(double montant);
    double get_montant() const { return montant; }
    double get_montantArrondi() const { return static_cast<double>(centimes) / 100.0; }
    long long get_montantCentimes() const { return centimes; }
    bool get_demandeEnvoyee() const { return demandeEnvoyee; }
    void razDemandeEnvoyee() { demandeEnvoyee = false; }
    // Back to idle, its amounts to 0.
    void reinitialiser();
signals:
    void event__demande_paiement(u_int8_t id, std::string transaction, double montant);
    void event__demande_annulation(u_int8_t id, std::string transaction);
public slots:
    void slot_maj_transaction_annulee(u_int8_t id);
    void slot_maj_transaction_terminee(u_int8_t id);

private:
    double montant = 0.0;
    long long centimes = 0;
    bool demandeEnvoyee = false;
};

class NFCTicketReader : public NFCDial {
    Q_OBJECT
public:
    explicit NFCTicketReader(PaiementNFC& p) : NFCDial(p, 120) {}
    void demanderTickets();
    std::string get_ticketClient() const { return ticketClient; }
    std::string get_ticketCommercant() const { return ticketCommercant; }
    void set_ticketsEnvoyes(bool v);
    bool get_ticketsEnvoyes() const { return ticketsEnvoyes; }
    bool get_acquisitionDemandee() const { return acquisitionDemandee; }
    void razAcquisitionDemandee() { acquisitionDemandee = false; }
signals:
    void event__demande_contenu_tickets(u_int8_t id, std::string reference);
public slots:
    void slot_maj_contenu_tickets_acquis(u_int8_t id, std::string client, std::string commercant);

private:
    std::string ticketClient;
    std::string ticketCommercant;
    bool ticketsEnvoyes = true;
    bool acquisitionDemandee = false;
};

class PaiementNFC : public QObject, public Paiement {
    Q_OBJECT
public:
    PaiementNFC();

    // Starts the deposit: a new terminal transaction.
    void nouveau() override;
    // Finishes the payment: the transaction's reference is kept, the steps are reset.
    void terminer() override;
    // Checks the steps' time-outs.
    void actualiser() override;

    uint8_t get_id() const { return id; }
    void set_id(uint8_t n) { id = n; }
    bool estPourMoi(uint8_t n) const { return n == id; }
    std::string get_reference() const { return reference; }
    NFCPhase1& get_phase1() { return phase1; }
    NFCReader& get_lecteur() { return lecteur; }
    NFCPhase2& get_phase2() { return phase2; }
    NFCTicketReader& get_lecteurTickets() { return lecteurTickets; }
    // The log line of the payment: its number, then the text.
    void log(const std::string& texte) const;

private:
    uint8_t id = 0;
    NFCPhase1 phase1{*this};
    NFCReader lecteur{*this};
    NFCPhase2 phase2{*this};
    NFCTicketReader lecteurTickets{*this};
    std::string reference;
};
