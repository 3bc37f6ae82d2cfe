#pragma once
// Root object of the tool: the registries of buses and boards, the fixed set-up (one CAN bus,
// the DC charger board and the power unit), the start of the buses, the installation of the
// boards, the main loop, and the Guardian.

#include "guardian.h"
#include "objets.h"

#include <QObject>

#include <chrono>
#include <string>
#include <vector>

class MessagerieCAN;

class Environnement : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE_BOUCLE{100};

    Environnement();
    // Deletes the boards, then ends each bus's thread (the bus deletes itself with it).
    ~Environnement() override;

    bool configurer();
    void appliquer_raz_can(bool raz);
    // The main loop: events, one cycle, a pause of the given period; never returns.
    [[noreturn]] void executer(std::chrono::milliseconds periode = PERIODE_BOUCLE);
    void cycle();

    bool ajouter_bus(const std::string& uuid, const std::string& interface, const std::string& debit);
    bool ajouter_carte_dc(const std::string& uuid, BusCom* bus, uint8_t adresse, uint32_t limite,
                          const std::string& description);
    bool ajouter_carte_gpu(const std::string& uuid, BusCom* bus, uint8_t adresse, uint32_t limite,
                           const std::string& description);
    bool enregistrer_messagerie(BusCom* bus);
    bool enregistrer_carte(Carte* carte);
    BusCom* trouver_bus(const std::string& uuid) const;
    Carte* trouver_carte(const std::string& uuid) const;

    Guardian& guardian() { return guardian_; }

private:
    bool configurer_materiel();
    bool demarrer_bus();
    void installer_cartes();
    template <typename CarteCAN>
    bool ajouter_carte(const std::string& uuid, BusCom* bus, uint8_t adresse, uint32_t limite,
                       const std::string& description);

    const std::string nom_ = "ENV";
    Guardian guardian_;
    std::vector<BusCom*> bus_;
    std::vector<Carte*> cartes_;
};
