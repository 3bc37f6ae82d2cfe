#pragma once
// The one object of the program that the QML screens see, published as "actionsCPP". Its clock
// request is also the screens' alive tick: it feeds the hardware watchdog while the screens
// report a displayed page body. Its 74 panel signals carry the screen state machine's orders to
// the screens.

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class MEG;
class Watchdog;

class InteractionsQMLCPP : public QObject {
    Q_OBJECT
public:
    explicit InteractionsQMLCPP(Watchdog* watchdog);

    void set_meg(MEG* meg);

    // "HH:mm", the colon replaced by a blank on odd seconds; feeds the watchdog (see above).
    Q_INVOKABLE QString getTime();
    // The page body the screens show now; empty when none.
    Q_INVOKABLE void set_corps_actuel(const QString& url);

    uint32_t get_angle_rotation() const { return angle_rotation; }

signals:
    // The panels the screen state machine orders shown, passed on from its signals of the same
    // names; the screens show the panel named when the signal arrives.
    void sigAFF_PANNEAU__VIERGE();
    void sigAFF_PANNEAU__BOOT();
    void sigAFF_PANNEAU__VEILLE();
    void sigAFF_PANNEAU__LANGUE__SELECTION();
    void sigAFF_PANNEAU__PRISE__SELECTION();
    void sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION();
    void sigAFF_PANNEAU__BADGE__ACQUISITION();
    void sigAFF_PANNEAU__BADGE__VALIDATION();
    void sigAFF_PANNEAU__BADGE__REFUS();
    void sigAFF_PANNEAU__BADGE__ACCEPTE();
    void sigAFF_PANNEAU__PRISE__REFUSEE();
    void sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION();
    void sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT();
    void sigAFF_PANNEAU__VE__BRANCHEMENT_ANNULE();
    void sigAFF_PANNEAU__SESSION_CREATION__PATIENTER();
    void sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO();
    void sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE();
    void sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE();
    void sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT();
    void sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS();
    void sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE();
    void sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS();
    void sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS();
    void sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE();
    void sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE();
    void sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION();
    void sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION();
    void sigAFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP();
    void sigAFF_PANNEAU__NFC__ACCUEIL();
    void sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE();
    void sigAFF_PANNEAU__NFC__CAUTION__DEPOT();
    void sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT();
    void sigAFF_PANNEAU__NFC__CAUTION__REFUSEE();
    void sigAFF_PANNEAU__NFC__CAUTION__ERREUR();
    void sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE();
    void sigAFF_PANNEAU__NFC__UID__ACQUISITION();
    void sigAFF_PANNEAU__NFC__UID__REFUS();
    void sigAFF_PANNEAU__NFC__PAIEMENT();
    void sigAFF_PANNEAU__NFC__PAIEMENT__ERREUR();
    void sigAFF_PANNEAU__NFC__PAIEMENT__OK();
    void sigAFF_PANNEAU__NFC__PROBLEME_TECHNIQUE();
    void sigAFF_PANNEAU__NFC__PAIEMENT__END();
    void sigAFF_PANNEAU_VOIE_ATTENTE_PERMISSION();
    void sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE();
    void sigAFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON();
    void sigAFF_PANNEAU_REDIRECTION_AUTRE_ECRAN();
    void sigAFF_PANNEAU_CHARGE_ATTENTE_LANCEE();
    void sigAFF_PANNEAU_CHARGE_ANNULEE();
    void sigAFF_PANNEAU_CHARGE_INFOS();
    void sigAFF_PANNEAU_CHARGES_MULTIPLES_INFOS();
    void sigAFF_PANNEAU_CHARGE_ID_ATTENTE_ACQUISITION();
    void sigAFF_PANNEAU_CHARGE_ATTENTE_TERMINEE();
    void sigAFF_PANNEAU_CHARGEINDEPENDANTE_ANNULEE();
    void sigAFF_PANNEAU_CHARGEINDEPENDANTE_INFOS();
    void sigAFF_PANNEAU_CHARGEINDEPENDANTE_ATTENTE_TERMINEE();
    void sigAFF_PANNEAU_CHARGEDIFFEREE_CONFIRMEE();
    void sigAFF_PANNEAU_CHARGEDIFFEREE_ATTENTE_ANNULATION();
    void sigAFF_PANNEAU_SESSION_FIN();
    void sigAFF_PANNEAU_ARU_NON_RESETABLE();
    void sigAFF_PANNEAU_ARU_RESETABLE();
    void sigAFF_PANNEAU_ARU_RESETABLE_SORTIE();
    void sigAFF_PANNEAU_TOUT_INOPERATIVE();
    void sigAFF_PANNEAU_DEMANDE_CONFIRMATION_UTILISATEUR__STARTCHARGE();
    void sigAFF_PANNEAU_OTP_INSTRUCTIONS();
    void sigAFF_PANNEAU_OTP_SAISIE_CODE();
    void sigAFF_PANNEAU_CHARGE_AUCUNE_SUR_VOIE();
    void sigAFF_PANNEAU_CONFIRMATION_UTILISATEUR_ATTENTE_STOPCHARGE();
    void sigAFF_PANNEAU_VOIE_AUCUNE_DISPO();
    void sigAFF_PANNEAU_VOIE_AUCUNE_DISPO_POUR_ID();
    void sigAFF_PANNEAU__PRISE__SELECTION_PARMIS_CHARGES();
    void sigAFF_PANNEAU__PRISE__SELECTION_PARMIS_DISPOS();
    void sigAFF_PANNEAU_CHOIX_METHODE_ID();
    void sigAFF_PANNEAU_CHOIX_METHODE_ARRET();
    void sigAFF_PANNEAU_ACCUEIL();

public slots:
    // 0 and 180 are landscape, 90 and 270 portrait; any other value becomes 90.
    void setScreenRotationAngle(uint angle);

private:
    MEG* meg = nullptr;
    Watchdog* watchdog;
    const std::string nom = "QMLCPP";
    std::string corps_actuel;
    uint32_t ticks_sans_corps = 0;
    uint32_t angle_rotation = 90;
};
