/*
 * Keeps the connector's payment state: the mode setter logs only real changes, the finished test
 * and the amount follow from the mode and the active flag, and the update and the close go on to
 * the badge and bank-card payments.
 */
#include "Bancaire/paiement_config.h"

#include "common/log.h"

namespace {

std::string nomMode(int mode)
{
    switch (mode) {
    case PaiementConfig::MODE_AUCUN:
        return "mode non affecté";
    case PaiementConfig::MODE_BADGE:
        return "badge RFID";
    case PaiementConfig::MODE_CARTE_BANCAIRE:
        return "NFC";
    default:
        return "inconnu ou affichage non géré";
    }
}

}  // namespace

void PaiementConfig::set_mode(int nouveau)
{
    // exchange stores the new mode and returns the old one in one atomic step, so setting mode 2
    // twice logs one line.
    if (mode.exchange(nouveau) != nouveau)
        journaliser(nom, NIVEAU_INFO, "Mode de paiement: " + nomMode(nouveau));
}

bool PaiementConfig::estTermine() const
{
    if (mode == MODE_BADGE)
        return estRFIDActif() && paiementRFID.estTermine();
    if (mode == MODE_CARTE_BANCAIRE)
        return estNFCActif() && paiementNFC.estTermine();
    return true;
}

double PaiementConfig::get_montant() const
{
    if (estRFIDActif())
        return 0.0;
    // Cents to currency: 1234 cents give 12.34. The running amount is used while the bank-card
    // payment is active, and the kept final amount after the close.
    return static_cast<double>(estNFCActif() ? centimesEnCours.load() : centimesFinaux.load()) /
           100.0;
}

void PaiementConfig::actualiser()
{
    paiementRFID.actualiser();
    paiementNFC.actualiser();
    centimesEnCours = paiementNFC.get_phase2().get_montantCentimes();
}

void PaiementConfig::terminer()
{
    // Read before the mode and the active flag are reset below. estNFCActif reads both, so after
    // the reset this would always keep 0.
    centimesFinaux = !estRFIDActif() && estNFCActif()
                         ? paiementNFC.get_phase2().get_montantCentimes()
                         : 0;
    paiementRFID.terminer();
    paiementNFC.terminer();
    mode = MODE_AUCUN;
    actif = false;
    demandePaiement = false;
    demandeAnnulation = false;
}
