#pragma once
// The one object of the program that the QML screens see, published as "actionsCPP". Its clock
// request is also the screens' alive tick: it feeds the hardware watchdog while the screens
// report a displayed page body. Its 74 panel signals carry the screen state machine's orders to
// the screens; its methods give the screens every value they show and push the user's touches
// into the machine.
//
// The machine is called by method name with a direct connection: its own lock keeps each call
// safe against its step on the context thread. Until the machine is given, or when a call
// cannot be made, a getter answers its initial value (empty text, 0, false) and a setter does
// nothing. The station model, the interface configuration and the station information are read
// directly, from the GUI thread.

#include "ihm/panneaux.h"

#include <QGenericArgument>
#include <QObject>
#include <QString>

#include <cstdint>
#include <ctime>
#include <string>

class Connecteur;
class ConnectorDisplayGroup;
class MEG;
class SysModel;
class Traducteur;
class Watchdog;

class InteractionsQMLCPP : public QObject {
    Q_OBJECT
public:
    explicit InteractionsQMLCPP(Watchdog* watchdog);

    void set_meg(MEG* meg);

    // --- Clock, page body and the state machine's values and inputs.
    // "HH:mm", the colon replaced by a blank on odd seconds; feeds the watchdog (see above).
    Q_INVOKABLE QString getTime();
    // "ddd dd MMM" in the current default locale.
    Q_INVOKABLE QString getDate();
    // The page body the screens show now; empty when none.
    Q_INVOKABLE void set_corps_actuel(const QString& url);
    Q_INVOKABLE QString get_session_id();
    Q_INVOKABLE void set_session_TempsSelectionne(const QString& valeur);
    // The selected parking time as a countdown: "5 min" gives "05:00", "1 h" "01:00:00"; any
    // text outside the parking-time choices gives "15:00".
    Q_INVOKABLE QString get_session_TempsSelectionne();
    Q_INVOKABLE void set_session_BoutonRETOUR_appuye();
    Q_INVOKABLE void set_session_BoutonSTOP_appuye();
    Q_INVOKABLE void set_session_BoutonGENERIQUE_appuye();
    Q_INVOKABLE void set_session_BoutonGENERIQUE_appuye(int numero);
    Q_INVOKABLE void set_session_BoutonGENERIQUEII_appuye();
    Q_INVOKABLE void set_session_BoutonVALIDER_ARUresetable_sortie_appuye();
    Q_INVOKABLE void set_session_saisieTOTP(const QString& saisieFinale);
    // A key of the code touched (typed or erased): the identification page waits again.
    Q_INVOKABLE void set_session_toucheSaisie();
    Q_INVOKABLE QString get_countdown();
    Q_INVOKABLE QString get_chargeDifferee_positionSelectionnee();
    Q_INVOKABLE QString get_chargeDifferee_positionSuivante();
    Q_INVOKABLE QString get_chargeDifferee_estimationSelectionnee();
    Q_INVOKABLE QString get_chargeDifferee_estimationSuivante();
    // The identification message of the accepted and refused panels: the message of the
    // machine's code, then the identifier and the password (the one place the password shows).
    Q_INVOKABLE QString getMessageID();
    // Why the refusal page refuses (the machine's meg_motif_refus), and whether the
    // identification page asks for the identifier that stops a charge.
    Q_INVOKABLE int get_motifRefus();
    Q_INVOKABLE bool identification_pour_arret();
    Q_INVOKABLE bool test_voie_estAutorisee_estDispo(uint connectorInternalID);
    Q_INVOKABLE bool test_voie_estAutorisee_estEnCharge(uint connectorInternalID);
    Q_INVOKABLE int get_voie_charge_en_cours();
    Q_INVOKABLE int get_voie_charge_indep_en_cours();
    Q_INVOKABLE QString get_charge_temps_ecoule();
    // Energy (kWh) and power (kW), written as the selected language writes numbers.
    Q_INVOKABLE QString get_charge_conso();
    Q_INVOKABLE QString get_charge_instantPower();
    // Duration and energy of the charge that ended, as the unplug page sums it up; empty texts
    // when the screens saw no charge.
    Q_INVOKABLE QString get_charge_resume_duree();
    Q_INVOKABLE QString get_charge_resume_conso();
    // The selected connector's charge was started with a one-time code.
    Q_INVOKABLE bool chargeOuverteParCode();
    Q_INVOKABLE QString get_session_tempsRestant();
    Q_INVOKABLE void setSelectedConnectorIID(int connectorInternalID);
    Q_INVOKABLE uint getSelectedConnectorIID();
    Q_INVOKABLE QString getSelectedConnectorIIDAsQString();
    Q_INVOKABLE void setSelectedDisplayGroup(uint displayGroupIID);
    Q_INVOKABLE uint getSelectedDisplayGroup();
    Q_INVOKABLE bool sessionIDComesFromRemoteRequest();

    // --- Station layout and connector state. Unknown ids answer 0, false, empty texts,
    // "transparent" for a connector colour and "red" for a group colour.
    Q_INVOKABLE uint getNumberOfConnectors();
    // Rank from 1: charge points in model order, then their connectors; with a group id, the
    // group's connector of that rank.
    Q_INVOKABLE uint getConnectorInternalID(uint iterator, uint displayGroupInternalID = 0);
    Q_INVOKABLE uint getNumberOfConnectorsOnScreen();
    Q_INVOKABLE bool getConnectorSelectionButtonVisibility(uint connectorInternalID);
    Q_INVOKABLE uint getConnectorNumberOfSockets(uint connectorInternalID);
    Q_INVOKABLE uint getConnectorSocketIcon(uint connectorInternalID, uint connectorSocketNumber = 1);
    // Blue while a session is open; by status otherwise (free connectors green while they may
    // start a charge, grey when not).
    Q_INVOKABLE QString getConnectorSelectionButtonColor(uint connectorInternalID);
    // Where the station can see the plug, the screen waits for it; elsewhere the user confirms.
    Q_INVOKABLE bool getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(uint connectorInternalID);
    Q_INVOKABLE int get_voie_etat(uint connectorInternalID);
    Q_INVOKABLE QString getChargepointIIDForConnectorIID(uint connectorInternalID);
    Q_INVOKABLE bool connectorBelongsToChargepoint(uint connectorInternalID, uint chargepointInternalID);
    Q_INVOKABLE uint getNumberOfDisplayGroups();
    Q_INVOKABLE uint getNumberOfConnectorsInDisplayGroup(uint displayGroupInternalID);
    Q_INVOKABLE uint getConnectorInternalIDInDisplayGroup(uint iterator, uint displayGroupInternalID);
    Q_INVOKABLE QString getDisplayGroupDisplayedIcon(uint displayGroupInternalID);
    Q_INVOKABLE bool connectorBelongsToDisplayGroup(uint connectorInternalID, uint displayGroupInternalID);
    Q_INVOKABLE QString getDisplayGroupSelectionButtonColor(uint displayGroupIID);
    Q_INVOKABLE QString getDisplayGroupIIDForChargePointIID(uint chargePointInternalID);
    Q_INVOKABLE bool getDeviceFamilyIsAC();
    Q_INVOKABLE uint getEVCableUnpluggedWaitingTime();
    // The screens start the wrong-connector check when they start waiting for the plug, then
    // poll it: true when a vehicle has since been plugged into another connector.
    Q_INVOKABLE void reinitBadCablePluggedTest();
    Q_INVOKABLE bool badCableIsPluggedWhileWaitingEVCablePlugged();
    Q_INVOKABLE bool moreThanOneConnectorPlugged();

    // --- Settings, languages and prices. Locale amounts follow the selected language; plain
    // amounts keep a point; both in fixed notation with two decimals.
    Q_INVOKABLE QString getTemplateInterface();
    Q_INVOKABLE QString getSoftSerialNumber();
    Q_INVOKABLE bool getAffichageIconeOCPP();
    // The central system answers (the OCPP link is up), or the first line of
    // connection_state.txt is exactly "true" (read at every call).
    Q_INVOKABLE bool getAffichageIconeReseau();
    Q_INVOKABLE QString get_SMS_Enable();
    Q_INVOKABLE QString get_SMS_NumeroAAfficher();
    Q_INVOKABLE QString get_SMS_Id();
    Q_INVOKABLE QString get_logoPictureURI();
    Q_INVOKABLE QString get_otp_imageInstructions();
    Q_INVOKABLE bool get_enable_traduction();
    Q_INVOKABLE int get_nombre_langues();
    Q_INVOKABLE QString get_langue_icone(int index);
    // 0 selects the default language (the first).
    Q_INVOKABLE void set_langue_selection(int index);
    Q_INVOKABLE bool id_badge_enable();
    Q_INVOKABLE bool id_otp_enable();
    Q_INVOKABLE bool id_cbnfc_enable();
    Q_INVOKABLE bool get_nfc_enable();
    Q_INVOKABLE bool infos_charge_enable();
    // Refresh period of the charge information, in ms.
    Q_INVOKABLE int intervalle_maj_infos();
    Q_INVOKABLE QString cbnfc_montant_max();
    Q_INVOKABLE QString cbnfc_frais_connexion();
    Q_INVOKABLE QString cbnfc_frais_utilisation();
    Q_INVOKABLE QString cbnfc_montant_estime();
    Q_INVOKABLE QString cbnfc_montant_transaction();
    Q_INVOKABLE QString get_nfc_cgv();
    Q_INVOKABLE QString get_nfc_montant_base();
    Q_INVOKABLE bool get_charge_modePaiement_estNFC(uint connectorInternalID);
    Q_INVOKABLE QString get_charge_montant_ttc(uint connectorInternalID);
    Q_INVOKABLE QString get_charge_montant_ht(uint connectorInternalID);
    Q_INVOKABLE QString get_nfc_facture_ref(uint connectorInternalID);
    // The largest 32-bit value stands for "no contract time" and is shown as 0.
    Q_INVOKABLE int get_nfc_Tcontract();
    Q_INVOKABLE QString get_nfc_Ccontract_str();
    Q_INVOKABLE double get_nfc_Ccontract();
    Q_INVOKABLE double get_nfc_Cminute();
    Q_INVOKABLE double get_nfc_Cmax();
    // 0 and 180 are landscape, 90 and 270 portrait; any other angle is taken as 90.
    Q_INVOKABLE void setScreenRotationAngle(uint angle);
    Q_INVOKABLE QString getScreenOrientationString();

    uint32_t get_angle_rotation() const { return angle_rotation; }
    std::string get_corps_actuel() const { return corps_actuel; }

signals:
    // The panels the screen state machine orders shown, passed on from its signals of the same
    // names; the screens show the panel named when the signal arrives.
#define DECLARER_PANNEAU(nom) void nom();
    PANNEAUX_SIGNAUX(DECLARER_PANNEAU)
#undef DECLARER_PANNEAU

private:
    // A setter or an action of the machine; nothing before the machine is given.
    void ordonner(const char* methode, QGenericArgument a0 = QGenericArgument(),
                  QGenericArgument a1 = QGenericArgument());
    // A value of the machine; `resultat` keeps its initial value when the call cannot be made.
    void demander(const char* methode, QGenericReturnArgument resultat,
                  QGenericArgument a0 = QGenericArgument());
    QString demanderTexte(const char* methode);
    int demanderEntier(const char* methode);
    bool demanderBooleen(const char* methode);
    // Line `code` (from 1) of the messages file; empty when there is none.
    std::string getMessageAssocieACode(int code);

    static SysModel* modele();
    static Connecteur* connecteur(uint id);
    static ConnectorDisplayGroup* groupe(uint id);
    static Traducteur* traducteur();

    MEG* meg = nullptr;
    Watchdog* watchdog;
    const std::string nom = "QMLCPP";
    std::string corps_actuel;
    uint32_t ticks_sans_corps = 0;
    uint32_t angle_rotation = 90;
    std::time_t debut_test_cable;
};
