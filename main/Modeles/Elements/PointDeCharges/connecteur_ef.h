#pragma once
// Domestic EF socket (alternating current) and its board values.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Sessions/session.h"

class ConnecteurEF : public Connecteur {
public:
    ConnecteurEF(unsigned id, AdresseEVSE adresse);
    ~ConnecteurEF() override;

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
    // A domestic socket: one phase.
    unsigned get_nombrePhases() const override { return 1; }

    unsigned get_etatSocle() const { return etatSocle; }
    bool get_absencePrise() const { return absencePrise; }
    unsigned get_courant() const { return courant; }

private:
    Session_AC_EF session;
    std::atomic<unsigned> etatSocle{0};
    std::atomic<bool> absencePrise{true};
    std::atomic<unsigned> courant{0};
};
