/*
 * Finds output groups (a board plus a data group) whose board reports power while nothing drives
 * any of their lanes, and sends each such group one stop. actualiser visits each group at its
 * first lane and sorts its lanes with pilotage. It keeps in arretees the groups already stopped,
 * so a stop and its log line go out once, until the board reports the output cut or a lane drives
 * it again. arreter writes the command, and nommer builds the log label.
 */
#include "Boucle/sorties_sans_charge.h"

#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Reprise/charge_restarter.h"
#include "common/log.h"

#include <algorithm>

namespace {

const std::string TAG = "SORTIE";

// Register indexes and values in the boards' B table: the AC stop writes 1 into B1, the DC end
// writes 2 into B0, and a DC command of 4 (emergency stop) is never replaced.
constexpr int AC_COMMANDE = 1;
constexpr int AC_ARRET = 1;
constexpr int DC_COMMANDE = 0;
constexpr int DC_FIN = 2;
constexpr int DC_ARRET_URGENCE = 4;

// What a lane makes of its group's output: nothing, something that drives it (its charge, its
// sequence or its launch, or the restart still resuming its interrupted charge), or a resumed
// charge held by a set-point of 0 before its launch, for which nothing may deliver.
enum class Pilotage { aucun, pilotee, repriseTenue };

// Driven wins over held: a lane driving its own output, or one the restarter still resumes, is
// driven, and a lane is held only when the restarter keeps its resumed charge at 0. A null
// restarter leaves only the lane's own flag.
Pilotage pilotage(const VoieDeCharge& voie, const ChargeRestarter* restarter)
{
    if (voie.get_sortiePilotee() ||
        (restarter != nullptr && restarter->reprendEncore(voie.get_id())))
        return Pilotage::pilotee;
    if (restarter != nullptr && restarter->repriseTenueAZero(voie.get_id()))
        return Pilotage::repriseTenue;
    return Pilotage::aucun;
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
        // Each group once, at its first lane.
        if (std::any_of(voies.begin(), it,
                        [&voie](const VoieDeCharge* v) { return voie.partageSortie(*v); }))
            continue;
        const Groupe groupe{carte, voie.get_datagroup()};
        bool pilotee = false;
        const VoieDeCharge* tenue = nullptr;
        // The scan stops at the first driven lane; the first held lane met before it is kept for
        // the log line.
        for (auto v = it; v != voies.end() && !pilotee; ++v) {
            if (!voie.partageSortie(**v))
                continue;
            const Pilotage p = pilotage(**v, restarter);
            pilotee = p == Pilotage::pilotee;
            if (p == Pilotage::repriseTenue && tenue == nullptr)
                tenue = *v;
        }
        // Leaving arretees here means a later undriven episode is stopped and logged again.
        if (pilotee) {
            arretees.erase(groupe);
            continue;
        }
        const SortieCarte sortie = voie.get_sortieCarte();
        // The board has given no word on this output yet, so the group is neither stopped nor
        // cleared.
        if (sortie.etat == SortieCarte::inconnue)
            continue;
        // A cut output ends the episode, and the end is logged only for a group that had been
        // stopped.
        if (sortie.etat == SortieCarte::coupee) {
            if (arretees.erase(groupe) != 0)
                journaliser(TAG, NIVEAU_INFO,
                            nommer(voies, voie) + ": sortie coupée (" + sortie.decrire() + ")");
            continue;
        }
        // Already stopped in this episode: no new command while the output stays on.
        if (!arretees.insert(groupe).second)
            continue;
        arreter(voie);
        const std::string pour =
            tenue == nullptr ? "délivre sans charge"
                             : "délivre pour la charge reprise de la voie " +
                                   std::to_string(tenue->get_id()) +
                                   ", en attente d'une consigne non nulle";
        journaliser(TAG, NIVEAU_ATTENTION,
                    nommer(voies, voie) + ": " + pour + " (" + sortie.decrire() +
                        ") -> arrêt commandé");
    }
}

void SortiesSansCharge::arreter(VoieDeCharge& voie)
{
    Esclave* carte = voie.get_carte();
    const int g = static_cast<int>(voie.get_datagroup());
    // For AC, the stop is written and the lane's pending AC command flag is set, which sends it at
    // once.
    if (carte->estAC()) {
        carte->B().ecrire(g, AC_COMMANDE, AC_ARRET);
        voie.set_commandeACDemandee(true);
        return;
    }
    // For DC, unless the register holds the emergency stop, its value just read is passed to
    // remplacer along with the end value.
    const int commande = carte->B().lire(g, DC_COMMANDE);
    if (commande != DC_ARRET_URGENCE)
        carte->B().remplacer(g, DC_COMMANDE, commande, DC_FIN);
}

std::string SortiesSansCharge::nommer(const std::deque<VoieDeCharge*>& voies,
                                      const VoieDeCharge& premiere)
{
    // Ids of every lane sharing the first lane's output, comma-separated, in deque order.
    std::string noms;
    for (const VoieDeCharge* v : voies) {
        if (premiere.partageSortie(*v))
            noms += (noms.empty() ? "" : ", ") + std::to_string(v->get_id());
    }
    return "voie(s) " + noms + " - carte " + premiere.get_carte()->getNom() + " groupe " +
           std::to_string(premiere.get_datagroup());
}
