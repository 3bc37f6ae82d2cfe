#pragma once
// The tool's CAN bus: a worker thread of its own that opens the bus, reads, decodes and sends
// its frames, watches it for silence, and sends the generic bus frame once a second with a
// life counter. And the base of the CAN boards, with the liveness watch of their life byte.

#include "gestionnaire_can.h"
#include "objets.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>

class QThread;

class MessagerieCAN : public BusCom {
    Q_OBJECT
public:
    // The generic bus frame: base 0x1A00000, byte 0 the emergency-stop state times 2 (plus 1
    // for a reset of every board), byte 7 the life counter.
    static constexpr uint32_t BASE_TRAME_GENERIQUE = 0x1A00000;
    // Reception silence after which the interface is restarted, when asked to.
    static constexpr std::time_t SILENCE_MAX_S = 5;

    MessagerieCAN(const std::string& uuid, const std::string& interface, const std::string& debit,
                  Environnement* proprietaire, const std::string& description);
    ~MessagerieCAN() override;

    // Start hook: moves the messaging to a thread of its own, starts it and waits until the bus
    // is open (at least one second). Gives up after the start limit, leaving the flag false.
    static void demarrer(bool& resultat, Environnement* environnement, BusCom* bus);
    // Longest wait for the bus to open at start (fixed for the program; tests shorten it).
    static void set_attente_max_demarrage(std::chrono::milliseconds attente);

    // Waits for the worker thread to end; the messaging deletes itself with it.
    void terminer() override;
    void positionner_aru(uint8_t etat) override;
    void gerer_raz_interface(bool raz);

    int ouvrir_bus();
    void boucle();
    bool bus_ouvert() const { return bus_ouvert_.load(); }
    const std::string& interface() const { return interface_; }
    const std::string& debit() const { return debit_; }
    unsigned compteur_vie() const { return compteur_vie_.load(); }

    // What the boards hand to the bus; refused (logged) while the bus is not started.
    void ajouter_filtre(std::unique_ptr<TrameCAN_Recue> descripteur);
    void ajouter_trame_a_emettre(std::unique_ptr<TrameCAN_AEmettre> trame);

signals:
    void finished();
    void event_lifebit();
    void event_reset();

public slots:
    void process();
    void slot_envoi_trame_generique();
    void slot_envoi_trame_reset_all();

private:
    void envoyer_trame_generique(uint8_t octet0);

    std::string interface_;
    std::string debit_;
    std::atomic<GestionnaireCAN*> gestionnaire_{nullptr};
    QThread* thread_ = nullptr;
    std::atomic<bool> bus_ouvert_{false};
    std::atomic<unsigned> compteur_vie_{0};
    std::atomic<uint8_t> etat_aru_{0};
    std::atomic<bool> raz_sur_silence_{false};
};

class Carte_CAN : public Carte {
    Q_OBJECT
public:
    Carte_CAN(Environnement* proprietaire, const std::string& uuid, MessagerieCAN* bus,
              uint8_t adresse);

    void commander_aru(bool commande) override { appliquer_commande_aru(commande); }
    void envoyer_commande() override { emettre_commande(); }
    void verifier_communication() override;
    void installer() override
    {
        connecter_infos();
        declarer_receptions();
    }

    // Adds n unchanged checks (wrapping to 0 near the counter's end).
    void ajouter_verifications(uint16_t n);

    MessagerieCAN* bus() const { return bus_; }
    uint8_t adresse() const { return adresse_; }
    // Written by the decoders on the bus thread, read by the liveness check on the main thread.
    uint8_t octet_vie() const { return octet_vie_.load(); }
    void set_octet_vie(uint8_t vie) { octet_vie_.store(vie); }

protected:
    virtual void sur_perte_communication() {}
    virtual void sur_retour_communication() {}
    virtual void connecter_infos() = 0;
    virtual void declarer_receptions() = 0;
    virtual void appliquer_commande_aru(bool commande) = 0;
    virtual void emettre_commande() = 0;

    // A receive descriptor of this board: base + code + its address, 8 bytes, decoded by the
    // given function with the board as owner.
    void declarer(uint32_t base, uint32_t code, TrameCAN_Recue::Decodeur decodeur);

private:
    MessagerieCAN* bus_;
    uint8_t adresse_;
    std::atomic<uint8_t> octet_vie_{0};
    uint8_t dernier_octet_vie_ = 0;
    uint16_t verifications_inchangees_ = 0;
};
