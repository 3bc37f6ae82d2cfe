#pragma once
// The motorised side hatch in front of the AC sockets of each side, and the side-hatch group that
// decides at every model update whether it must be open: while a connector of the side asks for
// access, and for UnlockConnectorCommandDuration seconds (counted in distinct seconds of the
// station clock in which the update ran) after a remote unlock of one of its connectors. The CAN
// hatch turns the command into one frame for the AC board, sent again whenever the CAN link
// becomes ready.
//
// Hatches and groups live on the context thread; the remote-unlock request is a flag of the
// connector written whole by the central system's thread.

#include "Contexte/Elements/element_carte_ac.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Cartes/gestionnaire_can.h"

#include <QObject>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class GestionCAN;

enum CommandeTrappe : int { TRAPPE_FERMER = 0, TRAPPE_OUVRIR = 1 };
enum EtatTrappe : int { TRAPPE_FERMEE = 0, TRAPPE_OUVERTE = 1 };

// "CLOSE", "OPEN", "UNDEFINED".
std::string texteCommandeTrappe(int commande);

class SideHatch : public QObject {
    Q_OBJECT
public:
    SideHatch() = default;

    virtual std::string decrire() const { return ""; }
    // Refresh hook at the end of each group update (nothing here).
    virtual void actualiser() {}
    // The sensed state: stored as given.
    virtual void set_etat(bool etat);
    // Applies the command to the hardware (nothing in the base).
    virtual void envoyer() {}

    // A new command is logged and sent; the same one is sent again only when forced.
    void commander(int commande, bool force);
    int get_commande() const { return commande; }
    EtatTrappe get_etat() const { return etat; }
    std::string texteCommande() const { return texteCommandeTrappe(commande); }

protected:
    void stocker_etat(EtatTrappe e) { etat = e; }
    const std::string tag = "SDHATCH";

private:
    int commande = TRAPPE_FERMER;
    EtatTrappe etat = TRAPPE_FERMEE;
};

class SideCANHatch : public SideHatch, public ElementCarteAC {
    Q_OBJECT
public:
    // gestionnaire: the board protocol; id: CAN node of the AC board (200); cote: 0 or 1;
    // variante: the product variant (only variant 0 has a hatch frame).
    SideCANHatch(GestionCAN* gestionnaire, unsigned id, unsigned cote, int variante = varianteProduit());

    std::string decrire() const override { return decrirePlace(); }
    // ferme: the board's closed indication.
    void set_etat(bool ferme) override;
    void envoyer() override;

signals:
    void event_can_send_cmd(uint identifiant, MessageCan_s message);
};

class ConnectorSideHatchGroup : public ConnectorGroup {
public:
    explicit ConnectorSideHatchGroup(unsigned id);

    void configurer(const std::string& nomCarte, unsigned numeroTrappe);
    // Takes the hatch (owned from now on).
    void lier(SideHatch* trappe);
    SideHatch* get_trappe() const { return trappe.get(); }
    unsigned get_idTrappe() const { return numeroTrappe; }
    bool estCote(unsigned numero) const { return numeroTrappe == numero; }
    bool estPiloteePar(const std::string& nom) const { return nomCarte == nom; }
    // The hatch's sensed state; closed without hatch.
    EtatTrappe get_etatTrappe() const;

    void actualiser();

protected:
    void lierConnecteurs() override;

private:
    void relancerDelai();

    std::unique_ptr<SideHatch> trappe;
    std::string nomCarte;
    unsigned numeroTrappe = 0;
    std::vector<Connecteur*> ouverturesDistantes;
    unsigned tempsOuverture = 0;
    std::time_t derniereSeconde = 0;
};
