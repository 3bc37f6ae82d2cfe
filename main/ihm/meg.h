#pragma once
// The user-session and screen state machine: it leads the user of the station through the touch
// screens (boot, standby, emergency screens, connector or group choice, payment mode, badge or
// typed code, reservation check, validation, parking time, SMS and remote-start confirmations).
// It owns no screen: each display state emits one of its 74 panel signals, which the screens'
// bridge passes on, and records the panel shown. Its inputs are fields that the bridge (the
// user's touches), the context's screen steps (what the lanes and the validation answer) and the
// remote-request step set through its slots; it acts on the station model, the sessions and the
// payment configurations itself.
//
// The context calls process() as the last step of every 100 ms main-loop pass; one call makes at
// most one forced change to an emergency state, then one step that makes at most one state
// change. Every wait is measured on the station's monotonic clock, tested once per step.
//
// Threads: process() runs on the context thread, the bridge calls the slots from the GUI thread.
// One mutex is held around process() and every slot, so a step never sees half of an input;
// texts come out as copies.

#include "identification/id_a_valider.h"

#include "ihm/panneaux.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class Connecteur;
class Session;
class ConnectorDisplayGroup;
class GestionContexte;
class SysModel;

// The panel shown (1 to 75); the panels the machine records have a name here.
enum meg_panneau : int32_t {
    PANNEAU_AUCUN = 0,
    PANNEAU_ARU_NON_RESETABLE = 15,
    PANNEAU_ARU_RESETABLE = 16,
    PANNEAU_ARU_RESETABLE_SORTIE = 17,
    PANNEAU_PRISE_REFUSEE_CAR_RESERVEE = 32,
    PANNEAU_PRISE_REFUSEE_RESERVEE_BAD_CON = 33,
    PANNEAU_BOOT = 35,
    PANNEAU_PRISE_SELECTION = 38,
    PANNEAU_MODE_PAIEMENT_SELECTION = 39,
    PANNEAU_BADGE_ACQUISITION = 40,
    PANNEAU_BADGE_VALIDATION = 41,
    PANNEAU_BADGE_REFUS = 42,
    PANNEAU_BADGE_ACCEPTE = 43,
    PANNEAU_PRISE_REFUSEE = 44,
    PANNEAU_TEMPS_STATIONNEMENT_SELECTION = 45,
    PANNEAU_VE_ATTENTE_BRANCHEMENT = 46,
    PANNEAU_VE_BRANCHEMENT_ANNULE = 47,
    PANNEAU_SESSION_CREATION_PATIENTER = 48,
    PANNEAU_SESSION_ERREUR_PRISE_INDISPO = 49,
    PANNEAU_SESSION_ERREUR_CHARGE_REJETEE = 50,
    PANNEAU_SESSION_ATTENTE_CONFIRMATION_DIFFEREE = 51,
    PANNEAU_SESSION_LANCEMENT_IMMINENT = 52,
    PANNEAU_SESSION_DIFFEREE_INFOS = 53,
    PANNEAU_SESSION_DIFFEREE_ANNULEE = 54,
    PANNEAU_CHARGE_EN_COURS_INFOS = 55,
    PANNEAU_CHARGE_TERMINEE_INFOS = 56,
    PANNEAU_CHARGE_ARRET = 57,
    PANNEAU_DEBRANCHER_VE = 58,
    PANNEAU_SMS_NUMERO_EN_ID_POUR_SESSION = 59,
    PANNEAU_REMOTE_IDSTART_EN_ID_POUR_SESSION = 60,
    PANNEAU_REMOTE_ARRET_REDIRECTION_APP = 61,
    PANNEAU_NFC_ACCUEIL = 62,
    PANNEAU_NFC_CONDITIONS_GENERALES = 63,
    PANNEAU_NFC_CAUTION_DEPOT = 64,
    PANNEAU_NFC_CAUTION_TIMEOUT = 65,
    PANNEAU_NFC_CAUTION_REFUSEE = 66,
    PANNEAU_NFC_CAUTION_ERREUR = 67,
    PANNEAU_NFC_CAUTION_ACCEPTEE = 68,
    PANNEAU_NFC_UID_ACQUISITION = 69,
    PANNEAU_NFC_UID_REFUS = 70,
    PANNEAU_NFC_PAIEMENT_END = 75,
};

// Why an identifier was refused, for the refusal page to say it and what to do next.
enum meg_motif_refus : int {
    MOTIF_REFUS_AUCUN = 0,
    MOTIF_REFUS_BADGE = 1,           // the validation refused the badge
    MOTIF_REFUS_CODE = 2,            // the validation refused the code: wrong or expired (or used,
                                     // for a central system that does not say)
    MOTIF_REFUS_SANS_REPONSE = 3,    // the validation gave no answer in time
    MOTIF_REFUS_PAS_CODE_ARRET = 4,  // a valid code given to stop a charge, but not a stop code
    MOTIF_REFUS_AUTRE_ID = 5,        // the connector's charge belongs to another identifier
    MOTIF_REFUS_AUCUNE_CHARGE = 6,   // an identifier to stop, and no charge on the connector
    MOTIF_REFUS_PRISE_INCONNUE = 7,  // no connector selected, or one the station does not have
    MOTIF_REFUS_CODE_DEJA_UTILISE = 8,  // a valid code that already opened the station once
    MOTIF_REFUS_AUTRE_CARTE = 9,     // a bank card to stop a charge that another card paid for
};

// The states, with the names the machine logs and answers.
#define MEG_ETATS(X)                                                                             \
    X(7, TEST__PRISE__SELECTIONNEE_RESERVEE)                                                     \
    X(8, AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__A)                                            \
    X(9, AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__B)                                            \
    X(10, AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A)                                       \
    X(11, AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__B)                                       \
    X(62, AFF_PANNEAU_ARU_NON_RESETABLE__A)                                                      \
    X(63, AFF_PANNEAU_ARU_NON_RESETABLE__B)                                                      \
    X(64, AFF_PANNEAU_ARU_RESETABLE__A)                                                          \
    X(65, AFF_PANNEAU_ARU_RESETABLE__B)                                                          \
    X(66, TEST_ARU_RESETABLE_VERS_SORTIE)                                                        \
    X(67, AFF_PANNEAU_ARU_RESETABLE_SORTIE__A)                                                   \
    X(68, AFF_PANNEAU_ARU_RESETABLE_SORTIE__B)                                                   \
    X(69, TEST_ARU_RESETABLE_SORTIE_OK)                                                          \
    X(70, AFF_PANNEAU_ARU_PORTE__A)                                                              \
    X(71, AFF_PANNEAU_ARU_PORTE__B)                                                              \
    X(72, AFF_PANNEAU_ARU_D1__A)                                                                 \
    X(73, AFF_PANNEAU_ARU_D1__B)                                                                 \
    X(94, TEST_TYPE_UTIL_SORTIE)                                                                 \
    X(98, AFF_PANNEAU__BOOT__A)                                                                  \
    X(99, AFF_PANNEAU__BOOT__B)                                                                  \
    X(100, REINITIALISATION)                                                                     \
    X(101, REINITIALISATION_SUITE)                                                               \
    X(102, REINITIALISATION_FIN)                                                                 \
    X(103, AFF_PANNEAU__VEILLE__A)                                                               \
    X(104, AFF_PANNEAU__VEILLE__B)                                                               \
    X(105, AFF_PANNEAU__LANGUE__SELECTION__A)                                                    \
    X(106, AFF_PANNEAU__LANGUE__SELECTION__B)                                                    \
    X(107, AFF_PANNEAU__PRISE__SELECTION__A)                                                     \
    X(108, AFF_PANNEAU__PRISE__SELECTION__B)                                                     \
    X(109, TEST__PRISE__SELECTIONNEE)                                                            \
    X(110, TEST__PRISE__CORRESPONDANCES)                                                         \
    X(111, AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A)                                             \
    X(112, AFF_PANNEAU__MODE_PAIEMENT__SELECTION__B)                                             \
    X(113, TEST_MODE_PAIEMENT_SELECTIONNE)                                                       \
    X(114, AFF_PANNEAU__BADGE__ACQUISITION__A)                                                   \
    X(115, AFF_PANNEAU__BADGE__ACQUISITION__B)                                                   \
    X(116, TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE)                                                 \
    X(117, TEST_ID_ACQUIS_ATTENTEAFFICHEE)                                                       \
    X(118, TEST_ID_CORRESPONDANCES)                                                              \
    X(119, EXEC_ID_ACCES_CHARGE_REFUSE)                                                          \
    X(120, TEST_ID_NECESSITE_VALIDATION)                                                         \
    X(121, AFF_PANNEAU__BADGE__VALIDATION__A)                                                    \
    X(122, AFF_PANNEAU__BADGE__VALIDATION__B)                                                    \
    X(123, TEST_ID_VALIDE)                                                                       \
    X(124, AFF_PANNEAU__BADGE__REFUS__A)                                                         \
    X(125, AFF_PANNEAU__BADGE__REFUS__B)                                                         \
    X(126, AFF_PANNEAU__BADGE__ACCEPTE__A)                                                       \
    X(127, AFF_PANNEAU__BADGE__ACCEPTE__B)                                                       \
    X(129, AFF_PANNEAU__PRISE__REFUSEE__A)                                                       \
    X(130, AFF_PANNEAU__PRISE__REFUSEE__B)                                                       \
    X(131, AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__A)                                       \
    X(132, AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__B)                                       \
    X(133, TEST_TEMPS_SELECTIONNE)                                                               \
    X(134, TEST_ID_NOUVEAU_VALIDE)                                                               \
    X(135, TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR)                                        \
    X(136, AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_CONNU__A)                             \
    X(137, AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_CONNU__B)                             \
    X(138, TEST_VE_BRANCHE_CONNECTEUR_CONNU)                                                     \
    X(139, AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_INCONNU__A)                           \
    X(140, AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_INCONNU__B)                           \
    X(141, TEST_VE_BRANCHE_CONNECTEUR_INCONNU)                                                   \
    X(142, AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A)                                               \
    X(143, AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B)                                               \
    X(144, AFF_PANNEAU__SESSION_CREATION__PATIENTER__A)                                          \
    X(145, AFF_PANNEAU__SESSION_CREATION__PATIENTER__B)                                          \
    X(146, TEST_SESSION_CREATION)                                                                \
    X(147, AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__A)                                       \
    X(148, AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__B)                                       \
    X(149, AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A)                                      \
    X(150, AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__B)                                      \
    X(151, EXEC__SESSION__OUVERTURE)                                                             \
    X(152, TEST__SESSION__OUVERTE)                                                               \
    X(153, TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE)                                           \
    X(154, AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__A)                   \
    X(155, AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__B)                   \
    X(156, TEST_SORTIE__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE)                      \
    X(157, AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__A)                                  \
    X(158, AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__B)                                  \
    X(159, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__A)                                     \
    X(160, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__B)                                     \
    X(161, TEST_SORTIE__SESSION_OUVERTE__DIFFEREE__ATTENTE_CMD_ANNULATION)                       \
    X(162, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__A)                                    \
    X(163, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__B)                                    \
    X(164, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__A)                      \
    X(165, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__B)                      \
    X(166, TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS)                         \
    X(167, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A)                      \
    X(168, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__B)                      \
    X(169, TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS)                         \
    X(170, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__A)                         \
    X(171, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B)                         \
    X(172, TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)                            \
    X(173, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A)                      \
    X(174, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__B)                      \
    X(175, TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE)                         \
    X(176, AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__A)                                       \
    X(177, AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__B)                                       \
    X(178, TEST_SORTIE__SMS__NUMERO_EN_ID_POUR_SESSION)                                          \
    X(179, AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A)                                   \
    X(180, AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__B)                                   \
    X(181, TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION)                                      \
    X(182, AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__A)                              \
    X(183, AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__B)                              \
    X(184, AFF_PANNEAU__NFC__ACCUEIL__A)                                                         \
    X(185, AFF_PANNEAU__NFC__ACCUEIL__B)                                                         \
    X(186, TEST_NFC_ACCUEIL_CHOIX)                                                               \
    X(187, AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__A)                                   \
    X(188, AFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE__B)                                   \
    X(189, TEST_NFC_CONDITIONS_GENERALES_SORTIE)                                                 \
    X(190, AFF_PANNEAU__NFC__CAUTION__DEPOT__A)                                                  \
    X(191, AFF_PANNEAU__NFC__CAUTION__DEPOT__B)                                                  \
    X(192, TEST_NFC_CAUTION_DEPOT_SORTIE)                                                        \
    X(193, AFF_PANNEAU__NFC__CAUTION__TIMEOUT__A)                                                \
    X(194, AFF_PANNEAU__NFC__CAUTION__TIMEOUT__B)                                                \
    X(195, AFF_PANNEAU__NFC__CAUTION__REFUSEE__A)                                                \
    X(196, AFF_PANNEAU__NFC__CAUTION__REFUSEE__B)                                                \
    X(197, AFF_PANNEAU__NFC__CAUTION__ERREUR__A)                                                 \
    X(198, AFF_PANNEAU__NFC__CAUTION__ERREUR__B)                                                 \
    X(199, AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__A)                                               \
    X(200, AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__B)                                               \
    X(201, AFF_PANNEAU__NFC__UID__ACQUISITION__A)                                                \
    X(202, AFF_PANNEAU__NFC__UID__ACQUISITION__B)                                                \
    X(203, TEST_NFC_UID_ACQUISITION_SORTIE)                                                      \
    X(204, AFF_PANNEAU__NFC__UID__REFUS__A)                                                      \
    X(205, AFF_PANNEAU__NFC__UID__REFUS__B)                                                      \
    X(206, TEST_NFC_PAIEMENT_NECESSAIRE)                                                         \
    X(216, AFF_PANNEAU__NFC__PAIEMENT__END__A)                                                   \
    X(217, AFF_PANNEAU__NFC__PAIEMENT__END__B)

enum EtatMEG : int32_t {
#define MEG_ENUM_ETAT(numero, nom) nom = numero,
    MEG_ETATS(MEG_ENUM_ETAT)
#undef MEG_ENUM_ETAT
};

class MEG : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t NOMBRE_CONNECTEURS = 90;
    using TableConnecteurs = std::array<bool, NOMBRE_CONNECTEURS>;

    // The context gives the station model and the charge restarter.
    explicit MEG(GestionContexte* contexte);
    ~MEG() override;

    // Connects each of the 74 panel signals to the receiver's signal of the same name (the
    // screens' bridge); returns the number connected.
    int relierPanneaux(QObject* destinataire);

    // A cable is plugged on some connector (the context's step, every pass).
    void set_cableBranche(bool v);
    bool get_cableBranche() const;
    // The current and previous state numbers.
    int get_etat() const;
    int get_etat_precedent() const;

signals:
    void finished();
#define DECLARER_PANNEAU(nom) void nom();
    PANNEAUX_SIGNAUX(DECLARER_PANNEAU)
#undef DECLARER_PANNEAU

public slots:
    // One step of the machine.
    void process();
    // A key touched on the identification page: while it waits for an identifier, it waits its
    // whole time again from now (a badge still has the page's time from its start).
    void relancerAttenteIdentification();

    void set_enARU_nonResetable(bool v);
    void set_enARU_resetable(bool v);
    void set_session_BoutonVALIDER_ARUresetable_sortie(bool v);
    void set_session_ID_acquisitionDemandee(bool v);
    void set_session_ID_RFID_envoyerClef(bool v);
    void set_session_ID_acquerir_RFID(bool v);
    void set_session_ID_acquerir_SMS(bool v);
    void set_session_BoutonRETOUR_appuye(bool v);
    void set_session_BoutonSTOP_appuye(bool v);
    void set_session_BoutonGENERIQUE_appuye(bool v);
    void set_session_BoutonGENERIQUEII_appuye(bool v);
    // Generic button i (0 to 3); another number changes nothing.
    void set_session_BoutonGENERIQUE_appuye(int i, bool v);
    void reset_session_BoutonGENERIQUE_appuyes();
    void set_session_charge_voieEstGeree(bool v);
    void set_session_chargeIndep_voieEstGeree(bool v);
    void set_session_chargeDiff_voieEstGeree(bool v);
    void set_boot_termine(bool v);
    void set_commande_start_traitee(meg_resultat v);
    void set_commande_stop_traitee(meg_resultat v);
    void set_session_ID_valide(meg_resultat v);
    void set_session_VoieSelectionnee_permise(meg_resultat v);
    void set_session_VoieSelectionnee_independante(meg_resultat v);
    void set_charge_estEnCours(bool v);
    void set_charge_sessionID_correspond(meg_resultat v);
    void set_charge_voie(int v);
    void set_charge_confirmeeLancee(bool v);
    void set_charge_interrompue(bool v);
    void set_charge_confirmeeTerminee(bool v);
    void set_chargeIndep_dispo_existe(bool v);
    void set_chargeIndep_sessionID_correspond(meg_resultat v);
    void set_chargeIndep_voie(int v);
    void set_chargeIndep_confirmeeLancee(bool v);
    void set_chargeIndep_interrompue(bool v);
    void set_chargeIndep_confirmeeTerminee(bool v);
    void set_chargeDifferee_sessionID_correspond(meg_resultat v);
    void set_chargeDifferee_voie(int v);
    void set_chargeDifferee_estimationTemps(std::string v);
    void set_chargeDifferee_position(int v);
    void set_chargeDifferee_prochaine_estimationTemps(std::string v);
    void set_chargeDifferee_prochaine_position(int v);
    void set_chargeDifferee_annulee(meg_resultat v);
    void set_chargeDifferee_sauvegardee(meg_resultat v);
    void set_session_ID_message_CODE(int v);
    void set_session_ID_message_ID(int v);
    void set_session_ID_message_PASS(int v);
    void set_session_ID_type(e_id_type v);
    void set_session_ID_refus(e_id_refus v);
    // The arrays copy 90 entries from or into the caller's.
    void set_session_ID_connecteurs_selectionnable(bool* v);
    void set_session_ID_puissanceMax(uint v);
    void set_voie_estDispo(bool* v);
    void set_voie_estEnCharge(bool* v);
    void set_session_ID(std::string v);
    void set_session_parentId(std::string v);
    void set_session_ID_recopie(meg_resultat v);
    void set_session_ID_valider(bool v);
    void set_session_VoieSelectionnee(int v);
    // Stored as 8-bit text.
    void set_session_TempsSelectionne(QString v);
    void set_commandeCharge_start(bool v);
    void set_commandeCharge_stop(bool v);
    void set_chargeDifferee_annuler(bool v);
    void set_chargeDifferee_sauvegarder(bool v);
    void set_session_remoteStop_encours(bool v);
    void set_remoteStart(bool v);
    void set_remoteStart_ID(std::string v);
    void set_remoteStart_VoieSelectionnee(uint v);
    void set_remoteStart_Puissance(uint v);
    void set_remoteStart_ouvre_session(bool v);
    void set_remoteStop(bool v);
    void set_remoteStop_ID(std::string v);
    void set_remoteStop_VoieSelectionnee(uint v);
    void set_remoteStop_shunt_validation(bool v);
    void set_sms_ID(std::string v);
    void raz_sms_ID();

    bool get_enARU_nonResetable() const;
    bool get_enARU_resetable() const;
    bool get_session_BoutonVALIDER_ARUresetable_sortie() const;
    bool get_session_ID_acquisitionDemandee() const;
    bool get_session_ID_RFID_envoyerClef() const;
    bool get_session_ID_acquerir_RFID() const;
    bool get_session_ID_acquerir_SMS() const;
    bool bouton_RETOUR() const;
    bool get_session_BoutonSTOP_appuye() const;
    bool bouton_GENERIQUE() const;
    bool get_session_BoutonGENERIQUEII_appuye() const;
    // False for a number outside 0 to 3.
    bool bouton_GENERIQUE(int i) const;
    bool get_session_charge_voieEstGeree() const;
    bool get_session_chargeIndep_voieEstGeree() const;
    bool get_session_chargeDiff_voieEstGeree() const;
    bool get_boot_termine() const;
    meg_resultat get_commande_start_traitee() const;
    meg_resultat get_commande_stop_traitee() const;
    meg_resultat get_session_ID_valide() const;
    meg_resultat get_session_VoieSelectionnee_permise() const;
    meg_resultat get_session_VoieSelectionnee_independante() const;
    bool get_charge_estEnCours() const;
    meg_resultat get_charge_sessionID_correspond() const;
    int get_charge_voie() const;
    bool get_charge_confirmeeLancee() const;
    bool get_charge_interrompue() const;
    bool get_charge_confirmeeTerminee() const;
    bool get_chargeIndep_dispo_existe() const;
    meg_resultat get_chargeIndep_sessionID_correspond() const;
    int get_chargeIndep_voie() const;
    bool get_chargeIndep_confirmeeLancee() const;
    bool get_chargeIndep_interrompue() const;
    bool get_chargeIndep_confirmeeTerminee() const;
    meg_resultat get_chargeDifferee_sessionID_correspond() const;
    int get_chargeDifferee_voie() const;
    // Each byte taken as one Latin-1 character.
    QString get_chargeDifferee_estimationTemps() const;
    int get_chargeDifferee_position() const;
    QString get_chargeDifferee_prochaine_estimationTemps() const;
    int get_chargeDifferee_prochaine_position() const;
    meg_resultat get_chargeDifferee_annulee() const;
    meg_resultat get_chargeDifferee_sauvegardee() const;
    int get_session_ID_message_CODE() const;
    int get_session_ID_message_ID() const;
    int get_session_ID_message_PASS() const;
    // The reason of the refusal shown (meg_motif_refus), none outside the refusal page.
    int get_session_ID_motifRefus() const;
    // The identification page shown asks for the identifier that stops the selected
    // connector's charge (not for one that starts a charge).
    bool get_identificationPourArret() const;
    e_id_type get_session_ID_type() const;
    e_id_refus get_session_ID_refus() const;
    void get_session_ID_connecteurs_selectionnable(bool* v) const;
    uint get_session_puissanceMax() const;
    void get_voie_estDispo(bool* v) const;
    void get_voie_estEnCharge(bool* v) const;
    std::string get_session_ID() const;
    // The session's user identifier, each byte taken as one Latin-1 character.
    QString aff_session_ID() const;
    std::string get_session_parentId() const;
    meg_resultat get_session_ID_recopie() const;
    bool get_session_ID_valider() const;
    int get_session_VoieSelectionnee() const;
    std::string get_session_TempsSelectionne() const;
    bool get_commandeCharge_start() const;
    bool get_commandeCharge_stop() const;
    bool get_chargeDifferee_annuler() const;
    bool get_chargeDifferee_sauvegarder() const;
    bool get_session_remoteStop_encours() const;
    bool remoteStart() const;
    std::string remoteStart_ID() const;
    uint remoteStart_VoieSelectionnee() const;
    uint remoteStart_Puissance() const;
    bool remoteStart_ouvre_session() const;
    bool remoteStop() const;
    std::string remoteStop_ID() const;
    uint remoteStop_VoieSelectionnee() const;
    bool remoteStop_shunt_validation() const;
    std::string sms_ID() const;
    void set_retourTOR_porte(bool v);
    void set_retourTOR_d1(bool v);
    bool get_retourTOR_porte() const;
    bool get_retourTOR_d1() const;
    // The countdown shown, in whole seconds.
    uint get_countdown_aAfficher() const;
    void set_panneauAffiche(meg_panneau v);
    meg_panneau get_panneauAffiche() const;
    // The name of the panel shown.
    std::string get_panneauAffiche_str() const;
    void set_session_otp_saisieClavier(std::string v);
    std::string get_session_otp_saisieClavier() const;
    // The connector is free (or charging) and selectable for the session's identifier; false for
    // a number of 90 or more.
    bool test_voie_estAutorisee_estDispo(uint n) const;
    bool test_voie_estAutorisee_estEnCharge(uint n) const;
    void set_id_aRecopierSurVoieEnCharge(uint numero, std::string id);
    void reset_id_aRecopierSurVoieEnCharge();
    uint get_id_aRecopierSurVoieEnCharge_numero() const;
    std::string get_id_aRecopierSurVoieEnCharge_id() const;
    int nb_charges_en_cours() const;
    // Elapsed time, energy and power text of the selected connector's lane and connector.
    QString get_charge_temps_ecoule() const;
    QString get_charge_conso() const;
    QString get_charge_instantPower() const;
    // Duration and energy of the selected connector's charge as last seen running by these
    // screens; empty texts when they saw none.
    QString get_charge_resume_duree() const;
    QString get_charge_resume_conso() const;
    // The selected connector's session was opened with a one-time code: only a stop code (or
    // the unplug) stops its charge.
    bool get_charge_ouverteParCode() const;
    void set_session_paiement_via_nfc(bool v);
    bool get_session_paiement_via_nfc() const;
    void set_session_displayGroupSelected(uint v);
    uint get_session_displayGroupSelected() const;

private:
    using Horloge = std::chrono::steady_clock;

    void log(int niveau, const std::string& texte) const;
    void changerEtat(int n);
    void relancerMinuteur(int ms);
    void arreterMinuteur();
    bool minuteurExpire() const;
    // Emits the panel signal of the show state and records its panel (0: none recorded).
    void afficher(void (MEG::*signal)(), meg_panneau panneau);
    // The display pattern: a show state emits its panel, then waits in its wait state for the
    // show period; the wait state, once that has run out, arms the panel's time-out and goes to
    // its test state (true then).
    void montrer(void (MEG::*signal)(), meg_panneau panneau, int attente, int periode);
    bool finAffichage(int test, int delai);
    void effacerGeneriques12();

    bool test_SMS_ID();
    bool test_RemoteStart();
    bool test_RemoteStop();
    // Runs the three redirections in order; each true one becomes the candidate.
    void redirections(int& candidat, bool& propose);
    Connecteur* connecteurSelectionne(bool tracer) const;
    ConnectorDisplayGroup* groupeAffichageSelectionne(bool tracer) const;
    bool session_ID_present() const { return !session_ID.empty(); }
    bool lireTableConnecteurs(const TableConnecteurs& table, uint n) const;

    // One step in the current state.
    void etape();
    // The states with more than a line of behaviour.
    void etapeDemarrage();
    void reinitialiserFin();
    void testerVeille(bool langue);
    void afficherChoixPrise();
    void testerPriseSelectionnee();
    void testerCorrespondancesPrise();
    void testerModePaiement();
    void testerIdentifiantAcquis();
    // The back button of the identification page: the charge's information for a stop, else
    // the page before the identification (payment mode, connector choice, or standby when the
    // station shows a single connector).
    int retourIdentification();
    // The selected connector has a session open or a charge running: an identifier given now
    // is for its stop.
    bool identificationDeCharge() const;
    void testerCorrespondancesID();
    // The refusal page (the identifier's, or the bank card's), with its reason.
    void refuserIdentifiant(meg_motif_refus motif, int page = AFF_PANNEAU__BADGE__REFUS__A);
    // A one-time code accepted by the validation after a stop was asked with it: a stop code
    // stops the charge of the selected connector, a use code is refused.
    void arreterParCode();
    // Where an identifier allowed to stop goes: the stop of the launched charge, else the unplug.
    // The stop is of the charge the selected lane holds now: its number is kept for the stop
    // panel, which stops nothing once another charge has been launched on the lane.
    int etatArret(const Session& session);
    void refuserAccesCharge();
    void testerReservation();
    void afficherTempsStationnement();
    // A confirmation panel declined (generic button 1) or left without answer: true when so.
    bool refuserConfirmation();
    void testerSortieSMS();
    void testerSortieDemarrageDistant();

    // The plug-in wait, the session's opening, the charge information, its stop and the unplug
    // (meg_charge.cpp); the bank-card payment screens (meg_paiement.cpp).
    void etapeCharge();
    void etapePaiement();
    void testerAccueilCarte();
    void testerCaution();
    void testerLectureCarte();
    void testerBranchementConnu();
    void testerBranchementGroupe();
    // The plug-in wait's countdown: what is left of the wait, rounded up to the second, so that
    // it reads 0 when the wait ends.
    void decompterAttenteBranchement();
    void testerSessionCreation();
    void ouvrirSession();
    void testerSessionOuverte();
    void testerPeutLancerCharge();
    void testerAnnulationDifferee();
    void testerChargeEnCours();
    void testerChargeTerminee();
    void testerArretCharge();
    void testerDebranchement();
    // The identification that stops the selected connector's charge: the operator's application
    // for a remote start, the bank card when the connector is paid by card, else the badge.
    int routeIdentificationArret(Connecteur& connecteur) const;
    // The selected connector exists and is plugged / its side hatch is not open.
    bool connecteurSelectionne_estBranche() const;
    bool connecteurSelectionne_trappeFermee() const;
    // Seconds of the selected parking time; 0 for a text outside the table.
    int duree_TempsSelectionne() const;
    // The selected connector's session is open with its charge notified launched and not ended.
    bool chargeSelectionneeEnCours() const;
    // Keeps the duration and energy of the selected connector's charge, running or ended, for
    // the unplug page: the lane's figures are another charge's once a new one starts there.
    void retenirResumeCharge();

    mutable std::recursive_mutex verrou;
    GestionContexte* const contexte;
    const std::string tag = "MEG";
    // The plug-in wait, in seconds: its countdown shows what is left of it.
    static constexpr int duree_attenteBranchement = 130;
    int etat_precedent = AFF_PANNEAU__BOOT__A;
    int etat = AFF_PANNEAU__BOOT__A;
    meg_panneau panneauAffiche = PANNEAU_BOOT;
    std::string panneauJournalise;
    int countdown_aAfficher = 0;
    // The single timer: armed until the deadline on the station's monotonic clock.
    bool minuteurArme = false;
    Horloge::time_point echeance{};

    bool enARU_nonResetable = false;
    bool enARU_resetable = false;
    bool session_BoutonVALIDER_ARUresetable_sortie = false;
    bool session_ID_acquisitionDemandee = false;
    bool session_ID_RFID_envoyerClef = false;
    bool session_ID_acquerir_RFID = false;
    bool session_ID_acquerir_SMS = false;
    bool session_BoutonRETOUR_appuye = false;
    bool session_BoutonSTOP_appuye = false;
    bool session_BoutonGENERIQUE_appuye = false;
    bool session_BoutonGENERIQUEII_appuye = false;
    std::array<bool, 4> session_BoutonGENERIQUE_appuyes{};
    bool session_charge_voieEstGeree = false;
    bool session_chargeIndep_voieEstGeree = false;
    bool session_chargeDiff_voieEstGeree = false;
    bool boot_termine = false;
    meg_resultat commande_start_traitee = MEG_RESULTAT_AUCUN;
    meg_resultat commande_stop_traitee = MEG_RESULTAT_AUCUN;
    meg_resultat session_ID_valide = MEG_RESULTAT_AUCUN;
    meg_resultat session_VoieSelectionnee_permise = MEG_RESULTAT_AUCUN;
    meg_resultat session_VoieSelectionnee_independante = MEG_RESULTAT_AUCUN;
    bool charge_estEnCours = false;
    meg_resultat charge_sessionID_correspond = MEG_RESULTAT_AUCUN;
    int charge_voie = 0;
    bool charge_confirmeeLancee = false;
    bool charge_interrompue = false;
    bool charge_confirmeeTerminee = false;
    bool chargeIndep_dispo_existe = false;
    meg_resultat chargeIndep_sessionID_correspond = MEG_RESULTAT_AUCUN;
    int chargeIndep_voie = 0;
    bool chargeIndep_confirmeeLancee = false;
    bool chargeIndep_interrompue = false;
    bool chargeIndep_confirmeeTerminee = false;
    meg_resultat chargeDifferee_sessionID_correspond = MEG_RESULTAT_AUCUN;
    int chargeDifferee_voie = 0;
    std::string chargeDifferee_estimationTemps;
    int chargeDifferee_position = 0;
    std::string chargeDifferee_prochaine_estimationTemps;
    int chargeDifferee_prochaine_position = 0;
    meg_resultat chargeDifferee_annulee = MEG_RESULTAT_AUCUN;
    meg_resultat chargeDifferee_sauvegardee = MEG_RESULTAT_AUCUN;
    int session_ID_message_CODE = 0;
    int session_ID_message_ID = 0;
    int session_ID_message_PASS = 0;
    int session_ID_motifRefus = MOTIF_REFUS_AUCUN;
    bool identificationPourArret = false;
    std::string session_ID;
    std::string session_parentId;
    meg_resultat session_ID_recopie = MEG_RESULTAT_AUCUN;
    bool session_ID_valider = false;
    int session_VoieSelectionnee = 0;
    std::string session_TempsSelectionne;
    // The parking time comes from the driver's touch on its page (not set by the screens when
    // they skip that page).
    bool tempsChoisiParConducteur = false;
    bool commandeCharge_start = false;
    bool commandeCharge_stop = false;
    bool chargeDifferee_annuler = false;
    bool chargeDifferee_sauvegarder = false;
    bool session_remoteStop_encours = false;
    bool retourTOR_porte = false;
    bool retourTOR_d1 = false;
    std::string session_otp_saisieClavier;
    uint session_ID_puissanceMax = 0;
    e_id_type session_ID_type = ID_TYPE_UTILISATION;
    e_id_refus session_ID_refus = ID_REFUS_SANS_PRECISION;
    TableConnecteurs session_ID_connecteurs_selectionnable{};
    TableConnecteurs voie_estDispo{};
    TableConnecteurs voie_estEnCharge{};
    uint id_aRecopierSurVoieEnCharge_numero = 0;
    std::string id_aRecopierSurVoieEnCharge_id;
    bool remoteStart_ = false;
    std::string remoteStart_ID_;
    uint remoteStart_VoieSelectionnee_ = 0;
    uint remoteStart_Puissance_ = 0;
    bool remoteStart_ouvre_session_ = false;
    bool remoteStop_ = false;
    std::string remoteStop_ID_;
    uint remoteStop_VoieSelectionnee_ = 0;
    bool remoteStop_shunt_validation_ = false;
    // A typed code was given to stop the selected connector's charge: it is validated first.
    bool arretParCode = false;
    // The number of the charge the stop panel is to stop (VoieDeCharge::get_numeroCharge).
    unsigned chargeAArreter = 0;
    std::string sms_ID_;
    bool session_paiement_via_nfc = false;
    uint session_displayGroupSelected = 0;
    bool cableBranche = false;
    QString resumeCharge_duree;
    QString resumeCharge_conso;
};
