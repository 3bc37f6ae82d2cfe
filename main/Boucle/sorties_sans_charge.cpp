#include "Boucle/sorties_sans_charge.h"

#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Reprise/charge_restarter.h"
#include "common/log.h"

#include <algorithm>

namespace {

const std::string TAG = "SORTIE";

constexpr int AC_COMMANDE = 1;
constexpr int AC_ARRET = 1;
constexpr int DC_COMMANDE = 0;
constexpr int DC_FIN = 2;
constexpr int DC_ARRET_URGENCE = 4;

bool dansGroupe(const VoieDeCharge& voie, const Esclave* carte, unsigned groupe)
{
    return voie.get_carte() == carte && voie.get_datagroup() == groupe;
}

// Something drives the lane's output: its charge, its sequence or its launch, or the restart of
// its interrupted charge.
bool pilotee(const VoieDeCharge& voie, const ChargeRestarter* restarter)
{
    return voie.get_chargeArretable() || voie.get_sequenceEnCoursOuEnAttente() ||
           (restarter != nullptr && restarter->reprendEncore(voie.get_id()));
}

}  // namespace

void SortiesSansCharge::actualiser(const std::deque<VoieDeCharge*>& voies,
                                   const ChargeRestarter* restarter)
{
    for (auto it = voies.begin(); it != voies.end(); ++it) {
        VoieDeCharge& voie = **it;
        const Esclave* carte = voie.get_carte();
        if (carte == nullptr || (!carte->estAC() && !carte->estDC()))
            continue;
        const Groupe groupe{carte, voie.get_datagroup()};
        // Each group once, at its first lane.
        if (std::any_of(voies.begin(), it, [&groupe](const VoieDeCharge* v) {
                return dansGroupe(*v, groupe.first, groupe.second);
            }))
            continue;
        const bool libre = std::none_of(it, voies.end(), [&](const VoieDeCharge* v) {
            return dansGroupe(*v, groupe.first, groupe.second) && pilotee(*v, restarter);
        });
        if (!libre) {
            arretees.erase(groupe);
            continue;
        }
        const SortieCarte sortie = voie.get_sortieCarte();
        if (sortie.etat == SortieCarte::inconnue)
            continue;
        if (sortie.etat == SortieCarte::coupee) {
            if (arretees.erase(groupe) != 0)
                journaliser(TAG, NIVEAU_INFO,
                            nommer(voies, voie) + ": sortie coupée (" + sortie.decrire() + ")");
            continue;
        }
        if (!arretees.insert(groupe).second)
            continue;
        arreter(voie);
        journaliser(TAG, NIVEAU_ATTENTION,
                    nommer(voies, voie) + ": délivre sans charge (" + sortie.decrire() +
                        ") -> arrêt commandé");
    }
}

void SortiesSansCharge::arreter(VoieDeCharge& voie)
{
    Esclave* carte = voie.get_carte();
    const int g = static_cast<int>(voie.get_datagroup());
    if (carte->estAC()) {
        carte->B().ecrire(g, AC_COMMANDE, AC_ARRET);
        voie.set_commandeACDemandee(true);
        return;
    }
    const int commande = carte->B().lire(g, DC_COMMANDE);
    if (commande != DC_ARRET_URGENCE)
        carte->B().remplacer(g, DC_COMMANDE, commande, DC_FIN);
}

std::string SortiesSansCharge::nommer(const std::deque<VoieDeCharge*>& voies,
                                      const VoieDeCharge& premiere)
{
    std::string noms;
    for (const VoieDeCharge* v : voies) {
        if (!dansGroupe(*v, premiere.get_carte(), premiere.get_datagroup()))
            continue;
        noms += (noms.empty() ? "" : ", ") + std::to_string(v->get_id());
    }
    return "voie(s) " + noms + " - carte " + premiere.get_carte()->getNom() + " groupe " +
           std::to_string(premiere.get_datagroup());
}
