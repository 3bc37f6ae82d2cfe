/*
 * Gathers the connectors of the given lanes, then writes each one's allowed flag. All are set true
 * when delayed charges are on. Otherwise the flag comes from a count of connectors in use set
 * against the station limit, and a status group can override that result.
 */
#include "Boucle/connecteurs_autorises.h"

#include "Configuration/chargepointinfos.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"

#include <vector>

void autoriserConnecteurs(SysModel& modele, const std::deque<VoieDeCharge*>& voies,
                          const ChargePointInfos* infos)
{
    std::vector<Connecteur*> connecteurs;
    for (const VoieDeCharge* voie : voies) {
        if (Connecteur* c = modele.get_connecteur(voie->get_id()))
            connecteurs.push_back(c);
    }
    if (infos != nullptr && infos->get_delayed_charges_enable()) {
        for (Connecteur* c : connecteurs)
            c->set_autorise(true);
        return;
    }
    unsigned enCours = 0;
    for (Connecteur* c : connecteurs)
        enCours += c->enUsage() ? 1 : 0;
    const bool limiteAtteinte = infos != nullptr && enCours >= infos->get_concurrent_charges_max();
    for (Connecteur* c : connecteurs) {
        bool autorise = !limiteAtteinte || c->enUsage();
        ConnectorStatusGroup* groupe = c->get_groupeStatut();
        // The group's answer replaces the limit result: past the limit, a free connector of a busy
        // group without an open session is allowed again.
        if (groupe != nullptr && groupe->actualiser())
            autorise = c->enUsage() || !groupe->aSessionOuverte();
        c->set_autorise(autorise);
    }
}
