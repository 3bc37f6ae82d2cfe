/*
 * Declares the DC board's three value carriers and the byte-to-range conversions for their
 * enumerated members. Each carrier holds its members as atomics with a start value, a getter that
 * loads it, a setter and a change signal. Guardian connects to the ambient temperature signal,
 * reads etat_global and both etat_charge members on each cycle, and writes both cmd_charge members
 * to stop the charges.
 */
#pragma once
// Values of the DC charger board, one carrier per side: common values, the CHAdeMO connector
// and the Combo connector. Each setter stores a changed value and emits the member's signal
// (old and new value for the enumerated members). The decoders write on the bus thread while
// the main thread reads and sets commands, so every member is stored and loaded whole.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <sys/types.h>

// Enumerations carry the board's numbers; only the values the tool acts on are named.
enum dc_gpu_mode_convertisseur : int32_t {};
// Guardian allows the protection only while etat_global is 0.
enum dc_etat_global : int32_t { DC_ETAT_GLOBAL_PROTECTION_POSSIBLE = 0 };
enum dc_type_defaut : int32_t {};
// Value Guardian writes to both cmd_charge members when the protection trips.
enum dc_commande_charge : int32_t { DC_COMMANDE_CHARGE_STOP = 2 };
// An enumeration with a fixed int32_t base and no names still holds any int32_t, so the
// conversions' results fit by cast.
enum chademo_type_stop : int32_t {};
enum chademo_ve_protocol_number : int32_t {};
enum chademo_erreur_before_end_charge : int32_t {};
enum chademo_erreur_end_charge : int32_t {};
enum chademo_erreur_end_lock_process : int32_t {};
// On the CHAdeMO side, states 0 to 4 allow the protection; 5 and anything else refuse.
enum chademo_etat_charge : int32_t {};
enum chademo_etat_initialisation : int32_t {};
enum chademo_normal_stop_condition : int32_t {};
enum combo_type_stop : int32_t {};
enum combo_cp_state : int32_t {};
enum combo_erreur_before_end_charge : int32_t {};
enum combo_erreur_end_charge : int32_t {};
enum combo_erreur_end_lock_process : int32_t {};
// Combo states 0 to 2 allow the protection; a negative value refuses through Guardian's unsigned
// comparison.
enum combo_etat_charge : int32_t {};
enum combo_etat_initialisation : int32_t {};

// Raw bytes of the board mapped to each enumeration's range (a byte outside it takes the
// enumeration's substitute).
namespace conversion_dc {
// Keeps 0-4; any byte above becomes 3.
int32_t etat_global(uint8_t brut);
// Keeps 0-2; above becomes 2.
int32_t type_defaut(uint8_t brut);
// Keeps 0-5; above becomes 5, the state Guardian rejects on the CHAdeMO side.
int32_t etat_charge(uint8_t brut);
// Keeps 0-6 except 4; 4 and anything above 6 become 6.
int32_t etat_initialisation(uint8_t brut);
// Keeps 0-6; above becomes 0.
int32_t normal_stop_condition(uint8_t brut);
// Keeps 0-5; above becomes 5.
int32_t type_stop(uint8_t brut);
// Keeps 0-2; above becomes 2.
int32_t ve_protocol_number(uint8_t brut);
// Keeps 0-6; above becomes 0.
int32_t cp_state(uint8_t brut);
// True for bytes 2 to 4 only.
bool cable_branche(uint8_t brut);
// Keeps 0-12, 20-26 and 30; anything else becomes 255.
int32_t erreur_before_end_charge(uint8_t brut);
// Keeps 0-1; anything else becomes 255.
int32_t erreur_end_charge(uint8_t brut);
// Keeps 0-2; anything else becomes 255.
int32_t erreur_end_lock_process(uint8_t brut);
}  // namespace conversion_dc

// Values common to both connectors; Guardian connects to its temperature signal and reads
// etat_global before allowing the protection.
class InfosBus_DC_COMMUNS : public QObject {
    Q_OBJECT
public:
    // Registers the three enumerations this carrier uses.
    InfosBus_DC_COMMUNS();

    u_int8_t cmd_adresse_can() const { return cmd_adresse_can_; }
    bool cmd_aru() const { return cmd_aru_; }
    bool cmd_write() const { return cmd_write_; }
    u_int8_t cmd_fan_speed_pourcentage_max() const { return cmd_fan_speed_pourcentage_max_; }
    bool cmd_debug_resistance() const { return cmd_debug_resistance_; }
    bool cmd_debug_current_simulator() const { return cmd_debug_current_simulator_; }
    u_int8_t cmd_debug_key() const { return cmd_debug_key_; }
    u_int16_t gpu_consigne_courant() const { return gpu_consigne_courant_; }
    u_int16_t gpu_condigne_tension() const { return gpu_condigne_tension_; }
    dc_gpu_mode_convertisseur gpu_mode_convertisseur() const { return gpu_mode_convertisseur_; }
    u_int16_t mesure_12v() const { return mesure_12v_; }
    u_int16_t mesure_24v() const { return mesure_24v_; }
    // Signed, so temperatures below zero are kept.
    int16_t temperature_ambiante() const { return temperature_ambiante_; }
    u_int16_t soft_carte_controleur_version() const { return soft_carte_controleur_version_; }
    u_int16_t soft_carte_controleur_revision() const { return soft_carte_controleur_revision_; }
    // Loaded by Guardian on each cycle; anything other than 0 refuses the protection.
    dc_etat_global etat_global() const { return etat_global_; }
    bool defaut_24v() const { return defaut_24v_; }
    bool defaut_12v() const { return defaut_12v_; }
    bool defaut_communication() const { return defaut_communication_; }
    bool defaut_memoire_flash() const { return defaut_memoire_flash_; }
    bool defaut_aru_externe() const { return defaut_aru_externe_; }
    dc_type_defaut type_defaut() const { return type_defaut_; }
    u_int8_t pourcentage_fan_speed() const { return pourcentage_fan_speed_; }
    u_int8_t lifebit_combo() const { return lifebit_combo_; }

    // Setting the value already held is silent, including the start value given below.
    void set_cmd_adresse_can(u_int8_t val);
    void set_cmd_aru(bool val);
    void set_cmd_write(bool val);
    void set_cmd_fan_speed_pourcentage_max(u_int8_t val);
    void set_cmd_debug_resistance(bool val);
    void set_cmd_debug_current_simulator(bool val);
    void set_cmd_debug_key(u_int8_t val);
    void set_gpu_consigne_courant(u_int16_t val);
    void set_gpu_condigne_tension(u_int16_t val);
    void set_gpu_mode_convertisseur(dc_gpu_mode_convertisseur val);
    void set_mesure_12v(u_int16_t val);
    void set_mesure_24v(u_int16_t val);
    // Guardian's slot_maj_temperature is connected to the signal this setter emits.
    void set_temperature_ambiante(int16_t val);
    void set_soft_carte_controleur_version(u_int16_t val);
    void set_soft_carte_controleur_revision(u_int16_t val);
    void set_etat_global(dc_etat_global val);
    void set_defaut_24v(bool val);
    void set_defaut_12v(bool val);
    void set_defaut_communication(bool val);
    void set_defaut_memoire_flash(bool val);
    void set_defaut_aru_externe(bool val);
    void set_type_defaut(dc_type_defaut val);
    void set_pourcentage_fan_speed(u_int8_t val);
    void set_lifebit_combo(u_int8_t val);

signals:
    // Emitted after the new value is stored, so a receiver calling the getter sees that value or a
    // later one.
    void event_maj_cmd_adresse_can(u_int8_t val);
    void event_maj_cmd_aru(bool val);
    void event_maj_cmd_write(bool val);
    void event_maj_cmd_fan_speed_pourcentage_max(u_int8_t val);
    void event_maj_cmd_debug_resistance(bool val);
    void event_maj_cmd_debug_current_simulator(bool val);
    void event_maj_cmd_debug_key(u_int8_t val);
    void event_maj_gpu_consigne_courant(u_int16_t val);
    void event_maj_gpu_condigne_tension(u_int16_t val);
    void event_maj_gpu_mode_convertisseur(dc_gpu_mode_convertisseur old, dc_gpu_mode_convertisseur val);
    void event_maj_mesure_12v(u_int16_t val);
    void event_maj_mesure_24v(u_int16_t val);
    // Guardian sets its high-temperature flag from the value carried here.
    void event_maj_temperature_ambiante(int16_t val);
    void event_maj_soft_carte_controleur_version(u_int16_t val);
    void event_maj_soft_carte_controleur_revision(u_int16_t val);
    void event_maj_etat_global(dc_etat_global old, dc_etat_global val);
    void event_maj_defaut_24v(bool val);
    void event_maj_defaut_12v(bool val);
    void event_maj_defaut_communication(bool val);
    void event_maj_defaut_memoire_flash(bool val);
    void event_maj_defaut_aru_externe(bool val);
    void event_maj_type_defaut(dc_type_defaut old, dc_type_defaut val);
    void event_maj_pourcentage_fan_speed(u_int8_t val);
    void event_maj_lifebit_combo(u_int8_t val);

private:
    // Each member keeps its start value until the first setter call. A board reporting that same
    // value first fires no signal.
    std::atomic<u_int8_t> cmd_adresse_can_{0};
    std::atomic<bool> cmd_aru_{false};
    std::atomic<bool> cmd_write_{false};
    // Starts at 100.
    std::atomic<u_int8_t> cmd_fan_speed_pourcentage_max_{100};
    std::atomic<bool> cmd_debug_resistance_{false};
    std::atomic<bool> cmd_debug_current_simulator_{false};
    std::atomic<u_int8_t> cmd_debug_key_{85};
    std::atomic<u_int16_t> gpu_consigne_courant_{0};
    std::atomic<u_int16_t> gpu_condigne_tension_{0};
    std::atomic<dc_gpu_mode_convertisseur> gpu_mode_convertisseur_{dc_gpu_mode_convertisseur(4)};
    std::atomic<u_int16_t> mesure_12v_{12};
    std::atomic<u_int16_t> mesure_24v_{24};
    std::atomic<int16_t> temperature_ambiante_{0};
    std::atomic<u_int16_t> soft_carte_controleur_version_{0};
    std::atomic<u_int16_t> soft_carte_controleur_revision_{0};
    // Starts at 2, not 0, so Guardian's condition is false until the board reports 0.
    std::atomic<dc_etat_global> etat_global_{dc_etat_global(2)};
    std::atomic<bool> defaut_24v_{false};
    std::atomic<bool> defaut_12v_{false};
    std::atomic<bool> defaut_communication_{false};
    std::atomic<bool> defaut_memoire_flash_{false};
    std::atomic<bool> defaut_aru_externe_{false};
    // Starts at type_defaut's substitute, 2.
    std::atomic<dc_type_defaut> type_defaut_{dc_type_defaut(2)};
    std::atomic<u_int8_t> pourcentage_fan_speed_{0};
    std::atomic<u_int8_t> lifebit_combo_{0};
};

class InfosBus_DC_CHADEMO : public QObject {
    Q_OBJECT
public:
    // Registers the CHAdeMO enumerations and dc_commande_charge, which the Combo carrier uses as
    // well.
    InfosBus_DC_CHADEMO();

    // Guardian sets this to DC_COMMANDE_CHARGE_STOP when the protection trips.
    dc_commande_charge cmd_charge() const { return cmd_charge_; }
    chademo_type_stop type_stop() const { return type_stop_; }
    u_int8_t charge_pourcentage() const { return charge_pourcentage_; }
    chademo_ve_protocol_number vehicule_protocole_number() const { return vehicule_protocole_number_; }
    u_int16_t charge_temps_restant() const { return charge_temps_restant_; }
    chademo_erreur_before_end_charge erreur_before_end_charge() const { return erreur_before_end_charge_; }
    chademo_erreur_end_charge erreur_end_charge() const { return erreur_end_charge_; }
    chademo_erreur_end_lock_process erreur_end_lock_process() const { return erreur_end_lock_process_; }
    // Read by Guardian on each cycle through etat_chademo_autorise.
    chademo_etat_charge etat_charge() const { return etat_charge_; }
    chademo_etat_initialisation etat_initialisation() const { return etat_initialisation_; }
    chademo_normal_stop_condition normal_stop_condition() const { return normal_stop_condition_; }
    u_int8_t courant_max() const { return courant_max_; }
    bool defaut_contacteur_EV200() const { return defaut_contacteur_EV200_; }

    // Guardian's stop goes through this setter; the signal's first argument is the command held
    // before.
    void set_cmd_charge(dc_commande_charge val);
    void set_type_stop(chademo_type_stop val);
    void set_charge_pourcentage(u_int8_t val);
    void set_vehicule_protocole_number(chademo_ve_protocol_number val);
    void set_charge_temps_restant(u_int16_t val);
    void set_erreur_before_end_charge(chademo_erreur_before_end_charge val);
    void set_erreur_end_charge(chademo_erreur_end_charge val);
    void set_erreur_end_lock_process(chademo_erreur_end_lock_process val);
    void set_etat_charge(chademo_etat_charge val);
    void set_etat_initialisation(chademo_etat_initialisation val);
    void set_normal_stop_condition(chademo_normal_stop_condition val);
    void set_courant_max(u_int8_t val);
    void set_defaut_contacteur_EV200(bool val);

signals:
    void event_maj_cmd_charge(dc_commande_charge old, dc_commande_charge val);
    void event_maj_type_stop(chademo_type_stop old, chademo_type_stop val);
    void event_maj_charge_pourcentage(u_int8_t val);
    void event_maj_vehicule_protocole_number(chademo_ve_protocol_number old, chademo_ve_protocol_number val);
    void event_maj_charge_temps_restant(u_int16_t val);
    void event_maj_erreur_before_end_charge(chademo_erreur_before_end_charge old, chademo_erreur_before_end_charge val);
    void event_maj_erreur_end_charge(chademo_erreur_end_charge old, chademo_erreur_end_charge val);
    void event_maj_erreur_end_lock_process(chademo_erreur_end_lock_process old, chademo_erreur_end_lock_process val);
    void event_maj_etat_charge(chademo_etat_charge old, chademo_etat_charge val);
    void event_maj_etat_initialisation(chademo_etat_initialisation old, chademo_etat_initialisation val);
    void event_maj_normal_stop_condition(chademo_normal_stop_condition old, chademo_normal_stop_condition val);
    void event_maj_courant_max(u_int8_t val);
    void event_maj_defaut_contacteur_EV200(bool val);

private:
    // Starts at 0, which differs from DC_COMMANDE_CHARGE_STOP, so the first stop always emits.
    std::atomic<dc_commande_charge> cmd_charge_{dc_commande_charge(0)};
    // Starts at type_stop's substitute, 5.
    std::atomic<chademo_type_stop> type_stop_{chademo_type_stop(5)};
    std::atomic<u_int8_t> charge_pourcentage_{0};
    // Starts at ve_protocol_number's substitute, 2.
    std::atomic<chademo_ve_protocol_number> vehicule_protocole_number_{chademo_ve_protocol_number(2)};
    std::atomic<u_int16_t> charge_temps_restant_{0};
    // The three error members start at 255, the value their conversions give for unknown bytes.
    std::atomic<chademo_erreur_before_end_charge> erreur_before_end_charge_{chademo_erreur_before_end_charge(255)};
    std::atomic<chademo_erreur_end_charge> erreur_end_charge_{chademo_erreur_end_charge(255)};
    std::atomic<chademo_erreur_end_lock_process> erreur_end_lock_process_{chademo_erreur_end_lock_process(255)};
    // Starts at 5, the one CHAdeMO state that refuses the protection.
    std::atomic<chademo_etat_charge> etat_charge_{chademo_etat_charge(5)};
    // Starts at 6, the substitute of etat_initialisation.
    std::atomic<chademo_etat_initialisation> etat_initialisation_{chademo_etat_initialisation(6)};
    // Starts at 0, the substitute of normal_stop_condition.
    std::atomic<chademo_normal_stop_condition> normal_stop_condition_{chademo_normal_stop_condition(0)};
    std::atomic<u_int8_t> courant_max_{0};
    std::atomic<bool> defaut_contacteur_EV200_{false};
};

class InfosBus_DC_COMBO : public QObject {
    Q_OBJECT
public:
    // Registers the Combo enumerations; dc_commande_charge is registered by the CHAdeMO
    // constructor.
    InfosBus_DC_COMBO();

    // Set to DC_COMMANDE_CHARGE_STOP by Guardian in the same step as the CHAdeMO side.
    dc_commande_charge cmd_charge() const { return cmd_charge_; }
    combo_type_stop type_stop() const { return type_stop_; }
    u_int8_t charge_pourcentage() const { return charge_pourcentage_; }
    combo_cp_state cp_state() const { return cp_state_; }
    // Holds the result of conversion_dc::cable_branche.
    bool cable_branche() const { return cable_branche_; }
    u_int16_t charge_temps_restant() const { return charge_temps_restant_; }
    combo_erreur_before_end_charge erreur_before_end_charge() const { return erreur_before_end_charge_; }
    combo_erreur_end_charge erreur_end_charge() const { return erreur_end_charge_; }
    combo_erreur_end_lock_process erreur_end_lock_process() const { return erreur_end_lock_process_; }
    // Guardian casts this to uint32_t and allows the protection only for 0 to 2.
    combo_etat_charge etat_charge() const { return etat_charge_; }
    combo_etat_initialisation etat_initialisation() const { return etat_initialisation_; }
    u_int8_t courant_max() const { return courant_max_; }
    bool defaut_contacteur_EV200() const { return defaut_contacteur_EV200_; }

    void set_cmd_charge(dc_commande_charge val);
    void set_type_stop(combo_type_stop val);
    void set_charge_pourcentage(u_int8_t val);
    void set_cp_state(combo_cp_state val);
    void set_cable_branche(bool val);
    void set_charge_temps_restant(u_int16_t val);
    void set_erreur_before_end_charge(combo_erreur_before_end_charge val);
    void set_erreur_end_charge(combo_erreur_end_charge val);
    void set_erreur_end_lock_process(combo_erreur_end_lock_process val);
    void set_etat_charge(combo_etat_charge val);
    void set_etat_initialisation(combo_etat_initialisation val);
    void set_courant_max(u_int8_t val);
    void set_defaut_contacteur_EV200(bool val);

signals:
    void event_maj_cmd_charge(dc_commande_charge old, dc_commande_charge val);
    void event_maj_type_stop(combo_type_stop old, combo_type_stop val);
    void event_maj_charge_pourcentage(u_int8_t val);
    void event_maj_cp_state(combo_cp_state old, combo_cp_state val);
    void event_maj_cable_branche(bool val);
    void event_maj_charge_temps_restant(u_int16_t val);
    void event_maj_erreur_before_end_charge(combo_erreur_before_end_charge old, combo_erreur_before_end_charge val);
    void event_maj_erreur_end_charge(combo_erreur_end_charge old, combo_erreur_end_charge val);
    void event_maj_erreur_end_lock_process(combo_erreur_end_lock_process old, combo_erreur_end_lock_process val);
    void event_maj_etat_charge(combo_etat_charge old, combo_etat_charge val);
    void event_maj_etat_initialisation(combo_etat_initialisation old, combo_etat_initialisation val);
    void event_maj_courant_max(u_int8_t val);
    void event_maj_defaut_contacteur_EV200(bool val);

private:
    // Starts at 0, like the CHAdeMO side.
    std::atomic<dc_commande_charge> cmd_charge_{dc_commande_charge(0)};
    std::atomic<combo_type_stop> type_stop_{combo_type_stop(5)};
    std::atomic<u_int8_t> charge_pourcentage_{0};
    // Starts at 0, the substitute of cp_state.
    std::atomic<combo_cp_state> cp_state_{combo_cp_state(0)};
    // Starts false: not plugged.
    std::atomic<bool> cable_branche_{false};
    std::atomic<u_int16_t> charge_temps_restant_{0};
    std::atomic<combo_erreur_before_end_charge> erreur_before_end_charge_{combo_erreur_before_end_charge(255)};
    std::atomic<combo_erreur_end_charge> erreur_end_charge_{combo_erreur_end_charge(255)};
    std::atomic<combo_erreur_end_lock_process> erreur_end_lock_process_{combo_erreur_end_lock_process(255)};
    // Starts at 5, above 2, so the Combo side refuses the protection until a state arrives. With
    // CHAdeMO also at 5, Guardian's condition starts false.
    std::atomic<combo_etat_charge> etat_charge_{combo_etat_charge(5)};
    // Starts at 6, the substitute of etat_initialisation.
    std::atomic<combo_etat_initialisation> etat_initialisation_{combo_etat_initialisation(6)};
    std::atomic<u_int8_t> courant_max_{0};
    std::atomic<bool> defaut_contacteur_EV200_{false};
};
