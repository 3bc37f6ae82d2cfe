#pragma once
// The two records a charging lane embeds for its running charge: the charge record (who
// charges, since when, how much energy) with its billing chronometer, and the transaction
// record (the OCPP transaction of that charge and the commands the charge sequences raise for
// the lane update).
//
// The sequence thread, the meter-values thread and the context thread all touch them: numbers
// and flags are atomics, texts sit behind a mutex and are returned as copies.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class VoieDeCharge;

// A whole number of Wh from an energy: the ceiling, kept within the 32-bit signed range (a
// value that is not a number counts as 0).
int32_t energieEnWhEntiers(double wh);
// An energy in Wh as text in fixed notation, never an exponent: at most three decimals, without
// trailing zeros ("1234.5", "1234567", "0"); what is not a finite number is written "0".
std::string texteEnergieWh(double wh);

// Billing time of a charge, on the station's monotonic clock. It runs from its start and stops
// with the charge: an ended charge keeps its duration until the next charge of the lane sets it
// back to 0. It reads 0 until a first start.
class Chronometre {
public:
    explicit Chronometre(VoieDeCharge* voie);

    // Runs from now.
    void redemarrer();
    // Stopped now, keeping the time it ran; nothing when it is not running.
    void arreter();
    // Stopped at 0.
    void remettreAZero();
    bool estArrete() const;
    // Milliseconds since the last start, up to the stop once stopped.
    int64_t elapsed() const;
    VoieDeCharge* get_voie() const { return voie; }

private:
    VoieDeCharge* const voie;
    // The sequence threads start and stop it, the screens and the lane read it.
    mutable std::mutex mutex;
    int64_t debutMs;
    int64_t finMs;
    bool arrete = true;
};

class InfosTransaction {
public:
    explicit InfosTransaction(VoieDeCharge* voie);

    void set_cmdStart(bool b);
    void set_cmdStop(bool b);
    void set_meterStart(int32_t n);
    void set_meterStop(int32_t n);
    void set_started(bool b);
    void set_stopped(bool b);

    bool get_cmdStart() const { return cmdStart; }
    bool get_cmdStop() const { return cmdStop; }
    int32_t get_meterStart() const { return meterStart; }
    int32_t get_meterStop() const { return meterStop; }
    bool get_started() const { return started; }
    bool get_stopped() const { return stopped; }

    // Started cleared, then the start command raised.
    void demanderDemarrage();
    // Stopped cleared, meterStop stored, then the stop command raised; the charge's billing time
    // stops, if its sequence has not stopped it already. A charge closed by its
    // sequence gives the stop's time (epoch s) and reason too, those its saved record carries,
    // so that its StopTransaction and the one a restoration would make from the record are the
    // same; 0 and -1 leave them to the moment the StopTransaction is made.
    void demanderArret(int32_t meterStop, long heure = 0, int raison = -1);
    long get_heureArret() const { return heureArret; }
    int get_raisonArret() const { return raisonArret; }
    // Both commands, both meter values, started and stopped back to 0, in this order.
    void raz();

    void set_tag(const std::string& texte);
    bool get_tagAffecte() const { return tagAffecte; }
    std::string get_tag() const;

    int32_t get_transactionId() const { return transactionId; }
    // A transaction id from the central system reaches the lane's charge file at once, while
    // the answered StartTransaction is still saved: a cut right after the answer restores the
    // charge with its id.
    void set_transactionId(int32_t n);
    // The answer to the StartTransaction whose uuid is given sets its transaction id, only while
    // that StartTransaction is still the lane's: checked and set in one step, so an answer that
    // comes while the lane ends the transaction never leaves a stale id for the next charge.
    // False when the StartTransaction is no longer the lane's.
    bool poserTransactionIdDuStart(const std::string& uuid, int32_t n);
    // Ends the transaction in one step: its id becomes the last transaction id (returned), the id
    // and the StartTransaction's uuid are cleared.
    int32_t terminerTransaction();
    int32_t get_dernierTransactionId() const { return dernierTransactionId; }
    void set_idMessageStart(const std::string& texte);
    std::string get_idMessageStart() const;

private:
    void tracer(const std::string& libelle, int32_t valeur) const;

    VoieDeCharge* const voie;
    mutable std::mutex mutex;
    std::string tag;
    std::atomic<bool> tagAffecte{false};
    std::atomic<bool> cmdStart{false};
    std::atomic<bool> cmdStop{false};
    std::atomic<int32_t> meterStart{0};
    std::atomic<int32_t> meterStop{0};
    std::atomic<long> heureArret{0};
    std::atomic<int> raisonArret{-1};
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> transactionId{0};
    std::atomic<int32_t> dernierTransactionId{0};
    std::string idMessageStart;
};

class InfosCharge {
public:
    explicit InfosCharge(VoieDeCharge* voie);

    void set_idTag(const std::string& texte);
    std::string get_idTag() const;
    bool estIdentifiant(const std::string& id) const;
    // "NR" stands for no parent id: it leaves the parent id empty.
    void set_parentId(const std::string& texte);
    std::string get_parentId() const;
    // False for an empty id, even when the parent id is empty too.
    bool estParentId(const std::string& id) const;

    // Until the transaction has started, meterStart follows the energy (whole Wh, rounded up).
    void set_energie(float wh);
    void razEnergie();
    // A new charge on the lane: no energy and no billing time yet.
    void debuterCharge();
    float get_energie() const { return energie; }
    // kWh with two decimals, fixed notation.
    std::string get_energieTexte() const;

    Chronometre* get_chronometre() { return &chronometre; }
    const Chronometre* get_chronometre() const { return &chronometre; }
    VoieDeCharge* get_voie() const { return voie; }
    std::string get_cheminSauvegarde() const;

private:
    VoieDeCharge* const voie;
    Chronometre chronometre;
    mutable std::mutex mutex;
    std::string idTag;
    std::string parentId;
    std::atomic<float> energie{0.0f};
};
