/*
 * Reads the station model and a lane's state to fill a SituationConnecteur, and turns the
 * station's wall clock into the whole seconds since 1970 that profiles use.
 */
#include "remote_management/situation_voie.h"

#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "system/clock.h"

#include <chrono>

Connecteur* connecteurDeVoie(const VoieDeCharge& voie)
{
    Model* modele = get_model();
    return modele != nullptr ? modele->get_connecteur(voie.get_id()) : nullptr;
}

Instant instantStation()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               plateforme::horloge().wall().time_since_epoch())
        .count();
}

SituationConnecteur situationConnecteur(Connecteur& c)
{
    SituationConnecteur s;
    s.connecteur = c.get_id();
    s.phases = c.get_nombrePhases();
    s.pMaxInstallee = c.get_limitesEnergie().get_limiteInstallee();
    return s;
}

std::optional<int32_t> transactionEnCours(VoieDeCharge& voie)
{
    // A charge paused by the vehicle or the station keeps its transaction and its TxProfile.
    const int statut = voie.get_statutConnecteur();
    const int32_t transaction = voie.get_infosTransaction()->get_transactionId();
    // While the lane is charging, its transaction id is returned as it stands. For an occupied
    // status that is not charging, an id is returned only when it is not 0, so 0 then means no
    // transaction.
    if (statut == STATUT_EN_CHARGE || (estStatutOccupe(statut) && transaction != 0))
        return transaction;
    return std::nullopt;
}

SituationConnecteur situationVoie(VoieDeCharge& voie)
{
    SituationConnecteur s;
    // The lane's id is set first, so a lane whose model has no connector still names its
    // connector. Otherwise situationConnecteur() replaces the whole record, id, phases and pMax
    // included.
    s.connecteur = voie.get_id();
    if (Connecteur* c = connecteurDeVoie(voie))
        s = situationConnecteur(*c);
    s.transaction = transactionEnCours(voie);
    if (voie.get_chargeLancee())
        s.secondesCharge = voie.get_infosCharge()->get_chronometre()->elapsed() / 1000;
    return s;
}

