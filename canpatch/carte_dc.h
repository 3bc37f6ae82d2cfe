/*
 * Declares the charger board as a Carte_CAN. It has the bus hooks it overrides, static decoders
 * and encoders for its frames, one signal per fault and the slots that feed those signals. Frames
 * are named by a base and a code. The decoders are plain static functions that get the board back
 * through an untyped pointer. Environnement::ajouter_carte constructs the board and calls
 * initialiser; installer runs only once every bus has started.
 */
#pragma once
// The DC charger board on the bus: decodes its status frames into its three value carriers,
// sends its command frames, and turns its defect flags and its connectors' error codes into
// one fault signal each (true when the fault sets in, false when it clears, with the uuid).

#include "infos_bus_dc.h"
#include "messagerie_can.h"

#include <string>

class CarteDC : public Carte_CAN {
    Q_OBJECT
public:
    // Base of the frames the board sends. The reception codes from CODE_INFOS_CHADEMO to
    // CODE_ETAT_GLOBAL go with it, as CarteGPU pairs its own base and codes in declarer.
    static constexpr uint32_t BASE_RECEPTION = 0x1400000;
    // Base of the frames this tool sends to the board, to be paired with CODE_PARAMETRES,
    // CODE_COMMANDE and CODE_DEBUG.
    static constexpr uint32_t BASE_EMISSION = 0x1600000;
    static constexpr uint32_t CODE_INFOS_CHADEMO = 0x000;
    static constexpr uint32_t CODE_ETAT_CHADEMO = 0x100;
    static constexpr uint32_t CODE_INFOS_COMBO = 0x200;
    static constexpr uint32_t CODE_ETAT_COMBO = 0x300;
    static constexpr uint32_t CODE_MESURES = 0x500;
    static constexpr uint32_t CODE_VERSIONS = 0x600;
    static constexpr uint32_t CODE_ETAT_GLOBAL = 0x700;
    // CODE_PARAMETRES has the same value as CODE_INFOS_CHADEMO, and CODE_COMMANDE and CODE_DEBUG
    // match CODE_ETAT_CHADEMO and CODE_INFOS_COMBO. A code alone does not tell the direction; only
    // its base does.
    static constexpr uint32_t CODE_PARAMETRES = 0x000;
    static constexpr uint32_t CODE_COMMANDE = 0x100;
    static constexpr uint32_t CODE_DEBUG = 0x200;

    // Environnement passes its bus cast to MessagerieCAN and itself as proprietaire. The
    // description and the liveness limit are set only after construction.
    CarteDC(const std::string& uuid, MessagerieCAN* bus, uint8_t adresse, Environnement* proprietaire);
    // Environnement deletes its boards before it releases and ends any bus, so this runs while the
    // bus thread still exists.
    ~CarteDC() override;

    // All three carriers start null and nothing in this declaration assigns them, so reading
    // through one before it is set is a null access.
    InfosBus_DC_COMMUNS* communs = nullptr;
    InfosBus_DC_CHADEMO* chademo = nullptr;
    InfosBus_DC_COMBO* combo = nullptr;

    // Environnement::ajouter_carte calls this once, after registration and set_limite_vie and
    // before any bus is started.
    void initialiser() override;

    // Decoders, called on the bus thread with the board as owner.
    static void decoder_etat_chademo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    // The trailing pointer arrives untyped, and each decoder must cast it back to its own class,
    // as CarteGPU's decoders do with static_cast.
    static void decoder_etat_combo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_mesures(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_versions(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_etat_global(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_infos_chademo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);
    static void decoder_infos_combo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte);

    // Encoders, called just before sending: the bytes carry the values of that moment.
    static void encoder_commande(GestionnaireCAN*, TrameCAN_AEmettre* trame, int);
    static void encoder_commande_bit0(GestionnaireCAN*, TrameCAN_AEmettre* trame, int);
    static void encoder_debug(GestionnaireCAN*, TrameCAN_AEmettre* trame, int);
    static void encoder_parametres(GestionnaireCAN*, TrameCAN_AEmettre* trame, int);

signals:
    // Each fault signal pairs the new state with the board's uuid as source, as CarteGPU does for
    // its communication fault.
    void event_dft_defaut_24v(bool actif, std::string source);
    void event_dft_defaut_12v(bool actif, std::string source);
    void event_dft_defaut_communication(bool actif, std::string source);
    void event_dft_defaut_memoire_flash(bool actif, std::string source);
    void event_dft_defaut_aru_externe(bool actif, std::string source);

    // Chademo group: one signal per connector error and the EV200 contactor flag. The combo group
    // below repeats the same 27 names in the same order.
    void event_dft_chademo_before_end_charge_timeout_1(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_timeout_3(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_timeout_5(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_timeout_6(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_overvoltage_battery(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_overvoltage_charger(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_plug_failure(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_plug_voltage(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_timeout_communication_can(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_threshold_voltage_reach(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_output_current_reach(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_opto_j_off_during_charge(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_insulation_test_failure(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_overvoltage(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_undervotage(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_current_differential(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_high_temperature(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_voltage_differential(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_shift_position(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_vehicle_charging_system_fault(bool actif, std::string source);
    void event_dft_chademo_before_end_charge_error_protocole_externe(bool actif, std::string source);
    void event_dft_chademo_end_charge_timeout_9(bool actif, std::string source);
    void event_dft_chademo_end_charge_timeout_11(bool actif, std::string source);
    void event_dft_chademo_end_lock_process_timeout_14(bool actif, std::string source);
    void event_dft_chademo_end_lock_process_timeout_15(bool actif, std::string source);
    // Timeouts 14 and 15 together have their own signal, beside the two single ones.
    void event_dft_chademo_end_lock_process_timeout_14_and_15(bool actif, std::string source);
    void event_dft_chademo_defaut_contacteur_ev200(bool actif, std::string source);

    // Combo twin of the chademo group above; a fault added to one list has no counterpart in the
    // other unless both are changed.
    void event_dft_combo_before_end_charge_timeout_1(bool actif, std::string source);
    void event_dft_combo_before_end_charge_timeout_3(bool actif, std::string source);
    void event_dft_combo_before_end_charge_timeout_5(bool actif, std::string source);
    void event_dft_combo_before_end_charge_timeout_6(bool actif, std::string source);
    void event_dft_combo_before_end_charge_overvoltage_battery(bool actif, std::string source);
    void event_dft_combo_before_end_charge_overvoltage_charger(bool actif, std::string source);
    void event_dft_combo_before_end_charge_plug_failure(bool actif, std::string source);
    void event_dft_combo_before_end_charge_plug_voltage(bool actif, std::string source);
    void event_dft_combo_before_end_charge_timeout_communication_can(bool actif, std::string source);
    void event_dft_combo_before_end_charge_threshold_voltage_reach(bool actif, std::string source);
    void event_dft_combo_before_end_charge_output_current_reach(bool actif, std::string source);
    void event_dft_combo_before_end_charge_opto_j_off_during_charge(bool actif, std::string source);
    void event_dft_combo_before_end_charge_insulation_test_failure(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_overvoltage(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_undervotage(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_current_differential(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_high_temperature(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_voltage_differential(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_shift_position(bool actif, std::string source);
    void event_dft_combo_before_end_charge_vehicle_charging_system_fault(bool actif, std::string source);
    void event_dft_combo_before_end_charge_error_protocole_externe(bool actif, std::string source);
    void event_dft_combo_end_charge_timeout_9(bool actif, std::string source);
    void event_dft_combo_end_charge_timeout_11(bool actif, std::string source);
    void event_dft_combo_end_lock_process_timeout_14(bool actif, std::string source);
    void event_dft_combo_end_lock_process_timeout_15(bool actif, std::string source);
    void event_dft_combo_end_lock_process_timeout_14_and_15(bool actif, std::string source);
    void event_dft_combo_defaut_contacteur_ev200(bool actif, std::string source);

public slots:
    void slot_can_send_cmd_carte();
    void slot_can_send_cmd_debug();
    void slot_can_send_parametres();

    // Flag slots receive only the new state, while the connector-code slots below receive two
    // codes.
    void slot_dft_maj_defaut_24v(bool actif);
    void slot_dft_maj_defaut_12v(bool actif);
    void slot_dft_maj_defaut_communication(bool actif);
    void slot_dft_maj_defaut_memoire_flash(bool actif);
    void slot_dft_maj_defaut_aru_externe(bool actif);

    // Both the previous and the current code come in one call. That covers a change from one fault
    // to another: a false for the old code and a true for the new one.
    void slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge precedent,
                                                       chademo_erreur_before_end_charge actuel);
    void slot_dft_maj_chademo_erreur_end_charge(chademo_erreur_end_charge precedent,
                                                chademo_erreur_end_charge actuel);
    void slot_dft_maj_chademo_erreur_end_lock_process(chademo_erreur_end_lock_process precedent,
                                                      chademo_erreur_end_lock_process actuel);
    void slot_dft_maj_chademo_defaut_contacteur_ev200(bool actif);

    void slot_dft_maj_combo_erreur_before_end_charge(combo_erreur_before_end_charge precedent,
                                                     combo_erreur_before_end_charge actuel);
    void slot_dft_maj_combo_erreur_end_charge(combo_erreur_end_charge precedent,
                                              combo_erreur_end_charge actuel);
    void slot_dft_maj_combo_erreur_end_lock_process(combo_erreur_end_lock_process precedent,
                                                    combo_erreur_end_lock_process actuel);
    void slot_dft_maj_combo_defaut_contacteur_ev200(bool actif);

    // The 16-bit type matches hexa4, the formatter CarteGPU uses for its own version and revision
    // lines.
    void slot_maj_soft_version(u_int16_t version);
    void slot_maj_soft_revision(u_int16_t revision);

protected:
    // CarteGPU answers these two hooks with event_dft_defaut_communication true and false. This
    // board declares the same signal.
    void sur_perte_communication() override;
    void sur_retour_communication() override;
    void connecter_infos() override;
    // Binds each reception code to its decoder, as CarteGPU does with declarer(BASE_RECEPTION,
    // code, decoder).
    void declarer_receptions() override;
    // The ARU command reaches each board through this hook; CarteGPU leaves it empty.
    void appliquer_commande_aru(bool commande) override;
    void emettre_commande() override;

private:
    // Takes only a code and the encoder that fills the frame when it leaves. The encoders above
    // all fit TrameCAN_AEmettre::Encodeur.
    void mettre_en_file(uint32_t code, TrameCAN_AEmettre::Encodeur encodeur);
};

// "numéro de version: " / "numéro de révision: " lines: the value on 4 lower-case hex digits.
std::string hexa4(uint16_t valeur);
