/*
 * Runs the screen side of the buffer exchange each pass, reading the answers the context side
 * wrote and writing requests it will read on its next pass. actualiserMEG first settles pending
 * side tasks: the identifier copy onto a running charge, the emergency-stop, door and D1 states,
 * and boot. It then gathers the identifier from a keyed code, a badge or an offered SMS copy. Next
 * it hands validation and lane answers to the machine, and last it runs the four command
 * handshakes through passerCommande. Badge acquisition also drives the board reader through the
 * CAN manager.
 */
#include "Boucle/echange_ecran_session.h"

#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Cartes/gestion_can.h"
#include "ihm/meg.h"
#include "Cartes/screen_buffer.h"

#include <QMetaObject>

#include <array>

namespace {

// Replaces the user id of the running charge of that lane.
void recopierIdSurVoieEnCharge(const std::string& id, unsigned voie)
{
    // Every lane with a running sequence and that number gets the identifier.
    for (VoieDeCharge* v : listeVoies)
        if (v->get_sequenceEnCours() && v->get_id() == voie)
            v->get_infosCharge()->set_idTag(id);
}

void oublierBadge()
{
    // Clears both the stored size and the stored bytes of the last badge.
    const uint8_t zeros[TAILLE_BADGE_MAX] = {};
    set_tailleBadge(0);
    set_rfid_arm_ID(zeros);
}

// The reader started and commanded while the machine waits for a badge; the badge read becomes
// the session's identifier. Returns the reader command of the pass.
bool lireBadge(ScreenBuffer& tampon, MEG& meg, GestionCAN* can)
{
    const bool demandee = meg.get_session_ID_acquisitionDemandee();
    bool lecteur = false;
    if (demandee && meg.get_session_ID_acquerir_RFID()) {
        // The reader start is sent once per request, then the flag is dropped.
        if (meg.get_session_ID_RFID_envoyerClef()) {
            // DirectConnection runs the slot in this thread before the call returns.
            if (can != nullptr)
                QMetaObject::invokeMethod(can, "slot_CAN_rfid_lancement", Qt::DirectConnection);
            meg.set_session_ID_RFID_envoyerClef(false);
        }
        // The reader stays commanded until a nonempty badge arrives; then acquisition ends for
        // RFID and SMS alike, and the badge is forgotten so it is not read twice.
        lecteur = true;
        const std::string badge = get_rfid_arm_ID();
        if (!badge.empty()) {
            lecteur = false;
            meg.set_session_ID(badge);
            meg.set_session_ID_acquisitionDemandee(false);
            meg.set_session_ID_acquerir_RFID(false);
            meg.set_session_ID_acquerir_SMS(false);
            oublierBadge();
        }
    } else {
        // A badge presented while nobody waits for one is dropped, so that it never becomes
        // the identifier of a later session.
        oublierBadge();
    }
    if (demandee && meg.get_session_ID_acquerir_SMS()) {
        // Nothing on offer: both copied flags are reset, readying the next offer.
        if (!tampon.get_session_ID_recopiable()) {
            meg.set_session_ID_recopie(MEG_RESULTAT_AUCUN);
            tampon.set_session_ID_recopie(0);
        } else if (meg.get_session_ID_recopie() == MEG_RESULTAT_AUCUN) {
            meg.set_session_ID(tampon.get_session_ID_aRecopier());
            meg.set_session_ID_recopie(MEG_RESULTAT_ACCEPTE);
            tampon.set_session_ID_recopie(1);
        }
    }
    return lecteur;
}

void passerMessages(ScreenBuffer& tampon, MEG& meg, bool remettreAZero)
{
    meg.set_session_ID_message_CODE(remettreAZero ? 0 : tampon.get_session_ID_message_CODE());
    meg.set_session_ID_message_ID(remettreAZero ? 0 : tampon.get_session_ID_message_ID());
    meg.set_session_ID_message_PASS(remettreAZero ? 0 : tampon.get_session_ID_message_PASS());
}

// One command of the machine through the buffer: its request handed over, its answer handed back
// and the request dropped once answered.
void passerCommande(ScreenBuffer& tampon, const EchangeEcran& echange, bool demande,
                    void (MEG::*resultat)(meg_resultat), void (MEG::*requete)(bool), MEG& meg)
{
    // Answer 0 means still pending: the machine reads 0 and its request stays raised; any other
    // answer is passed on and the request is dropped.
    const int reponse = tampon.passerDemande(echange, demande);
    (meg.*resultat)(static_cast<meg_resultat>(reponse));
    if (reponse != 0)
        (meg.*requete)(false);
}

}  // namespace

void actualiserMEG(ScreenBuffer& tampon, MEG& meg, GestionCAN* can)
{
    const std::string aRecopier = meg.get_id_aRecopierSurVoieEnCharge_id();
    if (!aRecopier.empty()) {
        // Lane 0 is skipped, but the pending copy is reset in every case.
        if (const uint voie = meg.get_id_aRecopierSurVoieEnCharge_numero(); voie != 0)
            recopierIdSurVoieEnCharge(aRecopier, voie);
        meg.reset_id_aRecopierSurVoieEnCharge();
    }

    const int etatARU = tampon.get_etatARU();
    // State 1 is non-resetable and 2 resetable; any other value clears both.
    tampon.set_enARU_nonResetable(etatARU == 1);
    tampon.set_enARU_resetable(etatARU == 2);
    meg.set_enARU_resetable(tampon.get_enARU_resetable());
    meg.set_enARU_nonResetable(tampon.get_enARU_nonResetable());
    meg.set_retourTOR_d1(get_d1Abaisse());
    meg.set_retourTOR_porte(get_porteOuverte());
    // Latched: once the machine has seen boot finished, it is not read again from the buffer.
    if (!meg.get_boot_termine())
        meg.set_boot_termine(tampon.get_boot_termine());

    const std::string code = meg.get_session_otp_saisieClavier();
    // Cleared after use so the keyed code becomes the identifier once; a badge or SMS copy read
    // later in this pass overwrites it.
    if (!code.empty()) {
        meg.set_session_otp_saisieClavier("");
        meg.set_session_ID(code);
    }

    const bool lecteur = lireBadge(tampon, meg, can);
    // The reader command is sent on every pass, false unless a badge is still awaited.
    if (can != nullptr)
        QMetaObject::invokeMethod(can, "RFID_set_commande", Qt::DirectConnection,
                                  Q_ARG(bool, lecteur));

    const std::string id = meg.get_session_ID();
    tampon.set_session_ID(id);
    // Empty identifier: the machine's validation outputs go back to neutral before the validation
    // handshake below.
    if (id.empty()) {
        tampon.set_session_parentId("");
        meg.set_session_ID_valide(MEG_RESULTAT_AUCUN);
        bool aucun[MEG::NOMBRE_CONNECTEURS] = {};
        meg.set_session_ID_connecteurs_selectionnable(aucun);
        meg.set_session_ID_puissanceMax(0);
        meg.set_session_ID_type(ID_TYPE_UTILISATION);
        meg.set_session_ID_refus(ID_REFUS_SANS_PRECISION);
        passerMessages(tampon, meg, true);
    }

    const bool valider = meg.get_session_ID_valider();
    const int valide = tampon.passerDemande(ScreenBuffer::DEMANDE_VALIDATION, valider);
    meg.set_session_ID_valide(static_cast<meg_resultat>(valide));
    // On an answer the validation results are copied over and the machine's request is dropped;
    // while the request is raised but still pending, the messages stay 0.
    if (valide != 0) {
        bool selectionnables[MEG::NOMBRE_CONNECTEURS];
        tampon.get_session_ID_connecteurs_selectionnable(selectionnables);
        meg.set_session_ID_connecteurs_selectionnable(selectionnables);
        meg.set_session_ID_puissanceMax(tampon.get_session_puissanceMax());
        meg.set_session_ID_type(static_cast<e_id_type>(tampon.get_session_ID_type()));
        meg.set_session_ID_refus(static_cast<e_id_refus>(tampon.get_session_ID_refus()));
        passerMessages(tampon, meg, false);
        meg.set_session_ID_valider(false);
    } else if (valider) {
        passerMessages(tampon, meg, true);
    }

    const int choisie = meg.get_session_VoieSelectionnee();
    tampon.set_session_VoieSelectionnee(choisie);
    // No lane chosen: both answers go to 0 whatever the buffer holds.
    meg.set_session_VoieSelectionnee_permise(static_cast<meg_resultat>(
        choisie != 0 ? tampon.get_session_VoieSelectionnee_permise() : 0));
    meg.set_session_VoieSelectionnee_independante(static_cast<meg_resultat>(
        choisie != 0 ? tampon.get_session_VoieSelectionnee_independante() : 0));

    bool table[MEG::NOMBRE_CONNECTEURS];
    tampon.get_voie_estEnCharge(table);
    meg.set_voie_estEnCharge(table);
    tampon.get_voie_estDispo(table);
    meg.set_voie_estDispo(table);

    meg.set_charge_estEnCours(tampon.get_charge_estEnCours());
    meg.set_charge_voie(tampon.get_charge_voie());
    // Each charge's lane is checked with voieEstGeree; 0 is passed when no such charge exists.
    meg.set_session_charge_voieEstGeree(
        tampon.voieEstGeree(static_cast<unsigned>(tampon.get_charge_voie())));
    meg.set_session_parentId(tampon.get_session_parentId());
    meg.set_charge_confirmeeLancee(tampon.get_charge_confirmeeLancee());
    meg.set_charge_interrompue(tampon.get_charge_interrompue());
    meg.set_charge_confirmeeTerminee(tampon.get_charge_confirmeeTerminee());
    meg.set_charge_sessionID_correspond(
        static_cast<meg_resultat>(tampon.get_charge_sessionID_correspond()));
    meg.set_chargeIndep_dispo_existe(tampon.get_chargeIndep_dispo_existe());
    meg.set_chargeIndep_sessionID_correspond(
        static_cast<meg_resultat>(tampon.get_chargeIndep_sessionID_correspond()));
    meg.set_chargeIndep_voie(tampon.get_chargeIndep_voie());
    meg.set_session_chargeIndep_voieEstGeree(
        tampon.voieEstGeree(static_cast<unsigned>(tampon.get_chargeIndep_voie())));
    meg.set_chargeIndep_confirmeeLancee(tampon.get_chargeIndep_confirmeeLancee());
    meg.set_chargeIndep_interrompue(tampon.get_chargeIndep_interrompue());
    meg.set_chargeIndep_confirmeeTerminee(tampon.get_chargeIndep_confirmeeTerminee());
    meg.set_chargeDifferee_sessionID_correspond(
        static_cast<meg_resultat>(tampon.get_chargeDifferee_sessionID_correspond()));
    meg.set_chargeDifferee_voie(tampon.get_chargeDifferee_voie());
    meg.set_session_chargeDiff_voieEstGeree(
        tampon.voieEstGeree(static_cast<unsigned>(tampon.get_chargeDifferee_voie())));
    meg.set_chargeDifferee_estimationTemps(tampon.get_chargeDifferee_estimationTemps());
    meg.set_chargeDifferee_position(tampon.get_chargeDifferee_position());
    meg.set_chargeDifferee_prochaine_estimationTemps(
        tampon.get_chargeDifferee_prochaine_estimationTemps());
    meg.set_chargeDifferee_prochaine_position(tampon.get_chargeDifferee_prochaine_position());

    // The chosen time reaches the context side on its next pass, before the requests below are
    // acted on there.
    tampon.set_session_TempsSelectionne(meg.get_session_TempsSelectionne());

    passerCommande(tampon, ScreenBuffer::DEMANDE_SAUVEGARDE, meg.get_chargeDifferee_sauvegarder(),
                   &MEG::set_chargeDifferee_sauvegardee, &MEG::set_chargeDifferee_sauvegarder, meg);
    passerCommande(tampon, ScreenBuffer::DEMANDE_ANNULATION, meg.get_chargeDifferee_annuler(),
                   &MEG::set_chargeDifferee_annulee, &MEG::set_chargeDifferee_annuler, meg);
    passerCommande(tampon, ScreenBuffer::DEMANDE_START, meg.get_commandeCharge_start(),
                   &MEG::set_commande_start_traitee, &MEG::set_commandeCharge_start, meg);
    passerCommande(tampon, ScreenBuffer::DEMANDE_STOP, meg.get_commandeCharge_stop(),
                   &MEG::set_commande_stop_traitee, &MEG::set_commandeCharge_stop, meg);
}
