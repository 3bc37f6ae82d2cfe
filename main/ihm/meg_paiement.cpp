// The bank-card payment screens: the card home panel and the terms of sale, the deposit taken on
// the card (the first phase of the payment dialogue), the reading of a card presented again to
// find its charge, and their outcomes. The dialogue itself belongs to the connector's bank-card
// payment: the screens start a step, then poll it. A deposit or a card read counts only once its
// step has its answer, never while its request is merely waiting.
//
// An identifier read from a card is "EMVCO*" followed by the card's text; it then follows the
// badge's flows: the parking time after a deposit, the identifier's checks after a card read.

#include "ihm/meg.h"

#include "Bancaire/paiement_config.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"

namespace {

constexpr int AFFICHAGE = 100;
constexpr int ACCUEIL = 30000;
constexpr int CONDITIONS = 120000;
constexpr int CAUTION = 120000;
constexpr int CAUTION_DELAI = 5000;
constexpr int CAUTION_REFUS = 10000;
constexpr int CAUTION_ACCEPTEE = 5000;
constexpr int LECTURE_CARTE = 20000;
constexpr int REFUS_CARTE = 5000;

const std::string PREFIXE_CARTE = "EMVCO*";

}  // namespace

void MEG::etapePaiement()
{
    switch (etat) {
    case AFF_PANNEAU__NFC__ACCUEIL__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__ACCUEIL, PANNEAU_NFC_ACCUEIL, AFF_PANNEAU__NFC__ACCUEIL__B,
                AFFICHAGE);
        break;
    case AFF_PANNEAU__NFC__ACCUEIL__B:
        finAffichage(TEST_NFC_ACCUEIL_CHOIX, ACCUEIL);
        break;
    case TEST_NFC_ACCUEIL_CHOIX:
        testerAccueilCarte();
        break;
    case AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE,
                PANNEAU_NFC_CONDITIONS_GENERALES,
                AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__B:
        finAffichage(TEST_NFC_CONDITIONS_GENERALES_SORTIE, CONDITIONS);
        break;
    case TEST_NFC_CONDITIONS_GENERALES_SORTIE:
        // Only RETOUR leaves the terms before their time.
        if (session_BoutonRETOUR_appuye || minuteurExpire()) {
            effacerGeneriques12();
            session_BoutonRETOUR_appuye = false;
            changerEtat(minuteurExpire() ? REINITIALISATION : AFF_PANNEAU__NFC__ACCUEIL__A);
        }
        break;
    case AFF_PANNEAU__NFC__CAUTION__DEPOT__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CAUTION__DEPOT, PANNEAU_NFC_CAUTION_DEPOT,
                AFF_PANNEAU__NFC__CAUTION__DEPOT__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__NFC__CAUTION__DEPOT__B:
    case AFF_PANNEAU__NFC__UID__ACQUISITION__B: {
        if (!minuteurExpire())
            break;
        const bool caution = etat == AFF_PANNEAU__NFC__CAUTION__DEPOT__B;
        relancerMinuteur(caution ? CAUTION : LECTURE_CARTE);
        Connecteur* connecteur = connecteurSelectionne(true);
        if (connecteur == nullptr) {
            changerEtat(REINITIALISATION);
            break;
        }
        PaiementNFC& nfc = connecteur->get_paiementConfig().get_paiementNFC();
        if (caution)
            nfc.nouveau();
        else
            nfc.get_lecteur().acquerir();
        changerEtat(caution ? TEST_NFC_CAUTION_DEPOT_SORTIE : TEST_NFC_UID_ACQUISITION_SORTIE);
        break;
    }
    case TEST_NFC_CAUTION_DEPOT_SORTIE:
        testerCaution();
        break;
    case AFF_PANNEAU__NFC__CAUTION__TIMEOUT__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT, PANNEAU_NFC_CAUTION_TIMEOUT,
                AFF_PANNEAU__NFC__CAUTION__TIMEOUT__B, CAUTION_DELAI);
        break;
    case AFF_PANNEAU__NFC__CAUTION__REFUSEE__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CAUTION__REFUSEE, PANNEAU_NFC_CAUTION_REFUSEE,
                AFF_PANNEAU__NFC__CAUTION__REFUSEE__B, CAUTION_REFUS);
        break;
    case AFF_PANNEAU__NFC__CAUTION__ERREUR__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CAUTION__ERREUR, PANNEAU_NFC_CAUTION_ERREUR,
                AFF_PANNEAU__NFC__CAUTION__ERREUR__B, CAUTION_REFUS);
        break;
    case AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE, PANNEAU_NFC_CAUTION_ACCEPTEE,
                AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__B, CAUTION_ACCEPTEE);
        break;
    case AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__B:
        if (minuteurExpire())
            changerEtat(TEST_ID_NOUVEAU_VALIDE);
        break;
    case AFF_PANNEAU__NFC__UID__ACQUISITION__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__UID__ACQUISITION, PANNEAU_NFC_UID_ACQUISITION,
                AFF_PANNEAU__NFC__UID__ACQUISITION__B, AFFICHAGE);
        break;
    case TEST_NFC_UID_ACQUISITION_SORTIE:
        testerLectureCarte();
        break;
    case AFF_PANNEAU__NFC__UID__REFUS__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__UID__REFUS, PANNEAU_NFC_UID_REFUS,
                AFF_PANNEAU__NFC__UID__REFUS__B, REFUS_CARTE);
        break;
    // The panels that end on standby once shown their time.
    case AFF_PANNEAU__NFC__CAUTION__TIMEOUT__B:
    case AFF_PANNEAU__NFC__CAUTION__REFUSEE__B:
    case AFF_PANNEAU__NFC__CAUTION__ERREUR__B:
    case AFF_PANNEAU__NFC__UID__REFUS__B:
        if (minuteurExpire()) {
            // The card's refusal reason goes with its page, as the identifier's does.
            session_ID_motifRefus = MOTIF_REFUS_AUCUN;
            changerEtat(REINITIALISATION);
        }
        break;
    default:
        break;
    }
}

void MEG::testerAccueilCarte()
{
    int candidat = etat;
    if (session_BoutonGENERIQUE_appuyes[1])
        candidat = AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__A;
    if (session_BoutonGENERIQUE_appuyes[2])
        candidat = REINITIALISATION;
    if (minuteurExpire())
        candidat = REINITIALISATION;
    const bool payer = session_BoutonGENERIQUE_appuyes[3];
    if (candidat != etat || payer)
        session_BoutonGENERIQUE_appuyes[1] = session_BoutonGENERIQUE_appuyes[2] =
            session_BoutonGENERIQUE_appuyes[3] = false;
    if (payer) {
        Connecteur* connecteur = connecteurSelectionne(true);
        candidat = connecteur == nullptr ? REINITIALISATION
                   : connecteur->get_paiementConfig().get_actif()
                       ? AFF_PANNEAU__NFC__UID__ACQUISITION__A
                       : AFF_PANNEAU__NFC__CAUTION__DEPOT__A;
    }
    changerEtat(candidat);
}

void MEG::testerCaution()
{
    int candidat = etat;
    if (minuteurExpire())
        candidat = AFF_PANNEAU__NFC__CAUTION__ERREUR__A;
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        changerEtat(REINITIALISATION);
        return;
    }
    const NFCPhase1& phase1 = connecteur->get_paiementConfig().get_paiementNFC().get_phase1();
    if (phase1.estEchouee()) {
        candidat = phase1.estErreurDelai() ? AFF_PANNEAU__NFC__CAUTION__TIMEOUT__A
                   : phase1.get_erreur() == NFCErr::TERMINAL__PAYMENT_REFUSED
                       ? AFF_PANNEAU__NFC__CAUTION__REFUSEE__A
                       : AFF_PANNEAU__NFC__CAUTION__ERREUR__A;
    } else if (phase1.estReponseRecue()) {
        session_ID = PREFIXE_CARTE + phase1.get_carte();
        candidat = AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__A;
    }
    changerEtat(candidat);
}

void MEG::testerLectureCarte()
{
    int candidat = etat;
    if (minuteurExpire())
        candidat = REINITIALISATION;
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        changerEtat(REINITIALISATION);
        return;
    }
    const NFCReader& lecteur = connecteur->get_paiementConfig().get_paiementNFC().get_lecteur();
    if (lecteur.estEchouee()) {
        candidat = REINITIALISATION;
    } else if (lecteur.estReponseRecue()) {
        session_ID = PREFIXE_CARTE + lecteur.get_uid();
        session_paiement_via_nfc = true;
        candidat = TEST_ID_CORRESPONDANCES;
    }
    changerEtat(candidat);
}
