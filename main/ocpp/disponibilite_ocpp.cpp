// Availability changes and unlocks asked by the central system, on a connector, a charge point
// with its connectors, or the whole station (unit 0).
//
// ChangeAvailability refuses a faulted unit, answers Scheduled when a charge is running (the
// change is applied all the same) and Rejected whenever the model refused the change or did not
// apply it because of a fault; a state already in place is answered Accepted.
//
// UnlockConnector first ends a charge its lanes hold (stop reason UnlockCommand; a charge already
// in its end phase is left as it is, with its own reason) and waits, within a bound, for every
// lane's power to be off: the charges it stopped in their end phase, no power asked of the power
// unit or the AC board, and each lane's board reporting its output off (an AC side's socket state
// and current, a DC board's charge stopped); a board that does not answer, or has not reported
// since the start, leaves its output unknown, and the unlock fails. Its log lines name what each
// lane waits for, the sibling socket's charge that holds a shared AC side among them. Only then
// does it raise the open request of each connector; it answers Unlocked only when every request
// was taken by the connector's side-hatch group within a bounded wait, else UnlockFailed (and
// withdraws the requests not taken).

#include "Configuration/chargepointinfos.h"
#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"

#include <algorithm>

namespace {

// Bounds of the unlock on the station clock: the end of a running charge and its power, then the
// hatch group's taking of the request (the main loop looks at it every 100 ms).
constexpr std::chrono::seconds ATTENTE_FIN_CHARGE{30};
constexpr std::chrono::seconds ATTENTE_TRAPPE{5};

bool tousEnDefaut(const PDC& pdc)
{
    return pdc.get_enfants().empty() || pdc.tousConnecteursEnDefaut();
}

// What an unlock waits for on a lane before its hatch may open, from the least to the most
// telling: nothing (its power is off), its own charge and power, the charge of the other lane
// that shares its output (an AC side's sibling socket, whose hatch is its own too), or its
// board's word.
struct Attente {
    enum Quoi { rien, charge, voisine, carteMuette, carteJamaisEntendue };
    Quoi quoi = rien;
    const VoieDeCharge* voisineQuiPilote = nullptr;

    // What the unlock logs while it waits; empty when the lane waits for nothing.
    std::string enAttente() const
    {
        switch (quoi) {
        case charge: return "waiting for its charge to end and its power to be off";
        case voisine: return "waiting for " + chargeVoisine() + ", to end and its power to be off";
        case carteMuette: return "its board does not answer: its output is unknown, waiting";
        case carteJamaisEntendue:
            return "its board has not answered since the start: its output is unknown, waiting";
        default: return {};
        }
    }
    // Why the unlock failed past its bound, when this is the most telling of its lanes' waits.
    std::string echec() const
    {
        switch (quoi) {
        case voisine: return chargeVoisine() + ", not ended or its power not off";
        case carteMuette: return "board not answering, its output unknown";
        case carteJamaisEntendue: return "board not answered since the start, its output unknown";
        default: return "charge not ended or its power not off";
        }
    }

private:
    std::string chargeVoisine() const
    {
        return "the charge of connector " + std::to_string(voisineQuiPilote->get_id()) +
               ", which shares its output";
    }
};

Attente attenteDe(const VoieDeCharge& voie, bool horsTension)
{
    const SortieCarte sortie = voie.get_sortieCarte();
    if (sortie.etat == SortieCarte::inconnue)
        return {sortie.pasEncoreEntendue ? Attente::carteJamaisEntendue : Attente::carteMuette};
    if (horsTension)
        return {};
    for (const VoieDeCharge* autre : listeVoies)
        if (autre != &voie && voie.partageSortie(*autre) && autre->get_sortiePilotee())
            return {Attente::voisine, autre};
    return {Attente::charge};
}

}  // namespace

int GestionOCPP::traiter_ChangeAvailability(const std::string& tag, const std::string& prefixe,
                                            unsigned unite, int inoperative)
{
    const std::string n = "connectorId: " + std::to_string(unite);
    const std::string nBlanc = "connectorId :" + std::to_string(unite);
    auto tracer = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, prefixe + texte);
    };
    if (inoperative != 0 && inoperative != 1) {
        tracer(NIVEAU_ERREUR, n + " + AvailabilityType unknown, -> rejected");
        return 1;
    }
    const std::string type = inoperative == 1 ? "Inoperative" : "Operative";
    SysModel* modele = get_model();
    if (modele == nullptr)
        return 1;
    PDC* pdc = modele->get_PDC(unite);
    Connecteur* con = pdc == nullptr ? modele->get_connecteur(unite) : nullptr;
    if (unite != 0 && pdc == nullptr && con == nullptr) {
        tracer(NIVEAU_ERREUR, n + " -> no match found -> rejected");
        return 1;
    }
    int reponse = 0;
    if (con != nullptr) {
        tracer(NIVEAU_INFO, n + " is linked to a connector");
        if (con->get_etat()->get_statut().estEnDefaut()) {
            tracer(NIVEAU_INFO, n + " = connector, faulted -> rejected");
            return 1;
        }
        if (con->get_enCharge()) {
            tracer(NIVEAU_INFO, n + " = connector, charging -> scheduled");
            reponse = 2;
        }
    } else if (pdc != nullptr) {
        tracer(NIVEAU_INFO, n + " is linked to an EVSE");
        if (tousEnDefaut(*pdc)) {
            tracer(NIVEAU_INFO, n + " = EVSE, with all connectors as faulted -> rejected");
            return 1;
        }
        if (pdc->unConnecteurEnCharge()) {
            tracer(NIVEAU_INFO, nBlanc + " = EVSE, at least one connector charging -> scheduled");
            reponse = 2;
        }
    } else {
        tracer(NIVEAU_INFO, n + " is for all EVSE / connectors");
        for (const PDC* p : modele->get_PDCs()) {
            if (tousEnDefaut(*p)) {
                tracer(NIVEAU_INFO,
                       n + " = ALL, with at least one EVSE with all connectors as faulted -> rejected");
                return 1;
            }
            if (p->unConnecteurEnCharge()) {
                tracer(NIVEAU_INFO,
                       nBlanc + " = ALL, with at least one EVSE with a connector charging -> scheduled");
                reponse = 2;
            }
        }
    }
    bool refus = false;
    bool enPlace = false;
    const bool applique =
        modele->forcerIndisponibilite(unite, inoperative == 1, refus, true, &enPlace) == 1;
    tracer(NIVEAU_INFO, n + " + type: " + type + (applique ? " -> applied" : " -> cannot be applied"));
    // Not applied for a reason other than a state already in place (a fault): refused.
    if (refus || (!applique && !enPlace))
        return 1;
    return reponse;
}

int GestionOCPP::traiter_UnlockConnector(const std::string& tag, const std::string& prefixe,
                                         unsigned unite)
{
    const std::string n = "connectorId: " + std::to_string(unite);
    auto tracer = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, prefixe + texte);
    };
    if (!ConfigurationProduit::instance().estVariante0()) {
        tracer(NIVEAU_ERREUR, n + " + UnlockConnector on unsupported device");
        return 2;
    }
    SysModel* modele = get_model();
    if (modele == nullptr)
        return 1;
    PDC* pdc = modele->get_PDC(unite);
    Connecteur* con = pdc == nullptr ? modele->get_connecteur(unite) : nullptr;
    std::vector<Connecteur*> cibles;
    if (con != nullptr) {
        tracer(NIVEAU_ERREUR, n + " is linked to a connector");
        cibles.push_back(con);
    } else if (pdc != nullptr) {
        tracer(NIVEAU_ERREUR, n + " is linked to an EVSE");
        cibles = pdc->get_enfants();
    } else if (unite == 0) {
        tracer(NIVEAU_ERREUR, n + " is for all EVSE / connectors");
        for (const PDC* p : modele->get_PDCs())
            for (Connecteur* c : p->get_enfants())
                cibles.push_back(c);
    } else {
        tracer(NIVEAU_ERREUR, n + " -> no match found -> rejected");
        return 1;
    }

    // A hatch never opens on a charge, launched or waiting for the power unit, confirmed or not:
    // the charge is ended, or the launch cancelled, first. A sequence that has already ended its
    // charge (its end phase, a simulated unplug) gets no stop: the stop would be left pending for
    // a charge that is over, and its lane may be launched again before the command step.
    std::vector<VoieDeCharge*> visees;
    for (VoieDeCharge* voie : listeVoies) {
        const bool visee = std::any_of(cibles.begin(), cibles.end(), [voie](const Connecteur* c) {
            return c->get_id() == voie->get_id();
        });
        if (!visee)
            continue;
        visees.push_back(voie);
        if (voie->demanderArretDiffere(RAISON_UNLOCK_COMMAND))
            tracer(NIVEAU_INFO, "connector " + std::to_string(voie->get_id()) +
                                    " charging -> stop (UnlockCommand)");
    }
    // Off: no charge held any more (the stopped ones in their end phase or cancelled), no power
    // asked of the power unit or the AC board, and the board itself reporting its output off (the
    // vehicle may still be plugged: unlocking is what lets it go, and the transaction closes once
    // it has). Neither a charge that ends nor the connector's status is the board's word: after a
    // restart the status reads Available over a board that still charges. A board that does not
    // answer, or has not reported since the start, gives no word: its output is unknown, and the
    // hatch stays shut.
    const auto horsTension = [](const VoieDeCharge* v) {
        return !v->get_chargeArretable() && v->get_puissanceCoupee();
    };
    const auto attente = [&horsTension](const VoieDeCharge* v) {
        return attenteDe(*v, horsTension(v));
    };
    for (const VoieDeCharge* voie : visees) {
        const std::string attend = attente(voie).enAttente();
        if (!attend.empty())
            tracer(NIVEAU_INFO, "connector " + std::to_string(voie->get_id()) + " -> " + attend);
    }
    const bool finies = attendre_condition(ATTENTE_FIN_CHARGE, [&visees, &horsTension] {
        return std::all_of(visees.begin(), visees.end(), horsTension);
    });
    if (!finies) {
        // The most telling of the lanes' waits says why.
        Attente pire;
        for (const VoieDeCharge* voie : visees) {
            const Attente a = attente(voie);
            if (a.quoi > pire.quoi)
                pire = a;
        }
        tracer(NIVEAU_ERREUR, n + " -> " + pire.echec() + " -> UnlockFailed");
        return 1;
    }

    for (Connecteur* c : cibles)
        c->set_demandeOuverture(true);
    const ChargePointInfos* infos = get_infosBorne();
    tracer(NIVEAU_INFO, "UnlockConnectorCommandDuration currently set to " +
                            std::to_string(infos != nullptr ? infos->get_UnlockConnectorCommandDuration()
                                                            : 0) +
                            " seconds");
    attendre_condition(ATTENTE_TRAPPE, [&cibles] {
        return std::none_of(cibles.begin(), cibles.end(),
                            [](const Connecteur* c) { return c->get_demandeOuverture(); });
    });
    // A request still there was not taken: withdrawn, so that no hatch opens after the answer.
    bool nonPrise = false;
    for (Connecteur* c : cibles)
        nonPrise = c->prendreDemandeOuverture() || nonPrise;
    if (nonPrise || cibles.empty()) {
        tracer(NIVEAU_ERREUR, n + " -> hatch not opened -> UnlockFailed");
        return 1;
    }
    tracer(NIVEAU_INFO, n + " -> done");
    return 0;
}
