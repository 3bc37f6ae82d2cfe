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
    if (mode.exchange(nouveau) != nouveau)
        journaliser(nom, NIVEAU_INFO, "Mode de paiement: " + nomMode(nouveau));
}

bool PaiementConfig::estTermine() const
{
    if (mode == MODE_BADGE || mode == MODE_CARTE_BANCAIRE)
        return actif;
    return true;
}

void PaiementConfig::terminer()
{
    mode = MODE_AUCUN;
    actif = false;
    demandeAnnulation = false;
}
