/*
 * Keeps each side hatch open while a connector of its side is blocked or a remote unlock is
 * pending, and closed otherwise. At each group update the group takes remote requests from its
 * connectors and holds them for a duration counted in distinct clock seconds. It passes the wanted
 * command to the hatch only when that differs from the current one. SideHatch stores the command
 * and the sensed state; SideCANHatch sends a frame only on variant 0 and logs state changes. The
 * group owns its hatch.
 */
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Cartes/gestion_can.h"

#include <algorithm>

namespace {

// Seconds the hatch stays open after a remote unlock when no station information is available.
constexpr unsigned DUREE_DEVERROUILLAGE_DEFAUT = 180;

}  // namespace

std::string texteCommandeTrappe(int commande)
{
    switch (commande) {
    case TRAPPE_FERMER: return "CLOSE";
    case TRAPPE_OUVRIR: return "OPEN";
    default: return "UNDEFINED";
    }
}

void SideHatch::set_etat(bool e)
{
    etat = e ? TRAPPE_OUVERTE : TRAPPE_FERMEE;
}

void SideHatch::commander(int c, bool force)
{
    // A changed command is stored and logged, then sent; an unchanged one returns early unless
    // forced, and a forced repeat is sent without a log line.
    if (c != commande) {
        commande = c;
        journaliser(tag, NIVEAU_INFO, decrire() + " side hatch command: " + texteCommande());
    } else if (!force) {
        return;
    }
    envoyer();
}

SideCANHatch::SideCANHatch(GestionCAN* gestionnaire, unsigned id_, unsigned cote_, int variante_)
    : ElementCarteAC(id_, cote_, variante_)
{
    relier(this, gestionnaire);
}

void SideCANHatch::set_etat(bool ferme)
{
    const EtatTrappe nouvel = ferme ? TRAPPE_FERMEE : TRAPPE_OUVERTE;
    // Only a real change is stored and logged, so repeated indications from the board add nothing.
    if (nouvel == get_etat())
        return;
    stocker_etat(nouvel);
    journaliser(tag, NIVEAU_INFO, decrire() + " side hatch state: " + (ferme ? "CLOSED" : "OPENED"));
}

void SideCANHatch::envoyer()
{
    const int commande = get_commande();
    // Nothing goes out for a command other than close or open, nor for a variant other than 0.
    if ((commande != TRAPPE_FERMER && commande != TRAPPE_OUVRIR) || variante != 0)
        return;
    MessageCan_s message;
    message.id = id;
    message.dlc = 8;
    message.data[0] = 0x04;
    message.data[1] = static_cast<uint8_t>(commande);
    message.data[7] = static_cast<uint8_t>(cote);
    // The signal's identifier is the node id ORed with a fixed base, while the frame itself keeps
    // the plain node id.
    emit event_can_send_cmd(id | 0x400300, message);
}

ConnectorSideHatchGroup::ConnectorSideHatchGroup(unsigned id_) : ConnectorGroup(id_)
{
    tag = "SDHGRP";
    code = "HATCH";
}

void ConnectorSideHatchGroup::configurer(const std::string& nom, unsigned numero)
{
    nomCarte = nom;
    numeroTrappe = numero;
}

void ConnectorSideHatchGroup::lier(SideHatch* t)
{
    trappe.reset(t);
    journaliser(decrire() + " now linked with " + (t != nullptr ? t->decrire() : ""));
}

EtatTrappe ConnectorSideHatchGroup::get_etatTrappe() const
{
    return trappe ? trappe->get_etat() : TRAPPE_FERMEE;
}

void ConnectorSideHatchGroup::lierConnecteurs()
{
    // Only the last connector added gets the back-pointer to this group.
    if (Connecteur* dernier = connecteurs.back())
        dernier->set_groupeTrappe(this);
}

void ConnectorSideHatchGroup::relancerDelai()
{
    journaliser(decrire() + " timeout restarted ");
    // Zeroing the count and anchoring it to the current second gives each new request a full
    // duration again.
    tempsOuverture = 0;
    derniereSeconde = maintenantSecondes();
}

void ConnectorSideHatchGroup::actualiser()
{
    if (!trappe)
        return;
    const int commande = trappe->get_commande();
    // A blocked connector keeps the hatch open on its own, whatever the remote-unlock window.
    bool ouvrir = std::any_of(connecteurs.begin(), connecteurs.end(),
                              [](const Connecteur* c) { return c != nullptr && c->get_bloque(); });

    for (Connecteur* c : connecteurs) {
        // Taken at once, so that an unlock that gives up never sees it taken half-way.
        if (c == nullptr || !c->prendreDemandeOuverture())
            continue;
        // Connectors are matched by id, so a repeated request from one connector is listed once
        // but still restarts the delay.
        const bool connu = std::any_of(ouverturesDistantes.begin(), ouverturesDistantes.end(),
                                       [c](const Connecteur* p) { return p->get_id() == c->get_id(); });
        if (!connu)
            ouverturesDistantes.push_back(c);
        journaliser(decrire() + " new remote open command detected (connector " +
                    std::to_string(c->get_id()) + ")");
        relancerDelai();
    }

    if (!ouverturesDistantes.empty()) {
        const ChargePointInfos* infos = get_infosBorne();
        const unsigned duree = infos != nullptr ? infos->get_UnlockConnectorCommandDuration()
                                                : DUREE_DEVERROUILLAGE_DEFAUT;
        // With a duration of 180, the update that finds 180 counted seconds empties the list, and
        // from then on the hatch follows only blocked connectors.
        if (tempsOuverture >= duree) {
            journaliser(decrire() + " timeout reached ");
            ouverturesDistantes.clear();
            tempsOuverture = 0;
        } else {
            const std::time_t maintenant = maintenantSecondes();
            // The counter rises at most once per distinct clock second seen by an update, so
            // seconds without an update are not counted.
            if (maintenant != derniereSeconde) {
                derniereSeconde = maintenant;
                ++tempsOuverture;
            }
            ouvrir = true;
        }
    }

    const int voulue = ouvrir ? TRAPPE_OUVRIR : TRAPPE_FERMER;
    // The command is issued only on change and never forced, yet the hatch's refresh hook runs at
    // every update.
    if (voulue != commande)
        trappe->commander(voulue, false);
    trappe->actualiser();
}
