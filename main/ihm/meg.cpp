/*
 * Implements the session and screen machine's accessors and the small tools its steps are built
 * from. Macros generate most getters and setters, and each one locks the recursive mutex and
 * copies its value in or out. Hand-written accessors convert texts between std::string and QString
 * as Latin-1, and copy the 90-entry connector tables. The private tools take no lock of their own
 * and change the current state, the single timer on the monotonic clock, the recorded panel and
 * the pending SMS or remote requests. relierPanneaux must run before any panel signal reaches the
 * screens, because each panel is shown by emitting its signal.
 */
#include "ihm/meg.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "gestion_contexte.h"
#include "system/clock.h"

#include <QMetaMethod>

#include <algorithm>
#include <cstring>

namespace {

// The name texts of the panels, by number (the two reservation refusals have none).
const char* const NOMS_PANNEAUX[] = {
    "",
    "VOIE_ATTENTE_PERMISSION", "REDIRECTION_AUTRE_ECRAN", "CHARGE_ATTENTE_LANCEE",
    "CHARGE_ANNULEE", "CHARGE_INFOS", "CHARGES_MULTIPLES_INFOS", "CHARGE_ID_ATTENTE_ACQUISITION",
    "CHARGE_ATTENTE_TERMINEE", "CHARGEINDEPENDANTE_ANNULEE", "CHARGEINDEPENDANTE_INFOS",
    "CHARGEINDEPENDANTE_ATTENTE_TERMINEE", "CHARGEDIFFEREE_CONFIRMEE",
    "CHARGEDIFFEREE_ATTENTE_ANNULATION", "SESSION_FIN", "ARU_NON_RESETABLE", "ARU_RESETABLE",
    "ARU_RESETABLE_SORTIE", "TOUT_INOPERATIVE", "DEMANDE_CONFIRMATION_UTILISATEUR__STARTCHARGE",
    "OTP_INSTRUCTIONS", "OTP_SAISIE", "CHARGE_AUCUNE_SUR_VOIE",
    "CONFIRMATION_UTILISATEUR_ATTENTE_STOPCHARGE", "VOIE_AUCUNE_DISPO",
    "VOIE_AUCUNE_DISPO_POUR_ID", "PRISE__SELECTION_PARMIS_CHARGES",
    "PRISE__SELECTION_PARMIS_DISPOS", "CHOIX_METHODE_ID", "CHOIX_METHODE_ARRET", "ACCUEIL",
    "CHARGE_ACCUEIL", "", "", "VIERGE", "BOOT", "VEILLE", "LANGUE__SELECTION",
    "PRISE__SELECTION", "PANNEAU__MODE_PAIEMENT__SELECTION", "BADGE__ACQUISITION",
    "BADGE__VALIDATION", "BADGE__REFUS", "BADGE__ACCEPTE", "PRISE__REFUSEE",
    "TEMPS_STATIONNEMENT__SELECTION", "VE__ATTENTE_BRANCHEMENT", "VE__BRANCHEMENT_ANNULE",
    "SESSION_CREATION__PATIENTER", "SESSION__ERREUR__PRISE_INDISPO",
    "SESSION__ERREUR__CHARGE_REJETEE", "SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE",
    "SESSION_OUVERTE__LANCEMENT_IMMINENT", "SESSION_OUVERTE__DIFFEREE__INFOS",
    "SESSION_OUVERTE__DIFFEREE_ANNULEE", "SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS",
    "SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS",
    "SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE",
    "SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE", "SMS__NUMERO_EN_ID_POUR_SESSION",
    "REMOTE__IDSTART_EN_ID_POUR_SESSION", "REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP",
    "NFC__ACCUEIL", "NFC__CONDITIONS_GENERALES_DE_VENTE", "NFC__CAUTION__DEPOT",
    "NFC__CAUTION__TIMEOUT", "NFC__CAUTION__REFUSEE", "NFC__CAUTION__ERREUR",
    "NFC__CAUTION__ACCEPTEE", "NFC__UID__ACQUISITION", "NFC__UID__REFUS", "NFC__PAIEMENT",
    "NFC__PAIEMENT__ERREUR", "NFC__PAIEMENT__OK", "NFC__PROBLEME_TECHNIQUE",
    "NFC__PAIEMENT__END",
};

// Each byte becomes one Latin-1 character, and passing the size keeps embedded zero bytes instead
// of stopping at the first one.
QString enLatin1(const std::string& texte)
{
    return QString::fromLatin1(texte.data(), static_cast<qsizetype>(texte.size()));
}

}  // namespace

// Every connector starts as free, so until set_voie_estDispo is first called, availability does
// not restrict anything. The selectable table stays all false, so test_voie_estAutorisee_estDispo
// answers false until that table arrives.
MEG::MEG(GestionContexte* contexte_) : contexte(contexte_)
{
    voie_estDispo.fill(true);
}

MEG::~MEG() = default;

// Only MEG's own methods are walked (from methodOffset, which skips QObject's). Only signals whose
// name starts with sigAFF_PANNEAU are matched. Each one is connected signal-to-signal to the
// receiver's signal with the identical signature, so emitting here re-emits there. A signal with
// no counterpart is skipped silently, and the count returned is the only way to notice it.
int MEG::relierPanneaux(QObject* destinataire)
{
    int relies = 0;
    const QMetaObject* source = metaObject();
    const QMetaObject* cible = destinataire->metaObject();
    for (int i = source->methodOffset(); i < source->methodCount(); ++i) {
        const QMetaMethod signal = source->method(i);
        if (signal.methodType() != QMetaMethod::Signal ||
            !signal.name().startsWith("sigAFF_PANNEAU"))
            continue;
        // The signature includes the parameter list, so a receiver signal with the same name but
        // other parameters is not matched.
        const int j = cible->indexOfSignal(signal.methodSignature().constData());
        if (j >= 0 && connect(this, signal, destinataire, cible->method(j)))
            ++relies;
    }
    return relies;
}

void MEG::log(int niveau, const std::string& texte) const
{
    // Every line is logged under the "MEG" tag.
    journaliser(tag, niveau, texte);
}

// ---- Inputs and queries: each under the machine's mutex.

#define MEG_VERROU std::lock_guard<std::recursive_mutex> garde(verrou)
// The value is moved in under the lock, so a by-value std::string costs no second copy.
#define MEG_SETTER(nom, type, champ)                                                             \
    void MEG::nom(type v)                                                                        \
    {                                                                                            \
        MEG_VERROU;                                                                              \
        champ = std::move(v);                                                                    \
    }
// The field is returned by value while the lock is held, so the caller never holds a reference
// into the machine.
#define MEG_GETTER(nom, type, champ)                                                             \
    type MEG::nom() const                                                                        \
    {                                                                                            \
        MEG_VERROU;                                                                              \
        return champ;                                                                            \
    }
// Pairs a setter and a getter whose names need not follow the field's name.
#define MEG_ACCES(setter, getter, type, champ)                                                   \
    MEG_SETTER(setter, type, champ)                                                              \
    MEG_GETTER(getter, type, champ)
// Names the pair set_<field> and get_<field>.
#define MEG_CHAMP(type, champ) MEG_ACCES(set_##champ, get_##champ, type, champ)

// Where only a setter or only a getter is generated, the other side is written by hand below (a
// QString conversion) or does not exist because only the machine itself changes the field (etat,
// etat_precedent, the refusal reason).
MEG_CHAMP(bool, enARU_nonResetable)
MEG_CHAMP(bool, enARU_resetable)
MEG_CHAMP(bool, session_BoutonVALIDER_ARUresetable_sortie)
MEG_CHAMP(bool, session_ID_acquisitionDemandee)
MEG_CHAMP(bool, session_ID_RFID_envoyerClef)
MEG_CHAMP(bool, session_ID_acquerir_RFID)
MEG_CHAMP(bool, session_ID_acquerir_SMS)
MEG_ACCES(set_session_BoutonRETOUR_appuye, bouton_RETOUR, bool, session_BoutonRETOUR_appuye)
MEG_CHAMP(bool, session_BoutonSTOP_appuye)
MEG_ACCES(set_session_BoutonGENERIQUE_appuye, bouton_GENERIQUE,
          bool, session_BoutonGENERIQUE_appuye)
MEG_CHAMP(bool, session_BoutonGENERIQUEII_appuye)
MEG_CHAMP(bool, session_charge_voieEstGeree)
MEG_CHAMP(bool, session_chargeIndep_voieEstGeree)
MEG_CHAMP(bool, session_chargeDiff_voieEstGeree)
MEG_CHAMP(bool, boot_termine)
MEG_CHAMP(meg_resultat, commande_start_traitee)
MEG_CHAMP(meg_resultat, commande_stop_traitee)
MEG_CHAMP(meg_resultat, session_ID_valide)
MEG_CHAMP(meg_resultat, session_VoieSelectionnee_permise)
MEG_CHAMP(meg_resultat, session_VoieSelectionnee_independante)
MEG_CHAMP(bool, charge_estEnCours)
MEG_CHAMP(meg_resultat, charge_sessionID_correspond)
MEG_CHAMP(int, charge_voie)
MEG_CHAMP(bool, charge_confirmeeLancee)
MEG_CHAMP(bool, charge_interrompue)
MEG_CHAMP(bool, charge_confirmeeTerminee)
MEG_CHAMP(bool, chargeIndep_dispo_existe)
MEG_CHAMP(meg_resultat, chargeIndep_sessionID_correspond)
MEG_CHAMP(int, chargeIndep_voie)
MEG_CHAMP(bool, chargeIndep_confirmeeLancee)
MEG_CHAMP(bool, chargeIndep_interrompue)
MEG_CHAMP(bool, chargeIndep_confirmeeTerminee)
MEG_CHAMP(meg_resultat, chargeDifferee_sessionID_correspond)
MEG_CHAMP(int, chargeDifferee_voie)
MEG_SETTER(set_chargeDifferee_estimationTemps, std::string, chargeDifferee_estimationTemps)
MEG_CHAMP(int, chargeDifferee_position)
MEG_SETTER(set_chargeDifferee_prochaine_estimationTemps, std::string,
           chargeDifferee_prochaine_estimationTemps)
MEG_CHAMP(int, chargeDifferee_prochaine_position)
MEG_CHAMP(meg_resultat, chargeDifferee_annulee)
MEG_CHAMP(meg_resultat, chargeDifferee_sauvegardee)
MEG_CHAMP(int, session_ID_message_CODE)
MEG_CHAMP(int, session_ID_message_ID)
MEG_CHAMP(int, session_ID_message_PASS)
MEG_CHAMP(e_id_type, session_ID_type)
MEG_CHAMP(e_id_refus, session_ID_refus)
MEG_ACCES(set_session_ID_puissanceMax, get_session_puissanceMax, uint, session_ID_puissanceMax)
MEG_CHAMP(std::string, session_ID)
MEG_CHAMP(std::string, session_parentId)
MEG_CHAMP(meg_resultat, session_ID_recopie)
MEG_CHAMP(bool, session_ID_valider)
MEG_CHAMP(int, session_VoieSelectionnee)
MEG_GETTER(get_session_TempsSelectionne, std::string, session_TempsSelectionne)
MEG_CHAMP(bool, commandeCharge_start)
MEG_CHAMP(bool, commandeCharge_stop)
MEG_CHAMP(bool, chargeDifferee_annuler)
MEG_CHAMP(bool, chargeDifferee_sauvegarder)
MEG_CHAMP(bool, session_remoteStop_encours)
MEG_ACCES(set_remoteStart, remoteStart, bool, remoteStart_)
MEG_ACCES(set_remoteStart_ID, remoteStart_ID, std::string, remoteStart_ID_)
MEG_ACCES(set_remoteStart_VoieSelectionnee, remoteStart_VoieSelectionnee,
          uint, remoteStart_VoieSelectionnee_)
MEG_ACCES(set_remoteStart_Puissance, remoteStart_Puissance, uint, remoteStart_Puissance_)
MEG_ACCES(set_remoteStart_ouvre_session, remoteStart_ouvre_session,
          bool, remoteStart_ouvre_session_)
MEG_ACCES(set_remoteStop, remoteStop, bool, remoteStop_)
MEG_ACCES(set_remoteStop_ID, remoteStop_ID, std::string, remoteStop_ID_)
MEG_ACCES(set_remoteStop_VoieSelectionnee, remoteStop_VoieSelectionnee,
          uint, remoteStop_VoieSelectionnee_)
MEG_ACCES(set_remoteStop_shunt_validation, remoteStop_shunt_validation,
          bool, remoteStop_shunt_validation_)
MEG_ACCES(set_sms_ID, sms_ID, std::string, sms_ID_)
MEG_CHAMP(bool, retourTOR_porte)
MEG_CHAMP(bool, retourTOR_d1)
MEG_CHAMP(meg_panneau, panneauAffiche)
MEG_CHAMP(std::string, session_otp_saisieClavier)
MEG_GETTER(get_id_aRecopierSurVoieEnCharge_numero, uint, id_aRecopierSurVoieEnCharge_numero)
MEG_GETTER(get_id_aRecopierSurVoieEnCharge_id, std::string, id_aRecopierSurVoieEnCharge_id)
MEG_CHAMP(bool, session_paiement_via_nfc)
MEG_CHAMP(uint, session_displayGroupSelected)
MEG_CHAMP(bool, cableBranche)
MEG_GETTER(get_etat, int, etat)
MEG_GETTER(get_session_ID_motifRefus, int, session_ID_motifRefus)
MEG_GETTER(get_identificationPourArret, bool, identificationPourArret)
MEG_GETTER(get_etat_precedent, int, etat_precedent)

#undef MEG_CHAMP
#undef MEG_ACCES
#undef MEG_GETTER
#undef MEG_SETTER

void MEG::set_session_BoutonGENERIQUE_appuye(int i, bool v)
{
    // An index outside 0 to 3 changes nothing; for example, i = 4 or i = -1 is ignored.
    MEG_VERROU;
    if (i >= 0 && i < static_cast<int>(session_BoutonGENERIQUE_appuyes.size()))
        session_BoutonGENERIQUE_appuyes[static_cast<std::size_t>(i)] = v;
}

bool MEG::bouton_GENERIQUE(int i) const
{
    MEG_VERROU;
    // Short-circuit evaluation keeps an out-of-range index from reading the array, and such an
    // index answers false.
    return i >= 0 && i < static_cast<int>(session_BoutonGENERIQUE_appuyes.size()) &&
           session_BoutonGENERIQUE_appuyes[static_cast<std::size_t>(i)];
}

void MEG::reset_session_BoutonGENERIQUE_appuyes()
{
    MEG_VERROU;
    session_BoutonGENERIQUE_appuyes.fill(false);
}

void MEG::set_session_TempsSelectionne(QString v)
{
    MEG_VERROU;
    // Characters outside Latin-1 become '?' in the stored text.
    session_TempsSelectionne = v.toLatin1().toStdString();
}

QString MEG::get_chargeDifferee_estimationTemps() const
{
    MEG_VERROU;
    return enLatin1(chargeDifferee_estimationTemps);
}

QString MEG::get_chargeDifferee_prochaine_estimationTemps() const
{
    MEG_VERROU;
    return enLatin1(chargeDifferee_prochaine_estimationTemps);
}

QString MEG::aff_session_ID() const
{
    MEG_VERROU;
    return enLatin1(session_ID);
}

void MEG::set_session_ID_connecteurs_selectionnable(bool* v)
{
    MEG_VERROU;
    // Exactly 90 entries are read from v, so the caller's array must hold at least 90.
    std::copy_n(v, NOMBRE_CONNECTEURS, session_ID_connecteurs_selectionnable.begin());
}

void MEG::get_session_ID_connecteurs_selectionnable(bool* v) const
{
    MEG_VERROU;
    // Writes all 90 entries into v, which must have room for them.
    std::copy(session_ID_connecteurs_selectionnable.begin(),
              session_ID_connecteurs_selectionnable.end(), v);
}

void MEG::set_voie_estDispo(bool* v)
{
    MEG_VERROU;
    std::copy_n(v, NOMBRE_CONNECTEURS, voie_estDispo.begin());
}

void MEG::get_voie_estDispo(bool* v) const
{
    MEG_VERROU;
    std::copy(voie_estDispo.begin(), voie_estDispo.end(), v);
}

void MEG::set_voie_estEnCharge(bool* v)
{
    MEG_VERROU;
    std::copy_n(v, NOMBRE_CONNECTEURS, voie_estEnCharge.begin());
}

void MEG::get_voie_estEnCharge(bool* v) const
{
    MEG_VERROU;
    std::copy(voie_estEnCharge.begin(), voie_estEnCharge.end(), v);
}

void MEG::raz_sms_ID()
{
    MEG_VERROU;
    sms_ID_.clear();
}

uint MEG::get_countdown_aAfficher() const
{
    MEG_VERROU;
    // The countdown is kept in milliseconds, and dividing truncates it: 4999 shows as 4.
    return static_cast<uint>(countdown_aAfficher / 1000);
}

std::string MEG::get_panneauAffiche_str() const
{
    MEG_VERROU;
    // The panel number indexes the name table directly. For example, 42 gives "BADGE__REFUS".
    // Numbers 0, 32 and 33 give an empty name, and any number of 76 or more gives "".
    const auto numero = static_cast<std::size_t>(panneauAffiche);
    return numero < std::size(NOMS_PANNEAUX) ? NOMS_PANNEAUX[numero] : "";
}

bool MEG::lireTableConnecteurs(const TableConnecteurs& table, uint n) const
{
    // Bounds check: n = 90 or more answers false instead of reading past the array.
    return n < table.size() && table[n];
}

bool MEG::test_voie_estAutorisee_estDispo(uint n) const
{
    MEG_VERROU;
    // The connector must be free and also selectable for the session's identifier; either table
    // alone is not enough.
    return lireTableConnecteurs(voie_estDispo, n) &&
           lireTableConnecteurs(session_ID_connecteurs_selectionnable, n);
}

bool MEG::test_voie_estAutorisee_estEnCharge(uint n) const
{
    MEG_VERROU;
    return lireTableConnecteurs(voie_estEnCharge, n) &&
           lireTableConnecteurs(session_ID_connecteurs_selectionnable, n);
}

void MEG::set_id_aRecopierSurVoieEnCharge(uint numero, std::string id)
{
    MEG_VERROU;
    id_aRecopierSurVoieEnCharge_numero = numero;
    id_aRecopierSurVoieEnCharge_id = std::move(id);
}

void MEG::reset_id_aRecopierSurVoieEnCharge()
{
    // Goes through the locked setter; the recursive mutex lets the same thread lock it twice.
    set_id_aRecopierSurVoieEnCharge(0, "");
}

int MEG::nb_charges_en_cours() const
{
    MEG_VERROU;
    // Counts charging entries across all 90 connectors.
    return static_cast<int>(std::count(voie_estEnCharge.begin(), voie_estEnCharge.end(), true));
}

QString MEG::get_charge_temps_ecoule() const
{
    MEG_VERROU;
    // When no lane matches the selected number, an error is logged and a zero duration is shown
    // instead.
    if (VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee)))
        return voie->get_tempsEcoule();
    log(NIVEAU_ERREUR, "Voie inconnue");
    return QStringLiteral("00:00:00");
}

QString MEG::get_charge_conso() const
{
    MEG_VERROU;
    if (VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee)))
        return QString::fromStdString(voie->get_infosCharge()->get_energieTexte());
    log(NIVEAU_ERREUR, "Voie inconnue");
    return QStringLiteral("0");
}

QString MEG::get_charge_resume_duree() const
{
    MEG_VERROU;
    return resumeCharge_duree;
}

QString MEG::get_charge_resume_conso() const
{
    MEG_VERROU;
    return resumeCharge_conso;
}

bool MEG::get_charge_ouverteParCode() const
{
    MEG_VERROU;
    Connecteur* connecteur = connecteurSelectionne(false);
    // No selected connector answers false. Otherwise the answer depends on whether the session's
    // user identifier is a one-time code.
    return connecteur != nullptr && estCodeUnique(connecteur->get_session()->get_userID());
}

QString MEG::get_charge_instantPower() const
{
    MEG_VERROU;
    // Lane 0 means nothing is selected, so an empty text is returned. An unknown connector also
    // yields an empty text.
    if (session_VoieSelectionnee == 0)
        return {};
    const Connecteur* connecteur = connecteurSelectionne(false);
    return connecteur == nullptr ? QString() : QString::fromStdString(connecteur->decrire());
}

// ---- The machine's own tools.

void MEG::changerEtat(int n)
{
    // Asking for the current state again leaves etat_precedent alone, so after any real change it
    // names a different state. For example, 107 then 108 then 108 keeps 107 as the previous state.
    if (n == etat)
        return;
    etat_precedent = etat;
    etat = n;
}

void MEG::relancerMinuteur(int ms)
{
    minuteurArme = true;
    // Rearming replaces the one deadline. It is measured on the monotonic clock, so changing the
    // wall clock neither shortens nor stretches a wait.
    echeance = plateforme::horloge().monotonic() + std::chrono::milliseconds(ms);
}

void MEG::arreterMinuteur()
{
    minuteurArme = false;
}

bool MEG::minuteurExpire() const
{
    // A disarmed timer counts as expired, so a wait tested after arreterMinuteur passes at once.
    return !minuteurArme || plateforme::horloge().monotonic() >= echeance;
}

void MEG::afficher(void (MEG::*signal)(), meg_panneau panneau)
{
    // The signal is emitted through the member pointer. PANNEAU_AUCUN leaves the recorded panel as
    // it was.
    emit(this->*signal)();
    if (panneau != PANNEAU_AUCUN)
        panneauAffiche = panneau;
    // The panel shown, named after its signal, for whoever follows the station without seeing
    // its screens.
    std::string nom = QMetaMethod::fromSignal(signal).name().toStdString();
    // Drops the prefix and any underscores after it, so a signal named sigAFF_PANNEAU__X logs as
    // X. A name made of the prefix and underscores only becomes empty.
    nom.erase(0, nom.find_first_not_of('_', std::strlen("sigAFF_PANNEAU")));
    // Logs only when the panel changes, so showing the same panel again on later steps adds no
    // line.
    if (nom != panneauJournalise) {
        panneauJournalise = nom;
        log(NIVEAU_INFO, "Panneau affiché: " + nom);
    }
}

// The order matters: emit the panel, enter the wait state, then arm the show period that the wait
// state tests.
void MEG::montrer(void (MEG::*signal)(), meg_panneau panneau, int attente, int periode)
{
    afficher(signal, panneau);
    changerEtat(attente);
    relancerMinuteur(periode);
}

// While the show period runs, the state is kept and false is returned. Once it has expired, the
// panel's time-out delay is armed before the move to the test state, so the test state times out
// delay ms after this step.
bool MEG::finAffichage(int test, int delai)
{
    if (!minuteurExpire())
        return false;
    relancerMinuteur(delai);
    changerEtat(test);
    return true;
}

void MEG::effacerGeneriques12()
{
    // Clears only generic buttons 1 and 2; buttons 0 and 3 keep their state.
    session_BoutonGENERIQUE_appuyes[1] = false;
    session_BoutonGENERIQUE_appuyes[2] = false;
}

bool MEG::test_SMS_ID()
{
    const ChargePointInfos* infos = get_infosBorne();
    // An SMS identifier is taken only when the station's information exists, SMS is enabled and a
    // number is pending. It is then consumed, so it opens a session at most once.
    if (infos == nullptr || !infos->get_sms_enable() || sms_ID_.empty())
        return false;
    session_ID = sms_ID_;
    sms_ID_.clear();
    return true;
}

bool MEG::test_RemoteStart()
{
    const ChargePointInfos* infos = get_infosBorne();
    // When the station skips user actions on remote starts, the request is left pending with
    // remoteStart_ still true. Missing station information does not block it.
    if ((infos != nullptr && infos->get_SkipUserActionsOnRemoteStartTxRequests()) || !remoteStart_)
        return false;
    session_ID = remoteStart_ID_;
    remoteStart_ouvre_session_ = true;
    // A remote identifier may use any connector, so all 90 become selectable.
    session_ID_connecteurs_selectionnable.fill(true);
    session_VoieSelectionnee = static_cast<int>(remoteStart_VoieSelectionnee_);
    // The request is consumed so that the next step does not redirect again.
    remoteStart_ID_.clear();
    remoteStart_VoieSelectionnee_ = 0;
    remoteStart_Puissance_ = 0;
    remoteStart_ = false;
    log(NIVEAU_INFO, "RemoteStart redirigé comme ID accepté: ID(" + identifiantJournal(session_ID) +
                         "), prise sélectionnée: " + std::to_string(session_VoieSelectionnee));
    return true;
}

bool MEG::test_RemoteStop()
{
    if (!remoteStop_)
        return false;
    session_ID = remoteStop_ID_;
    session_VoieSelectionnee = static_cast<int>(remoteStop_VoieSelectionnee_);
    // Marks the stop as needing no local validation of the identifier.
    remoteStop_shunt_validation_ = true;
    remoteStop_ID_.clear();
    remoteStop_VoieSelectionnee_ = 0;
    remoteStop_ = false;
    log(NIVEAU_INFO, "RemoteStop pris en compte: ID(" + identifiantJournal(session_ID) +
                         "), prise sélectionnée: " + std::to_string(session_VoieSelectionnee));
    return true;
}

// All three tests run in this order, and each true one overwrites both the candidate and
// session_ID. For example, with an SMS number and a remote stop both pending, the candidate is
// TEST_ID_CORRESPONDANCES and session_ID is the remote stop's identifier. When none is true,
// candidat and propose are left untouched.
void MEG::redirections(int& candidat, bool& propose)
{
    if (test_SMS_ID()) {
        candidat = AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__A;
        propose = true;
    }
    if (test_RemoteStart()) {
        candidat = AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A;
        propose = true;
    }
    if (test_RemoteStop()) {
        candidat = TEST_ID_CORRESPONDANCES;
        propose = true;
    }
}

Connecteur* MEG::connecteurSelectionne(bool tracer) const
{
    // Lane 0 means no selection, and that case is logged only when tracer is set. A negative lane
    // skips the model lookup and is logged as an unknown connector.
    if (session_VoieSelectionnee == 0) {
        if (tracer)
            log(NIVEAU_ATTENTION, "Aucune voie sélectionnée");
        return nullptr;
    }
    const SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
    Connecteur* connecteur =
        (modele != nullptr && session_VoieSelectionnee > 0)
            ? modele->get_connecteur(static_cast<unsigned>(session_VoieSelectionnee))
            : nullptr;
    if (connecteur == nullptr)
        log(NIVEAU_ERREUR, "Connecteur inconnu");
    return connecteur;
}

ConnectorDisplayGroup* MEG::groupeAffichageSelectionne(bool tracer) const
{
    // Group 0 means no selection, and that case is logged only when tracer is set. A missing model
    // or an unknown group number is always logged as an error.
    if (session_displayGroupSelected == 0) {
        if (tracer)
            log(NIVEAU_ATTENTION, "no display group selected");
        return nullptr;
    }
    const SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
    ConnectorDisplayGroup* groupe =
        modele != nullptr ? modele->get_groupeAffichage(session_displayGroupSelected) : nullptr;
    if (groupe == nullptr)
        log(NIVEAU_ERREUR,
            "display group " + std::to_string(session_displayGroupSelected) + " not found");
    return groupe;
}
