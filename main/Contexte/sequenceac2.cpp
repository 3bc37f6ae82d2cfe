// The supervision pass of the AC charge sequence, run every second once the charge is
// confirmed: the measurements first, then the stop decisions, then either the stop with its
// reason or the energy estimate and the board command.

#include "Contexte/sequenceac.h"

#include "Contexte/temps_restant.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Sessions/session.h"

#include <algorithm>
#include <cmath>

namespace {

// The energy estimate assumes this fixed mains voltage; no measured voltage enters it.
constexpr double TENSION_RESEAU = 230.0;
constexpr float ENERGIE_MINIMALE_WH = 50.0f;
// Under-power rule for an EF socket: the energy must gain 50 Wh within 1200 one-second passes (20
// minutes). For example, with the reference at 100 Wh and the energy still at 149 Wh, the count
// reaches 1200 and the next pass stops the charge.
constexpr unsigned PASSES_SOUS_PUISSANCE_MAX = 1200;
// A mode-3 fault whose code is 3 or more stops the charge only after 20 counted seconds.
constexpr unsigned SECONDES_DEFAUT_MAX = 20;
// The count must exceed 4, so the charge stops on the sixth pass in a row without a vehicle:
// passes 1 to 5 raise it from 0 to 5, and pass 6 finds 5 > 4.
constexpr unsigned PASSES_DEBRANCHE_MAX = 4;

}  // namespace

double SequenceAC::incrementEnergie(int type, int phaseId, double courant)
{
    // For example, a mode-3 socket with phase id 3 at 16 A gives 3 × 230 × 16 / 3600 ≈ 3.07 Wh per
    // pass, while an EF socket at 10 A gives about 0.64 Wh.
    const double phases = (type == TYPE_MD3 && phaseId == 3) ? 3.0 : 1.0;
    return phases * TENSION_RESEAU * courant / 3600.0;
}

void SequenceAC::repetable_verifcharge()
{
    if (arretDemande)
        return;
    const int groupe = static_cast<int>(voie->get_datagroup());
    const Esclave& carte = *voie->get_carte();
    InfosCharge& charge = *voie->get_infosCharge();

    // Measurements.
    appliquerConsigneEMS();
    // An open side hatch holds the charge (stop command at every pass, below) without ending
    // it; the end-of-charge flag shows the connector paused by the station meanwhile.
    const bool trappe = trappeOuverte();
    // Written on every pass, so the flag drops on the first pass after the hatch is closed.
    connecteur->set_drapeauFinCharge(trappe);
    // A negative remaining time means the selected charge duration has been reached.
    const int64_t restantMs = tempsRestantMs(*voie);

    bool basseEnergie = false;
    if (type == TYPE_EF) {
        const float energie = charge.get_energie();
        // The reference only moves after a 50 Wh gain, so small gains add up across the whole
        // window.
        if (energie - energieReference >= ENERGIE_MINIMALE_WH) {
            energieReference = energie;
            secondesSousPuissance = 0;
        } else if (secondesSousPuissance < PASSES_SOUS_PUISSANCE_MAX) {
            ++secondesSousPuissance;
        } else {
            secondesSousPuissance = 0;
            basseEnergie = true;
        }
    }

    bool vehicule = true;
    if (const auto* md3 = dynamic_cast<const ConnecteurMD3*>(connecteur)) {
        bool invalide = false;
        // A reading marked invalid counts as a connected vehicle, so it never advances the unplug
        // count.
        vehicule = md3->vehiculeConnecte(invalide) || invalide;
    }
    if (vehicule)
        secondesDebranche = 0;
    const bool cable = connecteur->get_cables().estBranche();
    const int statut = voie->get_statutConnecteur();

    // Decisions.
    bool arret = false;
    bool raisonPassee = false;
    // The EVDisconnected reason is set only if no reason exists yet, and raisonPassee keeps the
    // later Other reason from being tried.
    auto debranche = [&](const std::string& ligne) {
        tracer(ligne);
        arret = true;
        raisonPassee = true;
        if (voie->positionnerEtatCommandeSiAucune(RAISON_EV_DISCONNECTED))
            tracer("raison de fin de charge: affectée à [ EVDisconnected ]");
    };

    if (restantMs < 0) {
        tracer("détection temps sélectionné atteint");
        arret = true;
    }
    if (basseEnergie) {
        tracer("détection E consommée inférieure à 50W sur 20min");
        arret = true;
    }
    // The fault code is read from register 8 on a mode-3 socket and register 3 on an EF socket.
    const int codeDefaut = carte.C().lire(groupe, type == TYPE_MD3 ? 8 : 3);
    const bool defaut = statut == STATUT_EN_DEFAUT || codeDefaut != 0;
    if (!defaut)
        secondesDefaut = 0;

    // The elapsed-time check comes first. An EF fault stops at once, and a mode-3 fault stops at
    // once only with codes 0 to 2.
    if (secondesDefaut >= SECONDES_DEFAUT_MAX) {
        tracer("détection défaut actif, temps max de " + std::to_string(SECONDES_DEFAUT_MAX) +
               "sec écoulé");
        secondesDefaut = 0;
        arret = true;
    } else if (defaut && type == TYPE_EF) {
        tracer("détection défaut actif");
        arret = true;
    } else if (defaut) {
        if (codeDefaut == 0 || codeDefaut == 1 || codeDefaut == 2) {
            arret = true;
        } else {
            // At most one count per second of the station clock.
            const std::time_t maintenant = maintenantSecondes();
            if (maintenant != dernierTopDefaut) {
                dernierTopDefaut = maintenant;
                ++secondesDefaut;
            }
        }
    } else if (!cable) {
        // The unplug checks run only while no fault is active.
        debranche("unplugged cable detected");
    } else if (!vehicule) {
        if (secondesDebranche > PASSES_DEBRANCHE_MAX) {
            secondesDebranche = 0;
            debranche("unplugged cable detected (EV side) and 5 seconds spent since");
        } else {
            ++secondesDebranche;
        }
    }

    // A zero set-point ends the charge, unless a profile limit of 0 caused it; that case holds the
    // charge at 0 A instead.
    if (sessionOuverte() && get_courantMax() == 0 && !connecteur->get_limiteNulle()) {
        tracer("détection consigne de serveur d'énergie à 0");
        arret = true;
    }
    if (session()->estFermee()) {
        tracer("détection de fermeture de la session");
        arret = true;
    }

    // Every detection is traced first, and then a single stop is made.
    if (arret) {
        if (statut != STATUT_EN_CHARGE)
            tracer("Note: statut voie différent d'en charge (" + std::to_string(statut) + ")");
        // A reason set earlier (a remote or local stop) is kept.
        if (!raisonPassee && voie->positionnerEtatCommandeSiAucune(RAISON_OTHER))
            tracer("raison de fin de charge: affectée à [ Other ]");
        // The timer is stopped and disconnected before the stop command, so no further pass runs.
        timer.stop();
        timer.disconnect();
        voie->executerCommande(COMMANDE_ARRET, false);
        return;
    }

    if (statut == STATUT_EN_CHARGE) {
        const double courant = carte.C().lire(groupe, 48);
        // The service is told the mode-3 current, rounded up (it sends an update when it changes).
        if (auto* md3 = dynamic_cast<Session_AC_MD3*>(session()))
            md3->set_courantMesure(
                static_cast<uint16_t>(std::clamp(std::ceil(courant), 0.0, 65535.0)));
        // Energy accumulates only while the lane reads the charging status.
        const int phaseId = session()->get_serveurEVSE()->get_phase_id();
        charge.set_energie(static_cast<float>(static_cast<double>(charge.get_energie()) +
                                              incrementEnergie(type, phaseId, courant)));
    }
    // With the hatch open the stop is commanded on every pass; a lane not in the charging status
    // is commanded to start again; otherwise the rest command is written.
    if (trappe)
        commanderArret();
    else if (statut != STATUT_EN_CHARGE)
        commanderDemarrage();
    else
        commanderRepos();
}
