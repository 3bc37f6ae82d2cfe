#pragma once
// A charge that a power cut interrupted, registered with the charge restart as the start-up
// restoration registers it: its charge file written under the station root, then read back.

#include "Reprise/charge_restarter.h"
#include "Reprise/charge_sauvegardee.h"

#include <string>

// False when the file could not be written or read back (nothing is registered then).
inline bool enregistrerChargeInterrompue(ChargeRestarter& restarter, unsigned voie,
                                         const std::string& id)
{
    const std::string chemin = "/home/root/charge_save_" + std::to_string(voie) + ".txt";
    ChargeSauvegardee::Donnees d;
    d.voie = voie;
    d.id = id;
    d.pmax = 22000;
    d.tid = 7;
    d.meterStop = 1500.7;
    d.parentID = "NR";
    d.sessionRef = "OLD";
    d.timestamp = 100;
    ChargeSauvegardee charge(chemin);
    if (!charge.ecrire(d) || !charge.lire())
        return false;
    restarter.enregistrer(charge);
    return true;
}
