/*
 * Holds the conversion of the board's raw bytes into each enumeration's range, and the setters of
 * the three value carriers. garder keeps a byte up to a maximum and replaces anything above it
 * with the field's substitute. The setters come from two macros sharing one pattern: swap in the
 * new value atomically, then emit the member's signal if it differed. The constructors register
 * the enumerations with Qt's meta-type system.
 */
#include "infos_bus_dc.h"

#include <QMetaType>

namespace conversion_dc {

namespace {

int32_t garder(uint8_t brut, uint8_t max, int32_t substitut)
{
    // uint8_t cannot be negative, so only the upper bound is checked: etat_global(3) stays 3, and
    // etat_global(9) becomes 3 as well.
    return brut <= max ? brut : substitut;
}

}  // namespace

int32_t etat_global(uint8_t brut) { return garder(brut, 4, 3); }
int32_t type_defaut(uint8_t brut) { return garder(brut, 2, 2); }
int32_t etat_charge(uint8_t brut) { return garder(brut, 5, 5); }
// Byte 4 takes the substitute like any byte above 6: 4, 7 and 200 all give 6, while 5 stays 5.
int32_t etat_initialisation(uint8_t brut) { return brut == 4 ? 6 : garder(brut, 6, 6); }
int32_t normal_stop_condition(uint8_t brut) { return garder(brut, 6, 0); }
int32_t type_stop(uint8_t brut) { return garder(brut, 5, 5); }
int32_t ve_protocol_number(uint8_t brut) { return garder(brut, 2, 2); }
int32_t cp_state(uint8_t brut) { return garder(brut, 6, 0); }
// Example: 3 gives true, while 1 and 5 give false.
bool cable_branche(uint8_t brut) { return brut >= 2 && brut <= 4; }

int32_t erreur_before_end_charge(uint8_t brut)
{
    // Example: 15 and 27 fall outside the known set and give 255; 22 is kept.
    const bool connu = brut <= 12 || (brut >= 20 && brut <= 26) || brut == 30;
    return connu ? brut : 255;
}

int32_t erreur_end_charge(uint8_t brut) { return garder(brut, 1, 255); }
int32_t erreur_end_lock_process(uint8_t brut) { return garder(brut, 2, 255); }

}  // namespace conversion_dc

namespace {

// Stores a changed value and signals it; an equal value changes nothing.
template <typename Objet, typename T>
void majValeur(Objet* objet, std::atomic<T>& membre, T val, void (Objet::*signal)(T))
{
    // exchange stores and returns the previous value in one step. When two threads write the same
    // value, only one emits, and no write can fall between the test and the store.
    if (membre.exchange(val) != val)
        (objet->*signal)(val);
}

// Same for an enumerated member, whose signal carries the previous value too.
template <typename Objet, typename T>
void majEnum(Objet* objet, std::atomic<T>& membre, T val, void (Objet::*signal)(T, T))
{
    // The old value comes from the same exchange, so the pair in the signal is exactly the
    // transition this call made.
    const T ancien = membre.exchange(val);
    if (ancien != val)
        (objet->*signal)(ancien, val);
}

}  // namespace

// T is deduced from the atomic member, the value and the signal together, so Type must match
// exactly or the setter does not compile. SETTER(X, bool, cmd_aru) defines X::set_cmd_aru, which
// stores into cmd_aru_ and emits event_maj_cmd_aru.
#define SETTER(Classe, Type, champ) \
    void Classe::set_##champ(Type val) { majValeur(this, champ##_, val, &Classe::event_maj_##champ); }
// For members whose signal takes the old and the new value.
#define SETTER_ENUM(Classe, Type, champ) \
    void Classe::set_##champ(Type val) { majEnum(this, champ##_, val, &Classe::event_maj_##champ); }

InfosBus_DC_COMMUNS::InfosBus_DC_COMMUNS()
{
    // Registration lets these enumeration types travel through queued connections, which Qt uses
    // when a receiver lives in another thread than the caller of the setter.
    qRegisterMetaType<dc_gpu_mode_convertisseur>("dc_gpu_mode_convertisseur");
    qRegisterMetaType<dc_etat_global>("dc_etat_global");
    qRegisterMetaType<dc_type_defaut>("dc_type_defaut");
}

// Signals are emitted on the thread that calls the setter.
SETTER(InfosBus_DC_COMMUNS, u_int8_t, cmd_adresse_can)
SETTER(InfosBus_DC_COMMUNS, bool, cmd_aru)
SETTER(InfosBus_DC_COMMUNS, bool, cmd_write)
SETTER(InfosBus_DC_COMMUNS, u_int8_t, cmd_fan_speed_pourcentage_max)
SETTER(InfosBus_DC_COMMUNS, bool, cmd_debug_resistance)
SETTER(InfosBus_DC_COMMUNS, bool, cmd_debug_current_simulator)
SETTER(InfosBus_DC_COMMUNS, u_int8_t, cmd_debug_key)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, gpu_consigne_courant)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, gpu_condigne_tension)
SETTER_ENUM(InfosBus_DC_COMMUNS, dc_gpu_mode_convertisseur, gpu_mode_convertisseur)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, mesure_12v)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, mesure_24v)
SETTER(InfosBus_DC_COMMUNS, int16_t, temperature_ambiante)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, soft_carte_controleur_version)
SETTER(InfosBus_DC_COMMUNS, u_int16_t, soft_carte_controleur_revision)
SETTER_ENUM(InfosBus_DC_COMMUNS, dc_etat_global, etat_global)
SETTER(InfosBus_DC_COMMUNS, bool, defaut_24v)
SETTER(InfosBus_DC_COMMUNS, bool, defaut_12v)
SETTER(InfosBus_DC_COMMUNS, bool, defaut_communication)
SETTER(InfosBus_DC_COMMUNS, bool, defaut_memoire_flash)
SETTER(InfosBus_DC_COMMUNS, bool, defaut_aru_externe)
SETTER_ENUM(InfosBus_DC_COMMUNS, dc_type_defaut, type_defaut)
SETTER(InfosBus_DC_COMMUNS, u_int8_t, pourcentage_fan_speed)
SETTER(InfosBus_DC_COMMUNS, u_int8_t, lifebit_combo)

InfosBus_DC_CHADEMO::InfosBus_DC_CHADEMO()
{
    // dc_commande_charge, also carried by the Combo side, is registered only here.
    qRegisterMetaType<dc_commande_charge>("dc_commande_charge");
    qRegisterMetaType<chademo_type_stop>("chademo_type_stop");
    qRegisterMetaType<chademo_ve_protocol_number>("chademo_ve_protocol_number");
    qRegisterMetaType<chademo_erreur_before_end_charge>("chademo_erreur_before_end_charge");
    qRegisterMetaType<chademo_erreur_end_charge>("chademo_erreur_end_charge");
    qRegisterMetaType<chademo_erreur_end_lock_process>("chademo_erreur_end_lock_process");
    qRegisterMetaType<chademo_etat_charge>("chademo_etat_charge");
    qRegisterMetaType<chademo_etat_initialisation>("chademo_etat_initialisation");
    qRegisterMetaType<chademo_normal_stop_condition>("chademo_normal_stop_condition");
}

// Guardian calls this with DC_COMMANDE_CHARGE_STOP; a repeated stop emits nothing.
SETTER_ENUM(InfosBus_DC_CHADEMO, dc_commande_charge, cmd_charge)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_type_stop, type_stop)
SETTER(InfosBus_DC_CHADEMO, u_int8_t, charge_pourcentage)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_ve_protocol_number, vehicule_protocole_number)
SETTER(InfosBus_DC_CHADEMO, u_int16_t, charge_temps_restant)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_erreur_before_end_charge, erreur_before_end_charge)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_erreur_end_charge, erreur_end_charge)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_erreur_end_lock_process, erreur_end_lock_process)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_etat_charge, etat_charge)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_etat_initialisation, etat_initialisation)
SETTER_ENUM(InfosBus_DC_CHADEMO, chademo_normal_stop_condition, normal_stop_condition)
SETTER(InfosBus_DC_CHADEMO, u_int8_t, courant_max)
SETTER(InfosBus_DC_CHADEMO, bool, defaut_contacteur_EV200)

InfosBus_DC_COMBO::InfosBus_DC_COMBO()
{
    qRegisterMetaType<combo_type_stop>("combo_type_stop");
    qRegisterMetaType<combo_cp_state>("combo_cp_state");
    qRegisterMetaType<combo_erreur_before_end_charge>("combo_erreur_before_end_charge");
    qRegisterMetaType<combo_erreur_end_charge>("combo_erreur_end_charge");
    qRegisterMetaType<combo_erreur_end_lock_process>("combo_erreur_end_lock_process");
    qRegisterMetaType<combo_etat_charge>("combo_etat_charge");
    qRegisterMetaType<combo_etat_initialisation>("combo_etat_initialisation");
}

// Shares the dc_commande_charge type with the CHAdeMO side.
SETTER_ENUM(InfosBus_DC_COMBO, dc_commande_charge, cmd_charge)
SETTER_ENUM(InfosBus_DC_COMBO, combo_type_stop, type_stop)
SETTER(InfosBus_DC_COMBO, u_int8_t, charge_pourcentage)
SETTER_ENUM(InfosBus_DC_COMBO, combo_cp_state, cp_state)
SETTER(InfosBus_DC_COMBO, bool, cable_branche)
SETTER(InfosBus_DC_COMBO, u_int16_t, charge_temps_restant)
SETTER_ENUM(InfosBus_DC_COMBO, combo_erreur_before_end_charge, erreur_before_end_charge)
SETTER_ENUM(InfosBus_DC_COMBO, combo_erreur_end_charge, erreur_end_charge)
SETTER_ENUM(InfosBus_DC_COMBO, combo_erreur_end_lock_process, erreur_end_lock_process)
SETTER_ENUM(InfosBus_DC_COMBO, combo_etat_charge, etat_charge)
SETTER_ENUM(InfosBus_DC_COMBO, combo_etat_initialisation, etat_initialisation)
SETTER(InfosBus_DC_COMBO, u_int8_t, courant_max)
SETTER(InfosBus_DC_COMBO, bool, defaut_contacteur_EV200)
