#pragma once
// Connector groups: connectors that share one piece of the station's front. The base keeps the
// group's number and connectors (not owned) and answers the tests the screens and the main loop
// ask of a group; the kinds here drive no hardware: the status groups say whether a charge
// point is occupied, the display group stands for one selection button of the screen. The LED
// and side-hatch groups live with their panels and hatches.
//
// Groups are filled once by the product build on the context thread and never change; their
// tests read connector values that other threads write whole (atomics).

#include <atomic>
#include <string>
#include <vector>

class Connecteur;

class ConnectorGroup {
public:
    explicit ConnectorGroup(unsigned id);
    virtual ~ConnectorGroup() = default;
    ConnectorGroup(const ConnectorGroup&) = delete;
    ConnectorGroup& operator=(const ConnectorGroup&) = delete;

    // "[" code on 3 " " id on 2 "]( con[11] con[12] )"
    virtual std::string decrire() const;

    // Appends the connector and links it to this group.
    void ajouterConnecteur(Connecteur* connecteur);

    unsigned get_id() const { return id; }
    unsigned get_nombreConnecteurs() const { return static_cast<unsigned>(connecteurs.size()); }
    // The n-th connector from 1; null for 0 or past the end.
    Connecteur* get_connecteur(unsigned n) const;
    std::vector<Connecteur*> get_connecteurs() const { return connecteurs; }

    bool aSessionOuverte() const;
    bool aCableBranche() const;
    bool aReservation() const;
    // Every connector out of service ("INDISPONIBLE" or "EN DEFAUT") without an open session;
    // false for an empty group.
    bool estHorsService() const;

protected:
    // Links the last connector added to this group (nothing in the base).
    virtual void lierConnecteurs() {}
    void journaliser(const std::string& texte) const;

    std::string tag = "CONGRP";
    std::string code = "CG";
    const unsigned id;
    std::vector<Connecteur*> connecteurs;
};

class ConnectorStatusGroup : public ConnectorGroup {
public:
    explicit ConnectorStatusGroup(unsigned id);
    // True when the group is occupied: a cable plugged or a session open. Changes nothing.
    virtual bool actualiser();

protected:
    void lierConnecteurs() override;
};

// Also occupied while a DC session runs somewhere in the installation, unless delayed charges
// are enabled.
class ConnectorStatusGroupForDC : public ConnectorStatusGroup {
public:
    using ConnectorStatusGroup::ConnectorStatusGroup;
    bool actualiser() override;
};

class ConnectorDisplayGroup : public ConnectorGroup {
public:
    explicit ConnectorDisplayGroup(unsigned id);

    void set_texte(const std::string& texte);
    std::string get_texte() const { return texte; }
    // The glyph of the group's selection button.
    void set_icone(const std::string& icone);
    std::string get_icone() const { return icone; }

    // Sets / clears the hatch-open request of every connector of the group.
    void activerConnecteurs();
    void desactiverConnecteurs();

    // Number of connectors that hold a plugged vehicle; remembers the last one counted. Called
    // from the screens' thread and the context thread alike.
    unsigned nombreMD3Utilises();
    unsigned get_dernierConnecteurCompte() const { return dernierConnecteurCompte; }
    Connecteur* get_premierConnecteurAvecSession() const;

protected:
    void lierConnecteurs() override;

private:
    std::string texte;
    std::string icone;
    std::atomic<unsigned> dernierConnecteurCompte{0};
};
