#pragma once
// Smart charging on the main loop: owns the charging-profile store (published for the central
// system's operations) and gives each enabled lane's connector, on every pass, the power limit
// that the profiles and its set-up impose.

#include "remote_management/stock_profils_charge.h"

#include <QObject>

class VoieDeCharge;

class Gestionnaire_Smart_Charging : public QObject {
    Q_OBJECT
public:
    // Builds the store on the profile file (a path of the station root) and publishes it.
    explicit Gestionnaire_Smart_Charging(const std::string& chemin = "/home/root/profiles.xml");
    ~Gestionnaire_Smart_Charging() override;

    // The limit of the lane's connector, written as its pMax, and the profiles' part of it,
    // which caps the lane's charge. The TxProfiles left on the connector by an earlier
    // transaction are cleared first.
    void calculer_limite(VoieDeCharge& voie);

    StockProfilsCharge& get_stock() { return stock; }

private:
    StockProfilsCharge stock;
};
