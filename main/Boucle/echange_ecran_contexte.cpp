/*
 * Fills the screen buffer with the context's answers and carries out the screen side's requests.
 * traiterEchangeEcran first writes the lane tables and the offered and validated identifier. It
 * then writes the selected lane's checks, the running shared and independent charges and the
 * session user's own charges, and last the save, cancel and start requests. Validation polls the
 * validation worker across passes: a request is queued on one pass and its result copied back on a
 * later one. Stop requests are acted on inside the user-charge step, guarded by a processed flag
 * that is reset once the screen withdraws the request.
 */
#include "Boucle/echange_ecran_contexte.h"

#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Boucle/charges_differees.h"
#include "common/log.h"
#include "identification/gestion_id_validation.h"
#include "Cartes/screen_buffer.h"

#include <cstdlib>

namespace {

const std::string TAG = "CTX";

void log(int niveau, const std::string& texte)
{
    journaliser(TAG, niveau, texte);
}

// Base-10 prefix of the text, so "12ab" gives 12, and "ab" or an empty text gives 0.
int lireEntier(const std::string& texte)
{
    return texte.empty() ? 0 : static_cast<int>(std::strtol(texte.c_str(), nullptr, 10));
}

void ecrireMessages(ScreenBuffer& tampon, const std::array<int, 3>& messages)
{
    tampon.set_session_ID_message_CODE(messages[0]);
    tampon.set_session_ID_message_ID(messages[1]);
    tampon.set_session_ID_message_PASS(messages[2]);
}

// The offered identifier: offered until the session reports it copied.
void offrirIdentifiant(ScreenBuffer& tampon)
{
    // Handshake with the screen side: while an id is offered and not yet copied it stays on offer.
    // Once the screen side sets the copied flag to 1, the next pass withdraws the offer and
    // empties the pending id; the screen side then sees it not copiable and resets the flag to 0.
    const std::string offre = tampon.get_id_aRecopier();
    if (!offre.empty() && tampon.get_session_ID_recopie() == 0) {
        tampon.set_session_ID_recopiable(true);
        tampon.set_session_ID_aRecopier(offre);
        return;
    }
    tampon.set_session_ID_recopiable(false);
    tampon.set_session_ID_aRecopier("");
    if (!offre.empty())
        tampon.set_id_aRecopier("");
}

// The validation of the session's identifier by the validation worker.
void valider(ScreenBuffer& tampon, GestionID_Validation* validation)
{
    const std::string id = tampon.get_session_ID();
    // No identifier: every answer goes back to its neutral value and no connector can be selected.
    if (id.empty()) {
        tampon.set_session_ID_valide(0);
        const bool aucun[ScreenBuffer::NOMBRE_VOIES] = {};
        tampon.set_session_ID_connecteurs_selectionnable(aucun);
        tampon.set_session_ID_puissanceMax(0);
        tampon.set_session_ID_type(ID_TYPE_UTILISATION);
        tampon.set_session_ID_refus(ID_REFUS_SANS_PRECISION);
        return;
    }
    // Request withdrawn: the answer and messages are zeroed, ready for the next request.
    if (!tampon.get_session_ID_valider()) {
        tampon.set_session_ID_valide(0);
        ecrireMessages(tampon, {0, 0, 0});
        return;
    }
    // Answered: the screen side withdraws the request.
    if (tampon.get_session_ID_valide() != 0 || validation == nullptr)
        return;
    // The first pass of a request queues the identifier with the selected lane and returns; later
    // passes find the entry and poll its state.
    const std::shared_ptr<IDAValider> entree = validation->listeIDAValider_trouverID(id);
    if (!entree) {
        validation->listeIDAValider_ajouterID(id, tampon.get_session_VoieSelectionnee());
        return;
    }
    const int etat = entree->get_etatValidation();
    // Still pending at the worker: the answer stays 0 and the request stays open.
    if (etat == MEG_RESULTAT_AUCUN) {
        tampon.set_session_ID_valide(0);
        ecrireMessages(tampon, {0, 0, 0});
        return;
    }
    const std::string message = entree->get_message();
    const std::array<int, 3> messages =
        message.empty() ? std::array<int, 3>{} : decouperMessageValidation(message);
    // 1 when accepted, 2 for any other finished state; with a nonzero answer, later passes return
    // early above until the request is withdrawn.
    tampon.set_session_ID_valide(etat == MEG_RESULTAT_ACCEPTE ? 1 : 2);
    bool tous[ScreenBuffer::NOMBRE_VOIES];
    std::fill(std::begin(tous), std::end(tous), true);
    tampon.set_session_ID_connecteurs_selectionnable(tous);
    tampon.set_session_ID_puissanceMax(static_cast<unsigned>(entree->get_puissanceMax()));
    tampon.set_session_parentId(entree->get_parent());
    tampon.set_session_ID_type(entree->get_type());
    tampon.set_session_ID_refus(entree->get_refus());
    ecrireMessages(tampon, messages);
    // Removing the entry means a fresh request for the same identifier queues it again instead of
    // reading a stale result.
    validation->listeIDAValider_retirerID(id);
}

// The stop of a charge of the session's user: once per request. A charge already in its end
// phase keeps its own reason.
void arreterSiDemande(ScreenBuffer& tampon, VoieDeCharge& voie, bool parParent,
                      const std::string& parent)
{
    // No stop requested: the processed flag is cleared so the next request is acted on.
    if (!tampon.get_commandeCharge_stop()) {
        tampon.set_commande_stop_traitee(0);
        return;
    }
    // Already acted on for this request; the flag stays 1 until the request is withdrawn.
    if (tampon.get_commande_stop_traitee() != 0)
        return;
    const std::string debut = "---- > Commande stop sur voie " + std::to_string(voie.get_id());
    if (parParent)
        log(NIVEAU_INFO, debut + " -> parentIDs correspondent (" + parentJournal(parent) + ")");
    log(NIVEAU_INFO, debut + " -> stop ");
    voie.donnerRaisonArret(RAISON_LOCAL);
    voie.executerCommande(COMMANDE_ARRET, false);
    tampon.set_commande_stop_traitee(1);
}

// The shared, independent and delayed charges of the session's user.
void chargesDeLUtilisateur(ScreenBuffer& tampon, VoieDeCharge* partagee,
                           const ChargesDifferees& charges)
{
    const std::string id = tampon.get_session_ID();
    const std::string parent = tampon.get_session_parentId();
    if (id.empty()) {
        tampon.set_charge_sessionID_correspond(0);
        tampon.set_chargeIndep_sessionID_correspond(0);
        tampon.set_chargeDifferee_sessionID_correspond(0);
        tampon.set_chargeDifferee_voie(0);
        tampon.set_chargeDifferee_estimationTemps("00:00:00");
        tampon.set_chargeDifferee_position(0);
        return;
    }
    if (!tampon.get_charge_estEnCours()) {
        tampon.set_charge_sessionID_correspond(0);
    } else if (partagee == nullptr) {
        tampon.set_charge_sessionID_correspond(2);
    } else {
        const InfosCharge& charge = *partagee->get_infosCharge();
        const bool parId = charge.estIdentifiant(id);
        // A parent match counts only when the identifier itself does not match, and is then logged
        // with the charge's parent.
        const bool parParent = !parId && charge.estParentId(parent);
        tampon.set_charge_sessionID_correspond(parId || parParent ? 1 : 2);
        if (parId || parParent)
            arreterSiDemande(tampon, *partagee, parParent, charge.get_parentId());
    }
    // The shared and independent stops share one processed flag, so a single stop request stops at
    // most the first of the two that matches.
    if (VoieDeCharge* independante = trouverVoieIndependanteDeLId(id, parent)) {
        tampon.set_chargeIndep_sessionID_correspond(1);
        const InfosCharge& charge = *independante->get_infosCharge();
        // parParent is true whenever the identifier does not match the charge directly.
        arreterSiDemande(tampon, *independante, !charge.estIdentifiant(id), charge.get_parentId());
    } else {
        tampon.set_chargeIndep_sessionID_correspond(2);
    }
    // Correspond codes here: 0 with no identifier, 1 for a match, 2 for none.
    if (const std::optional<ChargeDifferee> differee = charges.trouverID(id)) {
        tampon.set_chargeDifferee_sessionID_correspond(1);
        tampon.set_chargeDifferee_voie(static_cast<int>(differee->voie));
        tampon.set_chargeDifferee_estimationTemps(charges.estimationTemps(*differee));
        tampon.set_chargeDifferee_position(charges.position(*differee));
    } else {
        tampon.set_chargeDifferee_sessionID_correspond(2);
        tampon.set_chargeDifferee_voie(0);
        tampon.set_chargeDifferee_estimationTemps("00:00:00");
        tampon.set_chargeDifferee_position(0);
    }
}

// Queues the delayed charge from the session's identifier, lane and chosen time; always answers 1.
int sauvegarderDifferee(ScreenBuffer& tampon, ChargesDifferees& charges)
{
    const ChargeDifferee charge{tampon.get_session_ID(),
                                static_cast<unsigned>(tampon.get_session_VoieSelectionnee()),
                                tampon.get_session_TempsSelectionne()};
    const std::string debut = "---- > Charge différée sur voie " + std::to_string(charge.voie);
    log(NIVEAU_INFO, debut + " -> ID: " + identifiantJournal(charge.id));
    log(NIVEAU_INFO, debut + " -> temps: " + charge.temps);
    log(NIVEAU_INFO, debut + " -> sauvegarde ");
    charges.ajouter(charge);
    return 1;
}

// Answers 2 and logs an error when the identifier has no delayed charge, else cancels it and
// answers 1.
int annulerDifferee(ScreenBuffer& tampon, ChargesDifferees& charges)
{
    const std::string id = tampon.get_session_ID();
    const std::optional<ChargeDifferee> charge = charges.trouverID(id);
    if (!charge) {
        log(NIVEAU_ERREUR, "---- > DEMANDE DE RETRAIT CHARGE DIFFEREE POUR ID " + identifiantJournal(id) +
                               "- REFUS - CHARGE NON TROUVEE");
        return 2;
    }
    const std::string debut = "---- > Charge différée sur voie " + std::to_string(charge->voie);
    log(NIVEAU_INFO, debut + " -> ID: " + identifiantJournal(id));
    log(NIVEAU_INFO, debut + " -> temps: " + charge->temps);
    log(NIVEAU_INFO, debut + " -> annulation ");
    charges.annuler(*charge);
    return 1;
}

int demarrer(ScreenBuffer& tampon)
{
    const std::string id = tampon.get_session_ID();
    const int n = tampon.get_session_VoieSelectionnee();
    const std::string temps = tampon.get_session_TempsSelectionne();
    const unsigned puissance = tampon.get_session_puissanceMax();
    const std::string parent = tampon.get_session_parentId();
    // Lane 0 or a negative selection is never looked up and ends in answer 2.
    VoieDeCharge* voie = n > 0 ? trouverVoie(static_cast<unsigned>(n)) : nullptr;
    if (voie == nullptr) {
        log(NIVEAU_ERREUR, "---- > Commande start sur voie" + std::to_string(n) +
                               " -> start non effectué, voie non trouvée ");
        return 2;
    }
    const std::string debut = "---- > Charge sur voie " + std::to_string(n);
    log(NIVEAU_INFO, debut + " -> ID:        " + identifiantJournal(id));
    log(NIVEAU_INFO, debut + " -> parentID:  " + parentJournal(parent));
    log(NIVEAU_INFO, debut + " -> temps:     " + temps);
    log(NIVEAU_INFO, debut + " -> puissance: " + std::to_string(puissance));
    log(NIVEAU_INFO, debut + " -> lancement ");
    // 1 when the charge launched, 2 otherwise.
    return lancerCharge(*voie, id, temps, puissance, parent, false) ? 1 : 2;
}

}  // namespace

// Trace of "C7 123 456": the first cut keeps "C7" and logs "123 ***", the second keeps "123" and
// logs "***", and "456" is left as the password. The first character of "C7" is dropped whatever
// it is, giving {7, 123, 456}. "C7 123" is cut once, giving {7, 0, 123}. Past three fields the
// password keeps the rest, so "C7 1 2 3" gives {7, 1, 2}.
std::array<int, 3> decouperMessageValidation(const std::string& message)
{
    std::array<std::string, 3> champs;
    std::string reste = message;
    int coupes = 0;
    for (std::size_t blanc; coupes < 2 && (blanc = reste.find(' ')) != std::string::npos;
         ++coupes) {
        champs[static_cast<std::size_t>(coupes)] = reste.substr(0, blanc);
        log(NIVEAU_INFO, "message_champs " + std::to_string(coupes) + ": " +
                             champs[static_cast<std::size_t>(coupes)]);
        reste = reste.substr(blanc + 1);
        // What is left after the last cut is the password: never shown.
        const std::size_t suivant = coupes == 0 ? reste.find(' ') : std::string::npos;
        log(NIVEAU_INFO, "reste: " + (suivant == std::string::npos ? std::string("***")
                                                                   : reste.substr(0, suivant + 1) + "***"));
    }
    champs[2] = reste;
    const std::string code = champs[0].empty() ? "" : champs[0].substr(1);
    log(NIVEAU_INFO, "mess_CODE: " + code);
    log(NIVEAU_INFO, "mess_ID: " + champs[1]);
    log(NIVEAU_INFO, "mess_PASS: ***");
    return {lireEntier(code), lireEntier(champs[1]), lireEntier(champs[2])};
}

void traiterEchangeEcran(ScreenBuffer& tampon, GestionID_Validation* validation,
                         ChargesDifferees& charges)
{
    tampon.set_voie_estEnCharge(voiesEnCharge().data());
    tampon.set_voie_estDispo(voiesDisponibles().data());
    offrirIdentifiant(tampon);
    valider(tampon, validation);
    tampon.set_chargeIndep_dispo_existe(existeVoieIndependanteLibre());

    const int choisie = tampon.get_session_VoieSelectionnee();
    // No selection or an unknown lane answers 0 for both checks; otherwise 1 means yes and 2 means
    // no.
    if (VoieDeCharge* voie = choisie > 0 ? trouverVoie(static_cast<unsigned>(choisie)) : nullptr) {
        tampon.set_session_VoieSelectionnee_permise(voieEstPermise(*voie) ? 1 : 2);
        tampon.set_session_VoieSelectionnee_independante(voie->estIndependante() ? 1 : 2);
    } else {
        tampon.set_session_VoieSelectionnee_permise(0);
        tampon.set_session_VoieSelectionnee_independante(0);
    }

    VoieDeCharge* partagee = trouverVoiePartageeLancee();
    tampon.set_charge_estEnCours(partagee != nullptr);
    tampon.set_charge_voie(partagee != nullptr ? static_cast<int>(partagee->get_id()) : 0);
    tampon.set_charge_confirmeeLancee(partagee != nullptr);
    // Without a running shared charge it is reported interrupted and finished.
    tampon.set_charge_interrompue(partagee == nullptr || partagee->get_finSequenceEnCours());
    tampon.set_charge_confirmeeTerminee(partagee == nullptr || partagee->get_sequenceCloturee());
    // The processed flag is cleared here too, because arreterSiDemande only runs when the user
    // matches a running charge.
    if (tampon.get_commande_stop_traitee() != 0 && !tampon.get_commandeCharge_stop())
        tampon.set_commande_stop_traitee(0);

    VoieDeCharge* independante = trouverVoieIndependanteLancee();
    tampon.set_chargeIndep_voie(independante != nullptr ? static_cast<int>(independante->get_id())
                                                        : 0);
    tampon.set_chargeIndep_confirmeeLancee(independante != nullptr);
    tampon.set_chargeIndep_interrompue(independante == nullptr ||
                                       independante->get_finSequenceEnCours());
    tampon.set_chargeIndep_confirmeeTerminee(independante == nullptr ||
                                             independante->get_sequenceCloturee());

    // Runs after the shared charge fields are set, as it reads charge_estEnCours, and after the
    // processed flag reset above.
    chargesDeLUtilisateur(tampon, partagee, charges);
    tampon.set_chargeDifferee_prochaine_estimationTemps(charges.prochaineEstimationTemps());
    tampon.set_chargeDifferee_prochaine_position(charges.prochainePosition());

    // Requests are handed to the buffer last, in the order save, cancel, start, after every answer
    // above is written.
    tampon.traiterDemande(ScreenBuffer::DEMANDE_SAUVEGARDE,
                          [&] { return sauvegarderDifferee(tampon, charges); });
    tampon.traiterDemande(ScreenBuffer::DEMANDE_ANNULATION,
                          [&] { return annulerDifferee(tampon, charges); });
    tampon.traiterDemande(ScreenBuffer::DEMANDE_START, [&] { return demarrer(tampon); });
}
