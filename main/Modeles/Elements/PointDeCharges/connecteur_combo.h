#pragma once
// CCS Combo connector (direct current) and its board values.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Sessions/session.h"

class ConnecteurCOMBO : public Connecteur {
public:
    ConnecteurCOMBO(unsigned id, AdresseEVSE adresse);
    ~ConnecteurCOMBO() override;

    Session* get_session() override { return &session; }
    void actualiserCable() override;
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
    unsigned get_etatPrise() const { return etatPrise; }
    // The board's plug state shows the vehicle's cable in the socket (states 2 to 7).
    bool estPriseBranchee() const;
    unsigned get_tension() const { return tension; }
    unsigned get_courant() const { return courant; }

private:
    Session_DC_Combo session;
    std::atomic<unsigned> etatErreur{2};
    std::atomic<unsigned> phaseCharge{5};
    std::atomic<unsigned> etatPrise{0};
    std::atomic<unsigned> tension{0};
    std::atomic<unsigned> courant{0};
};
