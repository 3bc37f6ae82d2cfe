/*
 * Holds the fault tables of each board kind and answers two lookups on them. Declarations say
 * which register a board watches and with which kind of fault. Rules say which value of a watched
 * register raises which fault, with its detail, master code, bit and procedure. AC and DC rules
 * are written out row by row, while power-unit and battery-master faults come from one compact row
 * each, expanded into a declaration and a rule. chercherRegle scans a kind's rules in order and
 * takes the first match. numeroMasterCode maps a master code to its bit through a table filled
 * once from all four kinds' rules.
 */
#include "Cartes/defauts_cartes.h"

#include "Esclaves/esclave.h"

#include <array>

namespace {

// Named values for the rule's procedure column: true sends the row to the permanent procedure,
// false to the resettable one.
constexpr bool PERM = true;
constexpr bool RESET = false;
// Named value for the coil column; only the two permanent contactor rows of the AC mode-3 socket
// ask for the coil.
constexpr bool BOBINE = true;

// ---- AC board: groups 0 and 1 each carry a mode-3 socket (register 8) and an EF socket
// (register 3); the station's inputs and the board-communication alarm sit in 46 to 57.
const std::vector<RegleDefaut> REGLES_AC = {
    {8, -1, 1, "CONTACTOR_BLOCKED", 101, 97, PERM, BOBINE},
    {8, -1, 2, "CMD_CONTACTOR", 102, 98, PERM, BOBINE},
    {8, -1, 3, "OVER_CURRENT_L", 103, 99, RESET, false},
    {8, -1, 4, "OVER_CURRENT_M", 104, 100, RESET, false},
    {8, -1, 5, "OVER_CURRENT_H", 105, 101, RESET, false},
    {8, -1, 6, "STATE_E", 106, 102, RESET, false},
    {8, -1, 7, "CC_ON_PP", 107, 103, RESET, false},
    {8, -1, 8, "PROB_NEG", 108, 104, RESET, false},
    {3, -1, 1, "CONTACTOR_EF_BLOCKED", 110, 106, PERM, false},
    {3, -1, 2, "CMD_CONTACTOR_EF", 111, 107, PERM, false},
    {46, -1, 1, "", 112, 108, RESET, false},
    {47, -1, 1, "", 113, 109, RESET, false},
    {52, 0, 0, "", 118, 142, RESET, false},
    {52, 1, 0, "", 119, 143, RESET, false},
    {53, -1, 1, "", 114, 108, RESET, false},
    {54, -1, 1, "", 115, 93, RESET, false},
    {55, -1, 1, "", 116, 92, RESET, false},
    {56, -1, 1, "", 117, 95, RESET, false},
    {57, -1, 1, "", 500, 12, RESET, false},
};

// ---- DC board: group 0 is the CHAdeMO connector, group 1 the CCS Combo; the code registers
// 15 (during charge), 16 (end of charge) and 17 (end of lock process), then the fault bits. A
// group-specific row comes before the row for any group.
const std::vector<RegleDefaut> REGLES_DC = {
    {15, -1, 0, "TIMEOUT_1", 200, 56, RESET, false},
    {15, -1, 1, "TIMEOUT_3", 201, 57, RESET, false},
    {15, -1, 2, "TIMEOUT_5", 202, 58, RESET, false},
    {15, -1, 3, "TIMEOUT_6", 203, 59, RESET, false},
    {15, -1, 4, "OVERVOLTAGE_BATTERY", 204, 60, RESET, false},
    {15, -1, 5, "OVERVOLTAGE_CHARGER", 205, 61, RESET, false},
    {15, -1, 6, "PLUG_FAILURE", 206, 62, PERM, false},
    {15, -1, 7, "PLUG_VOLTAGE", 207, 63, PERM, false},
    {15, -1, 8, "TIMEOUT_COMMUNICATION_CAN", 208, 64, RESET, false},
    {15, -1, 9, "THRESHOLD_VOLTAGE_REACH", 209, 65, RESET, false},
    {15, -1, 10, "OUTPUT_CURRENT_REACH", 210, 66, RESET, false},
    {15, -1, 11, "OPTO_J_OFF_DURING_CHARGE", 211, 67, RESET, false},
    {15, -1, 12, "INSULATION_TEST_FAILURE", 212, 68, PERM, false},
    {15, -1, 20, "VEHICLE_OVERVOLTAGE", 213, 69, RESET, false},
    {15, 1, 21, "VEHICLE_COMBO_SYSTEM_INCOMPATIBILITY", 214, 70, RESET, false},
    {15, -1, 21, "VEHICLE_UNDERVOLTAGE", 214, 70, RESET, false},
    {15, -1, 22, "VEHICLE_CURRENT_DIFFERENTIAL", 215, 71, RESET, false},
    {15, -1, 23, "VEHICLE_HIGH_TEMPERATURE", 216, 72, RESET, false},
    {15, 1, 24, "VEHICLE_COMBO_CONNECTOR_LOCK_FAULT", 217, 73, RESET, false},
    {15, -1, 24, "VEHICLE_VOLTAGE_DIFFERENTIAL", 217, 73, RESET, false},
    {15, -1, 25, "VEHICLE_SHIFT_POSITION", 218, 74, RESET, false},
    {15, -1, 26, "VEHICLE_CHARGING_SYSTEM_FAULT", 219, 75, RESET, false},
    {15, -1, 27, "RODOROD_STATE_ERROR", 237, 13, RESET, false},
    {15, -1, 30, "ERROR_EXTERNAL_PROTOCOL", 220, 76, RESET, false},
    {16, -1, 0, "TIMEOUT_9", 222, 78, RESET, false},
    {16, -1, 1, "TIMEOUT_11", 223, 79, RESET, false},
    {17, -1, 0, "TIMEOUT_14", 225, 81, RESET, false},
    {17, -1, 1, "TIMEOUT_15", 226, 82, RESET, false},
    {17, -1, 2, "TIMEOUT_14_AND_15", 227, 83, RESET, false},
    {1, -1, 1, "", 234, 90, RESET, false},
    {2, -1, 1, "", 235, 91, RESET, false},
    {5, -1, 1, "", 236, 94, RESET, false},
    {18, -1, 1, "", 230, 86, RESET, false},
    {19, 0, 1, "", 229, 85, RESET, false},
    {19, 1, 1, "", 238, 110, RESET, false},
    {20, -1, 1, "", 231, 87, RESET, false},
    {21, -1, 1, "", 232, 88, RESET, false},
    {22, -1, 1, "", 233, 89, RESET, false},
    {28, -1, 1, "", 239, 111, RESET, false},
    {39, -1, 1, "", 240, 112, RESET, false},
    {40, -1, 1, "", 241, 113, RESET, false},
    {41, -1, 1, "", 242, 114, RESET, false},
    {42, -1, 1, "", 243, 115, RESET, false},
    {43, -1, 1, "", 244, 116, RESET, false},
    {44, -1, 1, "", 245, 117, RESET, false},
    {45, -1, 1, "", 246, 118, RESET, false},
    {46, -1, 1, "", 247, 119, RESET, false},
    {47, -1, 1, "", 248, 120, RESET, false},
    {48, -1, 1, "", 249, 121, RESET, false},
    {49, -1, 1, "", 250, 122, RESET, false},
};

// Each connector declares registers 15 to 17 on its own group. Register 15 is mixed because its
// rules hold both permanent rows (PLUG_FAILURE, PLUG_VOLTAGE, INSULATION_TEST_FAILURE) and
// resettable ones; the remaining registers sit on group 0, except the Combo contactor on group 1.
const std::vector<DeclarationDefaut> DECLARATIONS_DC = {
    {CODEDEF_MIXTE, "CHADEMO_DURING_CHARGE", 0, 15, false},
    {CODEDEF_RESETABLE, "CHADEMO_END_CHARGE", 0, 16, false},
    {CODEDEF_RESETABLE, "CHADEMO_END_LOCK_PROCESS", 0, 17, false},
    {CODEDEF_MIXTE, "COMBO_DURING_CHARGE", 1, 15, false},
    {CODEDEF_RESETABLE, "COMBO_END_CHARGE", 1, 16, false},
    {CODEDEF_RESETABLE, "COMBO_END_LOCK_PROCESS", 1, 17, false},
    {CODEDEF_RESETABLE, "EEPROM", 0, 18, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_EV200_CHADEMO", 0, 19, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_EV200_COMBO", 1, 19, false},
    {CODEDEF_RESETABLE, "COMMUNICATION_CAN", 0, 20, false},
    {CODEDEF_RESETABLE, "P12V", 0, 21, false},
    {CODEDEF_RESETABLE, "P24V", 0, 22, false},
    {CODEDEF_RESETABLE, "TOR_LIGHTNING_CONDUCTOR", 0, 1, false},
    {CODEDEF_RESETABLE, "TOR_KM1", 0, 2, false},
    {CODEDEF_RESETABLE, "TOR_CPI", 0, 5, false},
    {CODEDEF_RESETABLE, "ARU_EXTERNE", 0, 28, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_POWER_UNIT_1_MOINS", 0, 39, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_POWER_UNIT_1_PLUS", 0, 40, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_POWER_UNIT_2_MOINS", 0, 41, false},
    {CODEDEF_RESETABLE, "CONTACTEUR_POWER_UNIT_2_PLUS", 0, 42, false},
    {CODEDEF_RESETABLE, "WARNING_COOLED_CABLE_NIVEAU_LIQUIDE", 0, 43, false},
    {CODEDEF_RESETABLE, "TEMP_CONNECTEUR_PLUS", 0, 44, false},
    {CODEDEF_RESETABLE, "TEMP_CONNECTEUR_MOINS", 0, 45, false},
    {CODEDEF_RESETABLE, "TEMP_CONNEXION_PLUS", 0, 46, false},
    {CODEDEF_RESETABLE, "TEMP_CONNEXION_MOINS", 0, 47, false},
    {CODEDEF_RESETABLE, "TEMP_ECHANGEUR_ENTREE", 0, 48, false},
    {CODEDEF_RESETABLE, "TEMP_ECHANGEUR_SORTIE", 0, 49, false},
};

// ---- Power unit and battery master BMU: every fault watches one register of group 0, is
// raised when it holds 1 and carries no detail; its kind decides its procedure.
struct DefautBit {
    // Used both as the declaration's name and for nothing in the rule, whose detail stays empty.
    const char* nom;
    e_codedef_type type;
    int registre;
    // Value written to the rule's masterCode; the GPU rows use 300 to 362 and the battery master
    // rows 400 to 409, apart from the AC and DC ranges.
    int masterCode;
    int bit;
};

// One-letter aliases keep each table row on one line; P also decides the rule's procedure in
// reglesDe.
constexpr e_codedef_type P = CODEDEF_PERMANENT;
constexpr e_codedef_type R = CODEDEF_RESETABLE;

const std::vector<DefautBit> DEFAUTS_GPU = {
    {"SENSOR_LEM_I_BATTERY", P, 0, 300, 16},
    {"SENSOR_LEM_I_DC", P, 1, 301, 17},
    {"SENSOR_LEM_I_PHASE_1", P, 2, 302, 18},
    {"SENSOR_LEM_I_PHASE_2", P, 3, 303, 19},
    {"REGULATION_CHAIN_IBATTERY", P, 4, 304, 20},
    {"REGULATION_CHAIN_IDC", R, 5, 305, 21},
    {"REGULATION_CHAIN_VBATTERY", P, 6, 306, 22},
    {"REGULATION_CHAIN_VBUS", P, 7, 307, 23},
    {"REGULATION_CHAIN_VDC", R, 8, 308, 24},
    {"CT_BATTERY", P, 9, 309, 25},
    {"CT_DC", P, 10, 310, 26},
    {"CT_KM1", P, 11, 311, 27},
    {"REF_LEM_I_BATTERY", P, 12, 312, 28},
    {"REF_LEM_I_DC", P, 13, 313, 29},
    {"REF_LEM_I_PHASE_1", P, 14, 314, 30},
    {"REF_LEM_I_PHASE_2", P, 15, 315, 31},
    {"INITIALISATION_BUS_VOLTAGE_HIGH", P, 16, 316, 32},
    {"INITIALISATION_BUS_VOLTAGE_LOW", P, 17, 317, 33},
    {"FLASH", P, 61, 333, 49},
    {"CT_NEUTRE_TRANSFO", P, 62, 334, 50},
    {"CONFIGURATION_ERROR", P, 63, 339, 55},
    {"REF_LEM_I_DC_ENTRELACE_1", P, 86, 344, 123},
    {"REF_LEM_I_DC_ENTRELACE_2", P, 87, 345, 124},
    {"REF_LEM_I_DC_ENTRELACE_3", P, 88, 346, 125},
    {"EXTERNAL_ARU", R, 18, 318, 34},
    {"COMMUNICATION_CAN", R, 19, 319, 35},
    {"OVERCURRENT_I_BATTERY", R, 20, 320, 36},
    {"OVERCURRENT_I_DC", R, 21, 321, 37},
    {"OVERCURRENT_I_PHASE_1", R, 22, 322, 38},
    {"OVERCURRENT_I_PHASE_2", R, 23, 323, 39},
    {"OVERCURRENT_I_PHASE_3", R, 24, 324, 40},
    {"OVERVOLTAGE_V_BUS", R, 25, 325, 41},
    {"OVERVOLTAGE_V_DC", R, 26, 326, 42},
    {"CONVERTER_TEMPERATURE_1", R, 27, 327, 43},
    {"CONVERTER_TEMPERATURE_2", R, 28, 328, 44},
    {"ZEROCROSS", R, 29, 329, 45},
    {"CPI", R, 64, 335, 51},
    {"CTN_TEMPERATURE_SENSOR_CONVERTER_1_MISSING", R, 65, 340, 14},
    {"CTN_TEMPERATURE_SENSOR_CONVERTER_2_MISSING", R, 66, 341, 15},
    {"TOR_DOOR", R, 78, 342, 10},
    {"TOR_D1", R, 79, 343, 11},
    {"SURVEILLANCE_TENSION_P12V", R, 89, 347, 126},
    {"SURVEILLANCE_TENSION_P24V", R, 90, 348, 127},
    {"SURCOURANT_DC_ENTRELACE_1", R, 91, 349, 128},
    {"SURCOURANT_DC_ENTRELACE_2", R, 92, 350, 129},
    {"SURCOURANT_DC_ENTRELACE_3", R, 93, 351, 130},
    {"CHAINE_REGULATION_IDC_ENTRELACE_1", R, 94, 352, 131},
    {"CHAINE_REGULATION_IDC_ENTRELACE_2", R, 95, 353, 132},
    {"WARNING_DC_PRELOAD_FAILURE", R, 30, 330, 46},
    {"WARNING_INITIALISATION_BUS_VOLTAGE_HIGH", R, 31, 331, 47},
    {"WARNING_INITIALISATION_BUS_VOLTAGE_LOW", R, 32, 332, 48},
    {"CHAINE_REGULATION_IDC_ENTRELACE_3", R, 96, 354, 133},
    {"DRIVER_FAULT", R, 97, 355, 134},
    {"DRIVER_READY", R, 98, 356, 135},
    {"CAPTEUR_LEM_I_DC_ENTRELACE_1", P, 99, 357, 136},
    {"CAPTEUR_LEM_I_DC_ENTRELACE_2", P, 100, 358, 137},
    {"FAULT_DETECTED", R, 33, 336, 52},
    {"FAULT_NONCANCELLABLE", P, 34, 338, 54},
    {"FAULT_CANCELLABLE", R, 35, 337, 53},
    {"CAPTEUR_LEM_I_DC_ENTRELACE_3", P, 101, 359, 138},
    {"PRECHARGE", R, 102, 360, 139},
    {"WARNING_ERROR_COOLING", R, 103, 361, 140},
    {"DECOUPLEUR_RESEAU", R, 104, 362, 141},
};

// Two rows share the name SBMU but watch different registers (3 permanent, 7 resettable), so they
// stay separate declarations and rules.
const std::vector<DefautBit> DEFAUTS_MBMU = {
    {"ARU", P, 0, 400, 0},
    {"VBATTMIN", P, 1, 401, 1},
    {"CT_PU", P, 2, 402, 2},
    {"SBMU", P, 3, 403, 3},
    {"CPI", P, 4, 404, 4},
    {"VBATTMAX", R, 5, 405, 5},
    {"IBATTMAX", R, 6, 406, 6},
    {"SBMU", R, 7, 407, 7},
    {"TIMEOUT_MODBUS", R, 8, 408, 8},
    {"SECTIONNEUR", R, 9, 409, 9},
};

// Every compact row becomes a declaration on group 0 and its own register, never masking the whole
// station; the order of the table is kept.
std::vector<DeclarationDefaut> declarationsDe(const std::vector<DefautBit>& defauts)
{
    std::vector<DeclarationDefaut> liste;
    for (const DefautBit& d : defauts)
        liste.push_back({d.type, d.nom, 0, d.registre, false});
    return liste;
}

// Every compact row becomes a rule for any group that fires on value 1, with no detail and no
// coil; it goes to the permanent procedure exactly when its kind is P.
std::vector<RegleDefaut> reglesDe(const std::vector<DefautBit>& defauts)
{
    std::vector<RegleDefaut> liste;
    for (const DefautBit& d : defauts)
        liste.push_back({d.registre, -1, 1, "", d.masterCode, d.bit, d.type == P, false});
    return liste;
}

// Built once on first call, so the returned reference, and any pointer chercherRegle hands out
// into it, stays valid for the rest of the program.
const std::vector<RegleDefaut>& reglesGPU()
{
    static const std::vector<RegleDefaut> regles = reglesDe(DEFAUTS_GPU);
    return regles;
}

const std::vector<RegleDefaut>& reglesMBMU()
{
    static const std::vector<RegleDefaut> regles = reglesDe(DEFAUTS_MBMU);
    return regles;
}

// Screen, presence-sensor and any other kind fall to the default and get null, which chercherRegle
// turns into "no rule".
const std::vector<RegleDefaut>* reglesDuType(int typeCarte)
{
    switch (typeCarte) {
    case Esclave::TYPE_AC: return &REGLES_AC;
    case Esclave::TYPE_DC: return &REGLES_DC;
    case Esclave::TYPE_GPU: return &reglesGPU();
    case Esclave::TYPE_MBMU: return &reglesMBMU();
    default: return nullptr;
    }
}

// Highest master code the lookup table covers; the AC communication alarm uses exactly 500, which
// is why the table has 501 slots.
constexpr int MASTER_CODE_MAX = 500;

}  // namespace

// Example: both groups used with variant 1 gives 2 × 2 socket declarations, the communication
// fault and 5 inputs, 10 in all; variant 0 gives 4 + 1 + 3 = 8; any other variant gives 5.
std::vector<DeclarationDefaut> declarationsAC(bool groupe0, bool groupe1, int variante)
{
    std::vector<DeclarationDefaut> liste;
    for (int g : {0, 1}) {
        if (!(g == 0 ? groupe0 : groupe1))
            continue;
        liste.push_back({CODEDEF_MIXTE, "ACTUAL_MD3_DEF", g, 8, false});
        liste.push_back({CODEDEF_MIXTE, "ACTUAL_EF_DEF", g, 3, false});
    }
    // Added whatever the groups and the variant, and the only declaration here flagged as
    // concerning the whole station.
    liste.push_back({CODEDEF_RESETABLE, "MISSING_CARD_COMMUNICATION_DETECTED", 0, 57, true});
    if (variante == 1 || variante == 2) {
        liste.push_back({CODEDEF_RESETABLE, "CURRENT_LEAK", 0, 46, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_DOOR", 0, 54, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_D7", 0, 47, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_D1", 0, 55, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_ARU", 1, 56, false});
    } else if (variante == 0) {
        liste.push_back({CODEDEF_RESETABLE, "TOR_LIGHTNING_CONDUCTOR", 0, 53, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_AC1_BREAKER", 0, 52, false});
        liste.push_back({CODEDEF_RESETABLE, "TOR_AC2_BREAKER", 1, 52, false});
    }
    return liste;
}

const std::vector<DeclarationDefaut>& declarationsDC()
{
    return DECLARATIONS_DC;
}

const std::vector<DeclarationDefaut>& declarationsGPU()
{
    static const std::vector<DeclarationDefaut> liste = declarationsDe(DEFAUTS_GPU);
    return liste;
}

const std::vector<DeclarationDefaut>& declarationsMBMU()
{
    static const std::vector<DeclarationDefaut> liste = declarationsDe(DEFAUTS_MBMU);
    return liste;
}

// The permanente argument picks the procedure, so one register can give different rules to the
// permanent and the resettable pass, as the AC register 8 does.
const RegleDefaut* chercherRegle(int typeCarte, int groupe, int registre, int valeur,
                                 bool permanente)
{
    const std::vector<RegleDefaut>* regles = reglesDuType(typeCarte);
    if (regles == nullptr)
        return nullptr;
    for (const RegleDefaut& r : *regles) {
        // First match wins, so a group-specific row must come before the any-group row for the
        // same register and value. Example: DC register 15, value 24, resettable, group 1 stops at
        // VEHICLE_COMBO_CONNECTOR_LOCK_FAULT; group 0 skips it and gets
        // VEHICLE_VOLTAGE_DIFFERENTIAL, both with code 217.
        if (r.registre == registre && r.valeur == valeur && r.permanente == permanente &&
            (r.groupe < 0 || r.groupe == groupe))
            return &r;
    }
    return nullptr;
}

// Example: 305 gives 21 (GPU REGULATION_CHAIN_IDC), 400 gives 0 (battery master ARU), while 109, 0
// or 600 give -1.
int numeroMasterCode(int masterCode)
{
    static const std::array<int, MASTER_CODE_MAX + 1> bits = [] {
        std::array<int, MASTER_CODE_MAX + 1> table{};
        // Filled with -1 rather than left at zero, since bit 0 is a real answer (master code 400)
        // and must differ from "no bit".
        table.fill(-1);
        for (int type : {Esclave::TYPE_AC, Esclave::TYPE_DC, Esclave::TYPE_GPU,
                         Esclave::TYPE_MBMU}) {
            // All four kinds return a table here, so the dereference holds. Every shown master
            // code lies between 101 and 500, so each index fits; a code repeated within a table
            // (214, 217) carries the same bit in both rows.
            for (const RegleDefaut& r : *reglesDuType(type))
                table[static_cast<std::size_t>(r.masterCode)] = r.bit;
        }
        return table;
    }();
    // Bounds checked before indexing, so any int is accepted; 0 and negatives share the -1 of
    // codes without a rule.
    if (masterCode <= 0 || masterCode > MASTER_CODE_MAX)
        return -1;
    return bits[static_cast<std::size_t>(masterCode)];
}
