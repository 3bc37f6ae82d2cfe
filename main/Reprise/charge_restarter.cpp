/*
 * Restarts the interrupted charges that enregistrer queues, one at a time, in a state machine that
 * actualiser steps once per call while the restarter is active. State 0 picks the list's first
 * charge, 1 opens a session on its connector with its idTag, 2 waits for the service's answer
 * until the deadline, and 3 confirms the session or closes one this request opened, then removes
 * the charge. Any failure in states 1 and 2 goes through annuler to state 3, so each registered
 * charge is handled once. The query methods read the same list and the connectors' sessions to
 * tell whether a connector's charge is still pending.
 */
#include "Reprise/charge_restarter.h"

#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "system/clock.h"

#include <cmath>
#include <iostream>

namespace {

constexpr int kTempsStationnement = 7200;
constexpr auto kAttenteService = std::chrono::milliseconds(15000);

}  // namespace

std::string CRData::decrire() const
{
    return "( connectorId: " + std::to_string(connectorId) + " | idTag: " + identifiantJournal(idTag) +
           " | meterValue: " + std::to_string(meterValue) + " )";
}

ChargeRestarter::ChargeRestarter(SysModel* modele_) : modele(modele_), liste(new ListeChainee<CRData>) {}

ChargeRestarter::~ChargeRestarter()
{
    liste->vider();
    delete liste;
}

void ChargeRestarter::journaliser(int niveau, const std::string& texte) const
{
    ::journaliser(tag, niveau, texte);
}

void ChargeRestarter::enregistrer(const ChargeSauvegardee& charge)
{
    auto* donnees = new CRData;
    donnees->connectorId = charge.get_voie();
    donnees->idTag = charge.get_id();
    const double energie = charge.get_meterStop();
    // A meter reading that is not finite, not positive or does not fit an unsigned is stored as 0;
    // otherwise it is truncated, e.g. 1234.9 Wh gives 1234.
    donnees->meterValue = (std::isfinite(energie) && energie > 0 && energie < 4294967295.0)
                              ? static_cast<unsigned>(energie)
                              : 0u;
    liste->ajouter(donnees);
    journaliser(NIVEAU_AJOUT, "new charge registered " + donnees->decrire());
}

void ChargeRestarter::actualiser()
{
    if (!actif)
        return;
    switch (etat) {
    case 0:
        chercherRequete();
        break;
    case 1:
        ouvrirSession();
        break;
    case 2:
        attendreService();
        break;
    case 3:
        terminerRequete();
        break;
    // An unknown state falls back to looking for a request.
    default:
        etat = 0;
        break;
    }
}

void ChargeRestarter::chercherRequete()
{
    // Elements fill the nodes from the head without a gap, so this stops at the head unless the
    // list is empty.
    for (ListeChainee<CRData>* n = liste; n; n = n->suivant) {
        if (n->element) {
            courant = n;
            break;
        }
    }
    // courant is not reset, so an emptied list leaves it on the head with a null element, which
    // this check catches.
    if (courant && courant->element) {
        journaliser(NIVEAU_INFO, "new charge request found " + courant->element->decrire() +
                                     ", starting process");
        etat = 1;
        return;
    }
    // From here actualiser does nothing until activer is called again.
    actif = false;
    journaliser(NIVEAU_INFO, "End of process for ChargeRestarter");
}

void ChargeRestarter::annuler(int niveau, const std::string& raison)
{
    journaliser(niveau, raison + " -> process cancelled");
    // With chargePossible false, terminerRequete only closes a session this request opened, then
    // drops the charge.
    chargePossible = false;
    etat = 3;
}

void ChargeRestarter::ouvrirSession()
{
    const CRData& charge = *courant->element;
    Connecteur* connecteur = modele ? modele->get_connecteur(charge.connectorId) : nullptr;
    if (!connecteur)
        return annuler(NIVEAU_ERREUR, "connector not found");
    Session* session = connecteur->get_session();
    if (session->estOuverte())
        return annuler(NIVEAU_ERREUR, "a session is already opened on the connector");
    CablesConnecteur& cables = connecteur->get_cables();
    if (cables.get_cableVehicule().peutDetecterBranchement()) {
        if (auto* md3 = dynamic_cast<ConnecteurMD3*>(connecteur)) {
            bool invalide = false;
            const bool connecte = md3->vehiculeConnecte(invalide);
            // A reading flagged invalid does not cancel; the cable check below still applies.
            if (!invalide && !connecte)
                return annuler(NIVEAU_ERREUR, "the cable is no more plugged to the vehicle");
        }
        if (!cables.estBranche())
            return annuler(NIVEAU_ERREUR, "the cable is no more plugged");
    }
    // Opened with the charge's own idTag, so that only its user (or parent id) can stop it.
    // Only a session this process opened is confirmed or closed at its end.
    sessionOuverte = session->ouvrir(charge.idTag, kTempsStationnement, false, true);
    if (!sessionOuverte)
        return annuler(NIVEAU_ATTENTION, "the session was not opened");
    // The 15 s wait is counted on the station's monotonic clock, so a session opened at T is given
    // up once T + 15 s is reached.
    echeance = plateforme::horloge().monotonic() + kAttenteService;
    etat = 2;
}

void ChargeRestarter::attendreService()
{
    Connecteur* connecteur = modele ? modele->get_connecteur(courant->element->connectorId) : nullptr;
    Session* session = connecteur ? connecteur->get_session() : nullptr;
    if (!session || !session->estOuverte())
        return annuler(NIVEAU_ATTENTION, "the session was not opened");
    if (plateforme::horloge().monotonic() >= echeance)
        return annuler(NIVEAU_ATTENTION, "timeout, no answer from the EMS");
    // No answer yet: the same check runs again next cycle.
    if (!session->consigneRecue())
        return;
    if (session->aConsigne()) {
        journaliser(NIVEAU_ATTENTION, "session opened, charge is possible -> ok");
        chargePossible = true;
        etat = 3;
        return;
    }
    annuler(NIVEAU_ATTENTION, "charge only possible if delayed, aborting");
}

void ChargeRestarter::terminerRequete()
{
    Connecteur* connecteur = modele ? modele->get_connecteur(courant->element->connectorId) : nullptr;
    if (connecteur) {
        Session* session = connecteur->get_session();
        if (chargePossible)
            session->confirmer(courant->element->idTag, kTempsStationnement);
        else if (sessionOuverte && session->estOuverte())
            session->demanderFermeture();
    }
    chargePossible = false;
    sessionOuverte = false;
    // Removes the head's charge and moves the next one into the head, which still stands for the
    // list; the request is dropped even when the connector was not found.
    courant->retirerPremier();
    etat = 0;
}

const Session* ChargeRestarter::repriseAuLancement(unsigned connectorId) const
{
    Connecteur* connecteur = modele ? modele->get_connecteur(connectorId) : nullptr;
    const Session* session = connecteur ? connecteur->get_session() : nullptr;
    const bool attend = session != nullptr && session->estOuverte() && session->estReprise() &&
                        session->estConfirmee() && !session->estFermetureDemandee() &&
                        !session->chargeNotifieeEnLancement();
    return attend ? session : nullptr;
}

bool ChargeRestarter::reprendEncore(unsigned connectorId) const
{
    // A registered charge, including the one being handled, counts as still pending.
    for (const ListeChainee<CRData>* n = liste; n; n = n->suivant)
        if (n->element && n->element->connectorId == connectorId)
            return true;
    const Session* session = repriseAuLancement(connectorId);
    return session != nullptr && session->aConsigne();
}

bool ChargeRestarter::repriseTenueAZero(unsigned connectorId) const
{
    const Session* session = repriseAuLancement(connectorId);
    // Same session as reprendEncore's second case, but without a set-point.
    return session != nullptr && !session->aConsigne();
}
