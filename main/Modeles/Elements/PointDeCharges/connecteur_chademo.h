#pragma once
// CHAdeMO connector (direct current) and its board values.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Sessions/session.h"

std::string texteConditionChademo(unsigned condition);

class ConnecteurCHADEMO : public Connecteur {
public:
    ConnecteurCHADEMO(unsigned id, AdresseEVSE adresse);
    ~ConnecteurCHADEMO() override;

    Session* get_session() override { return &session; }
    void actualiserCable() override {}
    bool estChargeArretee() const override;
    SortieCarte lireSortie(const Esclave& carte, unsigned groupe) const override
    {
        return sortieCarteDC(carte, groupe, &arreteeSelon);
    }
    // The board shows the charge stopped with that error state and charge phase.
    static bool arreteeSelon(unsigned erreur, unsigned phase);
    std::string decrire() const override;
    int statutDepuisCarte() const override;
    void majDepuisCarte(const Esclave& carte, unsigned groupe) override;

    unsigned get_etatErreur() const { return etatErreur; }
    unsigned get_phaseCharge() const { return phaseCharge; }
    // End condition of the charge; 3 is the charger ending it for low power.
    unsigned get_etatChademo() const { return etatChademo; }
    unsigned get_tension() const { return tension; }
    unsigned get_courant() const { return courant; }
    // False only when the board shows a charge at its end (no error, phase 2 to 4).
    bool estHorsFinDeCharge() const;

private:
    void set_etatChademo(unsigned condition);

    Session_DC_Chademo session;
    std::atomic<unsigned> etatErreur{2};
    std::atomic<unsigned> phaseCharge{5};
    std::atomic<unsigned> etatChademo{0};
    std::atomic<unsigned> tension{0};
    std::atomic<unsigned> courant{0};
};
