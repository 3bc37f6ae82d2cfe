/*
 * Groups connectors that share one part of the station front and answers occupancy and service
 * tests over them. ajouterConnecteur appends a connector, then calls the kind's lierConnecteurs,
 * which gives that connector a back-pointer to its status or display group. The tests walk the
 * vector in insertion order and skip null entries. The DC status group adds a DC session anywhere
 * in the installation to the base test. The display group also keeps its text, its icon and the
 * last connector it counted.
 */
#include "Modeles/Elements/PointDeCharges/connector_group.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"
#include "Cartes/collecteur_station.h"

#include <cstdio>

ConnectorGroup::ConnectorGroup(unsigned id_) : id(id_) {}

void ConnectorGroup::journaliser(const std::string& texte) const
{
    ::journaliser(tag, NIVEAU_INFO, texte);
}

std::string ConnectorGroup::decrire() const
{
    // The code is left-justified on at least three columns and the id right-justified on two. For
    // example, code "STG" with id 1 gives "STG  1", and the whole line reads "[STG  1]( con[11]
    // con[12] )". A null connector leaves only its separating space.
    char entete[32];
    std::snprintf(entete, sizeof entete, "%-3s %2u", code.c_str(), id);
    std::string texte = "[" + std::string(entete) + "]( ";
    for (std::size_t i = 0; i < connecteurs.size(); ++i) {
        if (i > 0)
            texte += " ";
        if (connecteurs[i] != nullptr)
            texte += "con[" + std::to_string(connecteurs[i]->get_id()) + "]";
    }
    return texte + " )";
}

void ConnectorGroup::ajouterConnecteur(Connecteur* connecteur)
{
    // The connector is pushed before linking because lierConnecteurs works on connecteurs.back(),
    // which must be the connector just added.
    connecteurs.push_back(connecteur);
    lierConnecteurs();
}

Connecteur* ConnectorGroup::get_connecteur(unsigned n) const
{
    // Numbering starts at 1, and the zero test comes first so n - 1 never wraps. With two
    // connectors, n = 2 gives the second and n = 3 gives null.
    return n == 0 || n > connecteurs.size() ? nullptr : connecteurs[n - 1];
}

bool ConnectorGroup::aSessionOuverte() const
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr && c->get_session()->estOuverte())
            return true;
    }
    return false;
}

bool ConnectorGroup::aCableBranche() const
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr && c->get_cables().estBranche())
            return true;
    }
    return false;
}

bool ConnectorGroup::aReservation() const
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr && c->get_reservationUnite()->estActive())
            return true;
    }
    return false;
}

bool ConnectorGroup::estHorsService() const
{
    // Null entries are skipped below, so a group that holds only null pointers counts as out of
    // service.
    if (connecteurs.empty())
        return false;
    for (Connecteur* c : connecteurs) {
        if (c == nullptr)
            continue;
        const ValeurEtat& statut = c->get_etat()->get_statut();
        if (c->get_session()->estOuverte() || !(statut.estIndisponible() || statut.estEnDefaut()))
            return false;
    }
    return true;
}

ConnectorStatusGroup::ConnectorStatusGroup(unsigned id_) : ConnectorGroup(id_)
{
    tag = "STAGRP";
    code = "STG";
}

void ConnectorStatusGroup::lierConnecteurs()
{
    // Only the newest connector is linked, since earlier ones were linked when they were added. A
    // null pointer stays in the vector but is not linked.
    if (Connecteur* dernier = connecteurs.back())
        dernier->set_groupeStatut(this);
}

bool ConnectorStatusGroup::actualiser()
{
    return aCableBranche() || aSessionOuverte();
}

bool ConnectorStatusGroupForDC::actualiser()
{
    if (ConnectorStatusGroup::actualiser())
        return true;
    const ChargePointInfos* infos = get_infosBorne();
    // Missing charge-point information counts as delayed charges enabled, so only cables and local
    // sessions can then make the group occupied. A missing collector also answers false.
    const bool differees = infos == nullptr || infos->get_delayed_charges_enable();
    const CollecteurStation* collecteur = get_collecteurStation();
    return !differees && collecteur != nullptr && collecteur->get_sessionDC();
}

ConnectorDisplayGroup::ConnectorDisplayGroup(unsigned id_) : ConnectorGroup(id_)
{
    tag = "DSPGRP";
    code = "DISP. GROUP";
}

void ConnectorDisplayGroup::lierConnecteurs()
{
    if (Connecteur* dernier = connecteurs.back())
        dernier->set_groupeAffichage(this);
}

void ConnectorDisplayGroup::set_texte(const std::string& t)
{
    texte = t;
    journaliser(decrire() + " text set to ( " + t + " ) ");
}

void ConnectorDisplayGroup::set_icone(const std::string& t)
{
    icone = t;
    journaliser(decrire() + " icon set to ( " + t + " ) ");
}

void ConnectorDisplayGroup::activerConnecteurs()
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr)
            c->set_bloque(true);
    }
}

void ConnectorDisplayGroup::desactiverConnecteurs()
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr)
            c->set_bloque(false);
    }
}

unsigned ConnectorDisplayGroup::nombreMD3Utilises()
{
    unsigned nombre = 0;
    unsigned dernier = 0;
    for (Connecteur* c : connecteurs) {
        if (c == nullptr)
            continue;
        CablesConnecteur& cables = c->get_cables();
        // A connector whose vehicle cable cannot detect plugging is never counted, plugged or not.
        if (!cables.get_cableVehicule().peutDetecterBranchement())
            continue;
        if (const auto* md3 = dynamic_cast<const ConnecteurMD3*>(c)) {
            bool invalide = false;
            // An attached cable is checked through the plug state, a loose one through the
            // socket's cable state.
            const bool connecte = cables.get_cableVehicule().estAttache()
                                      ? md3->vehiculeConnecte(invalide)
                                      : md3->priseOccupee(invalide);
            // A mode-3 socket counts when its reading is valid and shows a vehicle, or else when
            // its cables report plugged. Other kinds count only when their cables report plugged.
            if ((invalide || !connecte) && !cables.estBranche())
                continue;
        } else if (!cables.estBranche()) {
            continue;
        }
        ++nombre;
        // With connectors 11 and 12 both plugged, the result is 2 and 12 is remembered, because
        // the vector is walked in insertion order. When nothing is counted, 0 is remembered.
        dernier = c->get_id();
    }
    // The value is stored once after the loop, so a reader on another thread sees the previous
    // result or this one, never a partial count.
    dernierConnecteurCompte = dernier;
    return nombre;
}

Connecteur* ConnectorDisplayGroup::get_premierConnecteurAvecSession() const
{
    for (Connecteur* c : connecteurs) {
        if (c != nullptr && c->get_session()->estOuverte())
            return c;
    }
    return nullptr;
}
