/*
 * Links a DC charge controller board on a CAN bus to three info objects: one common, one for
 * CHAdeMO and one for Combo. declarer_receptions binds each reception code to a static decoder.
 * The decoder gets the board as an opaque pointer and writes the frame's bytes through the info
 * objects' setters. Outgoing frames are queued with an encoder, which later fills their eight
 * bytes from those same info objects. Fault-code changes pass through transition, which clears the
 * signal of the old code and raises the signal of the new one.
 */
#include "carte_dc.h"

#include "console.h"

#include <cstdio>

namespace {

// Reads a big-endian 16-bit word from bytes i and i + 1. For example, 0x12 then 0x34 gives 0x1234.
// The caller must keep i + 1 inside the frame.
uint16_t mot(const uint8_t* donnees, int i)
{
    return static_cast<uint16_t>(donnees[i] << 8 | donnees[i + 1]);
}

// Bit 0 is the least significant bit. For example, 0x05 has bits 0 and 2 set.
bool bit(uint8_t octet, int n)
{
    return (octet >> n) & 1;
}

// Only valid when the pointer really is a CarteDC, as set by mettre_en_file or handed to the
// decoders.
CarteDC* carteDe(void* proprietaire)
{
    return static_cast<CarteDC*>(proprietaire);
}

using SignalDefaut = void (CarteDC::*)(bool, std::string);

// Pairs a code from the board with the signal member that reports that fault.
struct CodeDefaut {
    int32_t code;
    SignalDefaut signal;
};

// The fault that `precedent` named clears, the one that `actuel` names sets in; a code with
// no fault (255, unknown codes) gives nothing in its step.
template <size_t N>
void transition(CarteDC* carte, const CodeDefaut (&table)[N], int32_t precedent, int32_t actuel)
{
    // Clears the old fault before raising the new one. Going from 4 to 6 emits the
    // overvoltage_battery signal with false, then the plug_failure signal with true. If both codes
    // are equal and listed, that fault is cleared and then raised again.
    for (const CodeDefaut& d : table)
        if (d.code == precedent)
            (carte->*d.signal)(false, carte->uuid());
    for (const CodeDefaut& d : table)
        if (d.code == actuel)
            (carte->*d.signal)(true, carte->uuid());
}

// Pastes `cote` into every signal name to build one side's table. Codes 13–19 and 27–29 have no
// entry, so they raise nothing.
#define BEFORE_END_CHARGE(cote)                                                      \
    {                                                                                \
        {0, &CarteDC::event_dft_##cote##_before_end_charge_timeout_1},               \
        {1, &CarteDC::event_dft_##cote##_before_end_charge_timeout_3},               \
        {2, &CarteDC::event_dft_##cote##_before_end_charge_timeout_5},               \
        {3, &CarteDC::event_dft_##cote##_before_end_charge_timeout_6},               \
        {4, &CarteDC::event_dft_##cote##_before_end_charge_overvoltage_battery},     \
        {5, &CarteDC::event_dft_##cote##_before_end_charge_overvoltage_charger},     \
        {6, &CarteDC::event_dft_##cote##_before_end_charge_plug_failure},            \
        {7, &CarteDC::event_dft_##cote##_before_end_charge_plug_voltage},            \
        {8, &CarteDC::event_dft_##cote##_before_end_charge_timeout_communication_can}, \
        {9, &CarteDC::event_dft_##cote##_before_end_charge_threshold_voltage_reach}, \
        {10, &CarteDC::event_dft_##cote##_before_end_charge_output_current_reach},   \
        {11, &CarteDC::event_dft_##cote##_before_end_charge_opto_j_off_during_charge}, \
        {12, &CarteDC::event_dft_##cote##_before_end_charge_insulation_test_failure}, \
        {20, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_overvoltage},    \
        {21, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_undervotage},    \
        {22, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_current_differential}, \
        {23, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_high_temperature}, \
        {24, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_voltage_differential}, \
        {25, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_shift_position}, \
        {26, &CarteDC::event_dft_##cote##_before_end_charge_vehicle_charging_system_fault}, \
        {30, &CarteDC::event_dft_##cote##_before_end_charge_error_protocole_externe}, \
    }

const CodeDefaut chademoAvantFin[] = BEFORE_END_CHARGE(chademo);
const CodeDefaut comboAvantFin[] = BEFORE_END_CHARGE(combo);
// End-of-charge codes only have entries for 0 and 1; any other code signals nothing.
const CodeDefaut chademoFin[] = {{0, &CarteDC::event_dft_chademo_end_charge_timeout_9},
                                 {1, &CarteDC::event_dft_chademo_end_charge_timeout_11}};
const CodeDefaut comboFin[] = {{0, &CarteDC::event_dft_combo_end_charge_timeout_9},
                               {1, &CarteDC::event_dft_combo_end_charge_timeout_11}};
// Code 2 stands for timeouts 14 and 15 together and has its own signal, rather than raising both.
const CodeDefaut chademoVerrou[] = {
    {0, &CarteDC::event_dft_chademo_end_lock_process_timeout_14},
    {1, &CarteDC::event_dft_chademo_end_lock_process_timeout_15},
    {2, &CarteDC::event_dft_chademo_end_lock_process_timeout_14_and_15}};
const CodeDefaut comboVerrou[] = {
    {0, &CarteDC::event_dft_combo_end_lock_process_timeout_14},
    {1, &CarteDC::event_dft_combo_end_lock_process_timeout_15},
    {2, &CarteDC::event_dft_combo_end_lock_process_timeout_14_and_15}};

}  // namespace

// Returns four lowercase hex digits, zero-padded. For example, 0x1a gives "001a". The buffer holds
// "ffff" plus its terminator.
std::string hexa4(uint16_t valeur)
{
    char texte[8];
    std::snprintf(texte, sizeof texte, "%04x", valeur);
    return texte;
}

// The board owns the three info objects it allocates here, and the destructor frees them.
CarteDC::CarteDC(const std::string& uuid, MessagerieCAN* bus, uint8_t adresse,
                 Environnement* proprietaire)
    : Carte_CAN(proprietaire, uuid, bus, adresse),
      communs(new InfosBus_DC_COMMUNS()),
      chademo(new InfosBus_DC_CHADEMO()),
      combo(new InfosBus_DC_COMBO())
{
}

// Pointers are nulled after delete, so no member is left pointing at freed memory.
CarteDC::~CarteDC()
{
    delete combo;
    combo = nullptr;
    delete chademo;
    chademo = nullptr;
    delete communs;
    communs = nullptr;
}

void CarteDC::initialiser()
{
    // Each new version or revision reported by the board is written to the console.
    connect(communs, &InfosBus_DC_COMMUNS::event_maj_soft_carte_controleur_version, this,
            &CarteDC::slot_maj_soft_version);
    connect(communs, &InfosBus_DC_COMMUNS::event_maj_soft_carte_controleur_revision, this,
            &CarteDC::slot_maj_soft_revision);
}

void CarteDC::connecter_infos()
{
    // Any change of either side's charge command queues a fresh command frame.
    connect(chademo, &InfosBus_DC_CHADEMO::event_maj_cmd_charge, this, &CarteDC::slot_can_send_cmd_carte);
    connect(combo, &InfosBus_DC_COMBO::event_maj_cmd_charge, this, &CarteDC::slot_can_send_cmd_carte);
}

void CarteDC::declarer_receptions()
{
    // Binds each reception code, read against BASE_RECEPTION, to the decoder of its layout.
    declarer(BASE_RECEPTION, CODE_VERSIONS, &CarteDC::decoder_versions);
    declarer(BASE_RECEPTION, CODE_ETAT_GLOBAL, &CarteDC::decoder_etat_global);
    declarer(BASE_RECEPTION, CODE_ETAT_CHADEMO, &CarteDC::decoder_etat_chademo);
    declarer(BASE_RECEPTION, CODE_ETAT_COMBO, &CarteDC::decoder_etat_combo);
    declarer(BASE_RECEPTION, CODE_MESURES, &CarteDC::decoder_mesures);
}

void CarteDC::appliquer_commande_aru(bool commande)
{
    communs->set_cmd_aru(commande);
}

void CarteDC::emettre_commande()
{
    // Uses the bit-0 encoder, unlike slot_can_send_cmd_carte, so byte 0 of this frame has bit 0
    // set.
    mettre_en_file(CODE_COMMANDE, &CarteDC::encoder_commande_bit0);
}

void CarteDC::sur_perte_communication()
{
    // Loss and return of communication raise the same signal, with true and false respectively.
    emit event_dft_defaut_communication(true, uuid());
}

void CarteDC::sur_retour_communication()
{
    emit event_dft_defaut_communication(false, uuid());
}

void CarteDC::mettre_en_file(uint32_t code, TrameCAN_AEmettre::Encodeur encodeur)
{
    // The frame has no data yet. The stored encoder fills its eight bytes, finding the board
    // through proprietaire. Ownership of the frame passes to the bus.
    auto trame = std::make_unique<TrameCAN_AEmettre>();
    trame->code = code;
    trame->base = BASE_EMISSION;
    trame->adresse = adresse();
    trame->longueur = 8;
    trame->proprietaire = this;
    trame->encodeur = encodeur;
    bus()->ajouter_trame_a_emettre(std::move(trame));
}

void CarteDC::slot_can_send_cmd_carte()
{
    mettre_en_file(CODE_COMMANDE, &CarteDC::encoder_commande);
}

void CarteDC::slot_can_send_cmd_debug()
{
    mettre_en_file(CODE_DEBUG, &CarteDC::encoder_debug);
}

void CarteDC::slot_can_send_parametres()
{
    mettre_en_file(CODE_PARAMETRES, &CarteDC::encoder_parametres);
}

// Decoders -------------------------------------------------------------------------------

void CarteDC::decoder_etat_chademo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    // Byte layout: 0 is the charge state, 1 is initialisation, 2 is the normal stop condition, 3
    // is the maximum current as a raw byte.
    const uint8_t* d = trame->donnees;
    InfosBus_DC_CHADEMO* c = carteDe(carte)->chademo;
    c->set_etat_charge(chademo_etat_charge(conversion_dc::etat_charge(d[0])));
    c->set_etat_initialisation(chademo_etat_initialisation(conversion_dc::etat_initialisation(d[1])));
    c->set_normal_stop_condition(chademo_normal_stop_condition(conversion_dc::normal_stop_condition(d[2])));
    c->set_courant_max(d[3]);
}

void CarteDC::decoder_etat_combo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    const uint8_t* d = trame->donnees;
    InfosBus_DC_COMBO* c = carteDe(carte)->combo;
    c->set_etat_charge(combo_etat_charge(conversion_dc::etat_charge(d[0])));
    c->set_etat_initialisation(combo_etat_initialisation(conversion_dc::etat_initialisation(d[1])));
    c->set_courant_max(d[2]);
}

void CarteDC::decoder_mesures(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    // Bytes 0–1 are 12 V, bytes 2–3 are 24 V, and bytes 4–5 are the ambient temperature read as
    // signed. For example, 0xFF 0xF6 gives -10.
    const uint8_t* d = trame->donnees;
    InfosBus_DC_COMMUNS* c = carteDe(carte)->communs;
    c->set_mesure_12v(mot(d, 0));
    c->set_mesure_24v(mot(d, 2));
    c->set_temperature_ambiante(static_cast<int16_t>(mot(d, 4)));
}

void CarteDC::decoder_versions(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    // Bytes 0–1 hold the version and bytes 2–3 the revision. These setters drive the console slots
    // connected in initialiser.
    const uint8_t* d = trame->donnees;
    InfosBus_DC_COMMUNS* c = carteDe(carte)->communs;
    c->set_soft_carte_controleur_version(mot(d, 0));
    c->set_soft_carte_controleur_revision(mot(d, 2));
}

void CarteDC::decoder_etat_global(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    // Byte 1 is the life byte, kept on the board itself. In byte 2, bits 0–4 are the common
    // faults, bit 5 is the CHAdeMO contactor and bit 6 is the Combo contactor. Byte 4 is the fault
    // type, byte 5 the fan speed and byte 6 the Combo life bit. Bytes 3 and 7 are not read.
    const uint8_t* d = trame->donnees;
    CarteDC* dc = carteDe(carte);
    InfosBus_DC_COMMUNS* c = dc->communs;
    c->set_etat_global(dc_etat_global(conversion_dc::etat_global(d[0])));
    dc->set_octet_vie(d[1]);
    c->set_defaut_24v(bit(d[2], 0));
    c->set_defaut_12v(bit(d[2], 1));
    c->set_defaut_communication(bit(d[2], 2));
    c->set_defaut_memoire_flash(bit(d[2], 3));
    c->set_defaut_aru_externe(bit(d[2], 4));
    dc->chademo->set_defaut_contacteur_EV200(bit(d[2], 5));
    dc->combo->set_defaut_contacteur_EV200(bit(d[2], 6));
    c->set_type_defaut(dc_type_defaut(conversion_dc::type_defaut(d[4])));
    c->set_pourcentage_fan_speed(d[5]);
    c->set_lifebit_combo(d[6]);
}

void CarteDC::decoder_infos_chademo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    // Bytes 3–4 are the remaining time, big-endian. Bytes 5–7 are the three error codes whose
    // changes the transition tables report.
    const uint8_t* d = trame->donnees;
    InfosBus_DC_CHADEMO* c = carteDe(carte)->chademo;
    c->set_type_stop(chademo_type_stop(conversion_dc::type_stop(d[0])));
    c->set_charge_pourcentage(d[1]);
    c->set_vehicule_protocole_number(chademo_ve_protocol_number(conversion_dc::ve_protocol_number(d[2])));
    c->set_charge_temps_restant(mot(d, 3));
    c->set_erreur_before_end_charge(chademo_erreur_before_end_charge(conversion_dc::erreur_before_end_charge(d[5])));
    c->set_erreur_end_charge(chademo_erreur_end_charge(conversion_dc::erreur_end_charge(d[6])));
    c->set_erreur_end_lock_process(chademo_erreur_end_lock_process(conversion_dc::erreur_end_lock_process(d[7])));
}

void CarteDC::decoder_infos_combo(GestionnaireCAN*, TrameCAN_Recue* trame, void* carte)
{
    const uint8_t* d = trame->donnees;
    InfosBus_DC_COMBO* c = carteDe(carte)->combo;
    c->set_type_stop(combo_type_stop(conversion_dc::type_stop(d[0])));
    c->set_charge_pourcentage(d[1]);
    // Byte 2 is converted twice: once for the CP state and once for whether the cable is plugged
    // in.
    c->set_cp_state(combo_cp_state(conversion_dc::cp_state(d[2])));
    c->set_cable_branche(conversion_dc::cable_branche(d[2]));
    c->set_charge_temps_restant(mot(d, 3));
    c->set_erreur_before_end_charge(combo_erreur_before_end_charge(conversion_dc::erreur_before_end_charge(d[5])));
    c->set_erreur_end_charge(combo_erreur_end_charge(conversion_dc::erreur_end_charge(d[6])));
    c->set_erreur_end_lock_process(combo_erreur_end_lock_process(conversion_dc::erreur_end_lock_process(d[7])));
}

// Encoders -------------------------------------------------------------------------------

void CarteDC::encoder_commande(GestionnaireCAN*, TrameCAN_AEmettre* trame, int)
{
    const CarteDC* dc = carteDe(trame->proprietaire);
    uint8_t* d = trame->donnees;
    // Byte 0 has the emergency-stop command in bit 1 and write in bit 2. With both as 0 or 1,
    // emergency stop alone gives 0x02. Bytes 1 and 2 carry each side's charge command; byte 4
    // carries the maximum fan speed.
    d[0] = static_cast<uint8_t>(2 * dc->communs->cmd_aru() + 4 * dc->communs->cmd_write());
    d[1] = static_cast<uint8_t>(dc->chademo->cmd_charge());
    d[2] = static_cast<uint8_t>(dc->combo->cmd_charge());
    d[3] = 0;
    d[4] = dc->communs->cmd_fan_speed_pourcentage_max();
    d[5] = d[6] = d[7] = 0;
}

// Produces the same bytes as encoder_commande with bit 0 added. For example, 0x02 becomes 0x03.
void CarteDC::encoder_commande_bit0(GestionnaireCAN* gestionnaire, TrameCAN_AEmettre* trame, int n)
{
    encoder_commande(gestionnaire, trame, n);
    trame->donnees[0] |= 1;
}

void CarteDC::encoder_debug(GestionnaireCAN*, TrameCAN_AEmettre* trame, int)
{
    const CarteDC* dc = carteDe(trame->proprietaire);
    uint8_t* d = trame->donnees;
    // Bit 0 is the resistance and bit 1 the current simulator. Byte 1 carries the debug key, and
    // bytes 2–7 are zero.
    d[0] = static_cast<uint8_t>(dc->communs->cmd_debug_resistance() +
                                2 * dc->communs->cmd_debug_current_simulator());
    d[1] = dc->communs->cmd_debug_key();
    for (int i = 2; i < 8; ++i)
        d[i] = 0;
}

void CarteDC::encoder_parametres(GestionnaireCAN*, TrameCAN_AEmettre* trame, int)
{
    const CarteDC* dc = carteDe(trame->proprietaire);
    uint8_t* d = trame->donnees;
    // Only byte 0 carries data: the board's own address.
    d[0] = dc->adresse();
    for (int i = 1; i < 8; ++i)
        d[i] = 0;
}

// Faults ---------------------------------------------------------------------------------

void CarteDC::slot_dft_maj_defaut_24v(bool actif) { emit event_dft_defaut_24v(actif, uuid()); }
// Each fault slot forwards the board's state with its uuid, so listeners can tell which board it
// came from.
void CarteDC::slot_dft_maj_defaut_12v(bool actif) { emit event_dft_defaut_12v(actif, uuid()); }
void CarteDC::slot_dft_maj_defaut_communication(bool actif) { emit event_dft_defaut_communication(actif, uuid()); }
void CarteDC::slot_dft_maj_defaut_memoire_flash(bool actif) { emit event_dft_defaut_memoire_flash(actif, uuid()); }
void CarteDC::slot_dft_maj_defaut_aru_externe(bool actif) { emit event_dft_defaut_aru_externe(actif, uuid()); }

void CarteDC::slot_dft_maj_chademo_defaut_contacteur_ev200(bool actif)
{
    emit event_dft_chademo_defaut_contacteur_ev200(actif, uuid());
}

void CarteDC::slot_dft_maj_combo_defaut_contacteur_ev200(bool actif)
{
    emit event_dft_combo_defaut_contacteur_ev200(actif, uuid());
}

void CarteDC::slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge precedent,
                                                            chademo_erreur_before_end_charge actuel)
{
    // Each error slot gives its enum pair to transition, which looks both codes up in that side's
    // table.
    transition(this, chademoAvantFin, precedent, actuel);
}

void CarteDC::slot_dft_maj_chademo_erreur_end_charge(chademo_erreur_end_charge precedent,
                                                     chademo_erreur_end_charge actuel)
{
    transition(this, chademoFin, precedent, actuel);
}

void CarteDC::slot_dft_maj_chademo_erreur_end_lock_process(chademo_erreur_end_lock_process precedent,
                                                           chademo_erreur_end_lock_process actuel)
{
    transition(this, chademoVerrou, precedent, actuel);
}

void CarteDC::slot_dft_maj_combo_erreur_before_end_charge(combo_erreur_before_end_charge precedent,
                                                          combo_erreur_before_end_charge actuel)
{
    transition(this, comboAvantFin, precedent, actuel);
}

void CarteDC::slot_dft_maj_combo_erreur_end_charge(combo_erreur_end_charge precedent,
                                                   combo_erreur_end_charge actuel)
{
    transition(this, comboFin, precedent, actuel);
}

void CarteDC::slot_dft_maj_combo_erreur_end_lock_process(combo_erreur_end_lock_process precedent,
                                                         combo_erreur_end_lock_process actuel)
{
    transition(this, comboVerrou, precedent, actuel);
}

// Software version -----------------------------------------------------------------------

void CarteDC::slot_maj_soft_version(u_int16_t version)
{
    // Prints the value as four hex digits. For example, version 0x0102 gives "numéro de version:
    // 0102".
    ecrireConsole(uuid(), CONSOLE_ATTENTION, "numéro de version: " + hexa4(version));
}

void CarteDC::slot_maj_soft_revision(u_int16_t revision)
{
    ecrireConsole(uuid(), CONSOLE_ATTENTION, "numéro de révision: " + hexa4(revision));
}
