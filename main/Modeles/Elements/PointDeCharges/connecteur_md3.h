#pragma once
// Mode-3 socket or cable (alternating current) and its board values.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Sessions/session.h"

class ConnecteurMD3 : public Connecteur {
public:
    ConnecteurMD3(unsigned id, AdresseEVSE adresse);
    ~ConnecteurMD3() override;

    Session* get_session() override { return &session; }
    void actualiserCable() override;
    std::string decrire() const override;
    int statutDepuisCarte() const override;
    void majDepuisCarte(const Esclave& carte, unsigned groupe) override;
    // The socket's state and current of the board's group (both sockets of a side share them).
    SortieCarte lireSortie(const Esclave& carte, unsigned groupe) const override
    {
        return sortieSocleAC(carte, groupe);
    }
    // One phase when the board's sensor detects a single-phase supply, else three.
    unsigned get_nombrePhases() const override { return monophase ? 1 : 3; }

    unsigned get_etatSocle() const { return etatSocle; }
    unsigned get_etatPrise() const { return etatPrise; }
    unsigned get_etatCable() const { return etatCable; }
    bool get_monophase() const { return monophase; }
    unsigned get_courant() const { return courant; }

    // Plug state 2 to 6.
    bool estVehiculeConnecte() const;
    // The plug test of an attached cable (plug state) and the socket test of the user's cable
    // (cable state); a reading outside their tables sets invalide and answers false.
    bool vehiculeConnecte(bool& invalide) const;
    bool priseOccupee(bool& invalide) const;
    // The phase an open session reports to the energy-management service.
    static int phasePourServeur(bool monophase, int phaseReseau) { return monophase ? phaseReseau : 3; }

private:
    void set_monophase(bool mono);

    Session_AC_MD3 session;
    std::atomic<unsigned> etatSocle{0};
    std::atomic<unsigned> etatPrise{10};
    std::atomic<unsigned> etatCable{0};
    std::atomic<bool> monophase{false};
    std::atomic<unsigned> courant{0};
};
