// The link's two threads: the pump, which drives the outgoing queue, and the supervision, which
// keeps each charge point's link alive with heartbeats, reports each offline and online change
// once, notices a clock set backwards, and cuts an exchange that hangs. Each sleeps until its
// next task is due on the station clock, or until woken (a request queued, an exchange done, a
// state changed).

#include "ocpp/gestion_ocpp.h"

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/file_messages_ocpp.h"
#include "system/clock.h"

#include <algorithm>

namespace {

using std::chrono::seconds;

// Time left on the station clock until the whole second `echeance` has begun.
std::chrono::system_clock::duration jusqua(time_t echeance)
{
    // from_time_t gives the instant the second begins, and a deadline already past gives zero, so
    // the wait returns at once. For example, with the wall clock 0.4 s into second 100 and an
    // échéance of 103, the result is 2.6 s.
    const auto cible = std::chrono::system_clock::from_time_t(echeance);
    return std::max<std::chrono::system_clock::duration>(cible - plateforme::horloge().wall(),
                                                         std::chrono::system_clock::duration{});
}

std::vector<PDC*> pdcsDuModele()
{
    // Without a model the list is empty, and the loops over it do nothing.
    SysModel* modele = get_model();
    return modele != nullptr ? modele->get_PDCs() : std::vector<PDC*>{};
}

}  // namespace

void GestionOCPP::attendre(bool& reveil, std::condition_variable& condition,
                           std::optional<std::chrono::system_clock::duration> delai)
{
    // The flag is tested and cleared under mutexReveil. A wake set while the caller was still busy
    // stays true, so the next wait returns at once instead of being lost.
    std::unique_lock<std::mutex> verrou(mutexReveil);
    auto reveille = [&] { return reveil || arret; };
    if (delai)
        condition.wait_for(verrou, *delai, reveille);
    else
        condition.wait(verrou, reveille);
    // Cleared even after a timeout: one wake serves one pass.
    reveil = false;
}

void GestionOCPP::boucle_pompe()
{
    // Messages are aged by the whole station seconds between passes. For example, dernier 100 and
    // maintenant 103 age them by 3. A clock set backwards ages nothing, and dernier takes the new
    // time.
    time_t dernier = secondes_station();
    while (!arret) {
        std::optional<std::chrono::system_clock::duration> delai;
        const int etat = get_etat_service();
        // In any state but 1, delai stays empty and the pump sleeps until it is woken or stopped.
        pompeSuspendue = etat == 0;
        if (etat == 1) {
            const time_t maintenant = secondes_station();
            const bool activite = file->pomper();
            if (dernier < maintenant)
                file->vieillir_messages(static_cast<uint32_t>(maintenant - dernier));
            dernier = maintenant;
            bool joignable = false;
            bool echange = false;
            // joignable is true if any charge point reaches the server. A received answer becomes
            // echange_recent, which the supervision consumes to restart that charge point's
            // heartbeat count.
            for (PDC* pdc : pdcsDuModele()) {
                PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
                joignable = joignable || infos->get_serveur_joignable();
                if (infos->get_reponse_recue()) {
                    infos->set_reponse_recue(false);
                    infos->set_echange_recent(true);
                    echange = true;
                }
            }
            set_connexionOCPP(joignable);
            if (activite || echange)
                reveiller_supervision();
            // After a pass that sent something, the next one may have work at once.
            if (activite)
                continue;
            // The earliest message deadline, at least 1 s away so that a deadline of 0 does not
            // spin. For example, reste 0 waits until second maintenant+1 begins.
            if (const std::optional<uint32_t> reste = file->secondes_avant_echeance())
                delai = jusqua(maintenant + std::max<uint32_t>(*reste, 1));
        }
        attendre(pompeReveillee, reveilPompe, delai);
    }
}

void GestionOCPP::boucle_supervision()
{
    // The list is taken once, before the loop, so these vectors stay indexed like it across
    // passes; each offline or online change is logged once.
    const std::vector<PDC*> pdcs = pdcsDuModele();
    std::vector<uint32_t> intervalle(pdcs.size(), 0);
    std::vector<bool> horsLigneSignale(pdcs.size(), false);
    while (!arret) {
        planifier_image_OTP();
        const time_t maintenant = secondes_station();
        std::optional<time_t> prochain;
        if (get_etat_service() == 1) {
            for (size_t k = 0; k < pdcs.size(); ++k) {
                PDC_Infos_OCPP* infos = pdcs[k]->get_infosOCPP();
                const std::string prefixe = prefixe_PDC(infos->get_identity());
                intervalle[k] = static_cast<uint32_t>(std::max(infos->get_heartbeat_interval(), 0));
                if (!infos->estEnLigne()) {
                    // Offline, heartbeats come at least every 10 s. For example, an interval of
                    // 300 becomes 10.
                    intervalle[k] = std::min<uint32_t>(intervalle[k], 10);
                    if (!horsLigneSignale[k]) {
                        log(NIVEAU_ERREUR, prefixe + "[Messagerie] Serveur - X  -, heartbeat /" +
                                               std::to_string(intervalle[k]) + "sec");
                        horsLigneSignale[k] = true;
                    }
                } else if (horsLigneSignale[k]) {
                    log(NIVEAU_INFO, prefixe + "[Messagerie] Serveur - OK -, heartbeat /" +
                                         std::to_string(intervalle[k]) + "sec");
                    horsLigneSignale[k] = false;
                }
                if (infos->get_echange_recent()) {
                    infos->set_echange_recent(false);
                    infos->raz_heartbeat_ecoule();
                }
                // Whole seconds since the last tick are added to the charge point's time. A tick
                // in the future means the clock went back: it is logged and the tick restarts from
                // now without adding anything.
                const time_t tic = infos->get_dernier_tic();
                if (tic < maintenant) {
                    infos->cumulerTemps(static_cast<uint32_t>(maintenant - tic));
                    infos->set_dernier_tic(maintenant);
                } else if (tic > maintenant) {
                    log(NIVEAU_INFO, "[Messagerie] set du système à une date antérieure à "
                                     "précédente détecté");
                    infos->set_dernier_tic(maintenant);
                }
                // With an interval of 0 this holds on every pass, and the échéance below is then
                // always 1 s ahead.
                if (infos->get_heartbeat_ecoule() >= intervalle[k]) {
                    infos->raz_heartbeat_ecoule();
                    envoyer_Heartbeat(this, horsLigneSignale[k], infos->get_identity());
                }
                // The next pass is due when this charge point's heartbeat is, at least 1 s ahead.
                // For example, interval 10 with 7 elapsed gives maintenant+3. prochain keeps the
                // earliest over all charge points.
                const time_t echeance =
                    maintenant + std::max<time_t>(intervalle[k] - infos->get_heartbeat_ecoule(), 1);
                prochain = std::min(prochain.value_or(echeance), echeance);
            }
        }
        std::optional<std::chrono::system_clock::duration> delai;
        if (prochain)
            delai = jusqua(*prochain);
        // The send watchdog runs in every state, on the monotonic clock.
        if (file->get_envoi_en_cours()) {
            const auto instant = plateforme::horloge().monotonic();
            if (file->get_echeance_envoi() < instant) {
                log(NIVEAU_ERREUR, "[Messagerie] -> timeout sur envoie");
                // Re-arming the deadline logs and cuts once per period instead of on every pass.
                file->armer_echeance_envoi();
                if (client)
                    client->couper();
            }
            // The wait ends 1 s past the send deadline, so the next pass finds it overdue. It is
            // shortened to that if it is sooner than the heartbeat time.
            const auto reste = std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::max<std::chrono::steady_clock::duration>(
                    file->get_echeance_envoi() + std::chrono::seconds(1) - instant, {}));
            delai = std::min(delai.value_or(reste), reste);
        }
        attendre(supervisionReveillee, reveilSupervision, delai);
    }
}
