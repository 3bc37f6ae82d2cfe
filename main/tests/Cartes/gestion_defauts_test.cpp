// The fault manager on real boards: what each board kind declares, each rule row from register
// value to activation line, master code and bit, the code registers that change from one code to
// another, the permanent faults, the 5 s window of the faults just raised on a test clock, and
// the master-code text.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "common/log.h"
#include "Cartes/gestion_defauts.h"
#include "journal_qt.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using namespace std::chrono_literals;

// The master-code text with only those bits set.
std::string texteBits(const std::vector<int>& bits)
{
    // Forty hex digits of four bits each cover bits 0 to 159; bit 0 is in the rightmost digit,
    // which is how getMasterCode_pourDefautsActifs and texteMasterCode lay the text out in the
    // tests below.
    std::string texte(40, '0');
    for (int n : bits) {
        // Bit n lives in digit 39 - n/4; for example, bit 97 falls in digit 39 - 24 = 15 and bit
        // 143 in digit 39 - 35 = 4.
        const std::size_t chiffre = 39 - static_cast<std::size_t>(n / 4);
        // The current digit is read back and ORed, so two bits in one digit combine: bits 0 and 1
        // give 1 | 2 = 3.
        const int valeur = std::stoi(std::string(1, texte[chiffre]), nullptr, 16) | (1 << (n % 4));
        // Upper-case hex, so the result compares equal to the manager's text, e.g. bit 143 gives 1
        // << 3 = 8 in digit 4.
        texte[chiffre] = "0123456789ABCDEF"[valeur];
    }
    return texte;
}

// The station's four fault-declaring boards, at the addresses of the station, given to one
// fault manager; the AC board's two groups in use and its breakers closed, as at start-up.
class Defauts : public testing::Test {
protected:
    // Each test gets the four boards on one fresh manager; the AC board's address 200 is what
    // shows as xc8 in the activation lines.
    Defauts()
    {
        // The board constructors print to stdout; the output is captured and thrown away so it
        // stays out of the test log.
        CaptureStdout();
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", &defauts, nullptr);
        dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", &defauts, nullptr);
        gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", &defauts, nullptr);
        mbmu = std::make_unique<EsclaveMBMU>("mbmu0", 8, 0, 1, "Borne", "1", &defauts, nullptr);
        GetCapturedStdout();
        // Table A register 6 marks a group in use and table C register 52 is the breaker input;
        // writing 1 to both groups keeps TOR_AC1_BREAKER and TOR_AC2_BREAKER, raised on value 0,
        // quiet at rest.
        for (int g : {0, 1}) {
            ac->A().ecrire(g, 6, 1);
            ac->C().ecrire(g, 52, 1);
        }
        // Counts each coil request so tests can check that only a mode-three code turning
        // permanent asks for one.
        QObject::connect(&defauts, &GestionDefauts::sigCommandebobineAMinima,
                         [this] { ++demandesBobine; });
    }
    // Tests that install a ManualClock rely on this to put the default clock back, even when an
    // assertion ends them early.
    ~Defauts() override { plateforme::installerHorloge(nullptr); }

    // Only the AC board's list depends on a variant; the other three always declare the same
    // faults.
    void declarer(int varianteAC = 0)
    {
        ac->declarerDefautsVariante(varianteAC);
        dc->declarerDefauts();
        gpu->declarerDefauts();
        mbmu->declarerDefauts();
    }

    // Names repeat across the two groups, so the group index is part of the lookup.
    const CodeDefaut* defaut(const std::string& nom, int groupe = 0)
    {
        // The faults are copied into the member so the returned pointer stays valid after return,
        // until the next call to defaut overwrites the copy.
        copies = defauts.get_defauts();
        for (const CodeDefaut& d : copies)
            if (d.get_nom() == nom && d.get_indiceGroupeParametres() == groupe)
                return &d;
        // Returns nullptr when no fault matches; callers that may miss assert before
        // dereferencing.
        return nullptr;
    }

    // Keeps declaration order, so a test can compare the whole list with an expected vector.
    std::vector<std::string> noms()
    {
        std::vector<std::string> liste;
        for (const CodeDefaut& d : defauts.get_defauts())
            liste.push_back(d.get_nom());
        return liste;
    }

    // Declared before the boards, so it is destroyed after them and outlives every board that
    // holds its address.
    GestionDefauts defauts{nullptr};
    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<EsclaveDC> dc;
    std::unique_ptr<EsclaveGPU> gpu;
    std::unique_ptr<EsclaveMBMU> mbmu;
    // Backs the pointers returned by defaut; see there.
    std::deque<CodeDefaut> copies;
    int demandesBobine = 0;
};

// ---- declarations

struct CasDeclaration {
    // Suffix of the generated test name, e.g. Variant0.
    const char* nom;
    int variante;
    // Written to table A register 6 of group 1 before the declaration, because the declaration
    // follows the groups in use.
    bool groupe1;
    // Expected names of the AC board, in declaration order.
    std::vector<std::string> ac;
};

class DeclarationsAC : public Defauts, public testing::WithParamInterface<CasDeclaration> {};

TEST_P(DeclarationsAC, FollowTheGroupsInUseAndTheVariant)
{
    const CasDeclaration& c = GetParam();
    // Set before declaring; with group 1 unused, only group 0's MD3 and EF sockets are declared.
    ac->A().ecrire(1, 6, c.groupe1 ? 1 : 0);
    ac->declarerDefautsVariante(c.variante);
    EXPECT_EQ(noms(), c.ac);
    const CodeDefaut* communication = defaut("MISSING_CARD_COMMUNICATION_DETECTED");
    ASSERT_NE(communication, nullptr);
    // The communication fault masks the board and watches operating-table index 57, the same
    // register 57 whose value 1 raises it in the rule rows below.
    EXPECT_TRUE(communication->get_masquerCarte());
    EXPECT_EQ(communication->get_indiceTableauFonctionnement(), 57);
    const CodeDefaut* md3 = defaut("ACTUAL_MD3_DEF");
    ASSERT_NE(md3, nullptr);
    // Mixed: MD3 codes 1 and 2 turn permanent while the others stay resettable, as the mode-three
    // tests below show.
    EXPECT_EQ(md3->get_typeDeDefaut(), CODEDEF_MIXTE);
    EXPECT_FALSE(md3->get_masquerCarte());
}

// Group 0's two sockets, then group 1's, then the communication fault, common to every variant
// with both groups in use.
const std::vector<std::string> SOCLES = {"ACTUAL_MD3_DEF", "ACTUAL_EF_DEF", "ACTUAL_MD3_DEF",
                                         "ACTUAL_EF_DEF", "MISSING_CARD_COMMUNICATION_DETECTED"};

// Takes the first list by value, so SOCLES itself is never changed.
std::vector<std::string> avec(std::vector<std::string> debut, std::vector<std::string> suite)
{
    debut.insert(debut.end(), suite.begin(), suite.end());
    return debut;
}

// Variants 1 and 2 declare the same five inputs, variant 3 only the common faults, and variant 0
// the lightning conductor and the two breakers.
INSTANTIATE_TEST_SUITE_P(
    Defauts, DeclarationsAC,
    testing::Values(
        CasDeclaration{"Variant0", 0, true,
                       avec(SOCLES, {"TOR_LIGHTNING_CONDUCTOR", "TOR_AC1_BREAKER",
                                     "TOR_AC2_BREAKER"})},
        CasDeclaration{"Variant1", 1, true,
                       avec(SOCLES, {"CURRENT_LEAK", "TOR_DOOR", "TOR_D7", "TOR_D1", "TOR_ARU"})},
        CasDeclaration{"Variant2", 2, true,
                       avec(SOCLES, {"CURRENT_LEAK", "TOR_DOOR", "TOR_D7", "TOR_D1", "TOR_ARU"})},
        CasDeclaration{"Variant3", 3, true, SOCLES},
        CasDeclaration{"Group1Unused", 0, false,
                       {"ACTUAL_MD3_DEF", "ACTUAL_EF_DEF", "MISSING_CARD_COMMUNICATION_DETECTED",
                        "TOR_LIGHTNING_CONDUCTOR", "TOR_AC1_BREAKER", "TOR_AC2_BREAKER"}}),
    [](const auto& info) { return std::string(info.param.nom); });

// A board of that kind of the station, on the given fault manager.
template <class Sorte>
std::function<std::unique_ptr<Esclave>(GestionDefauts*)> fabrique(const char* nom, int id,
                                                                  int adresse)
{
    // Captures name, id and address by value, so each case can build its board later on a manager
    // of its own.
    return [=](GestionDefauts* g) {
        return std::make_unique<Sorte>(nom, id, adresse, 11, "Borne", "1", g, nullptr);
    };
}

// Screen and CEP boards declare nothing, so for them only the count of 0 is checked.
TEST(DeclarationsCartes, EveryKindDeclaresItsList)
{
    struct Cas {
        std::function<std::unique_ptr<Esclave>(GestionDefauts*)> creer;
        std::size_t nombre;
        std::string premier, dernier;
    };
    const Cas cas[] = {
        {fabrique<EsclaveDC>("dc0", 2, 0), 27, "CHADEMO_DURING_CHARGE", "TEMP_ECHANGEUR_SORTIE"},
        {fabrique<EsclaveGPU>("gpu0", 7, 0), 63, "SENSOR_LEM_I_BATTERY", "DECOUPLEUR_RESEAU"},
        {fabrique<EsclaveMBMU>("mbmu0", 8, 0), 10, "ARU", "SECTIONNEUR"},
        {fabrique<EsclaveECRAN>("scrn0", 200, 0), 0, "", ""},
        {fabrique<EsclaveCEP>("cep0", 100, 0), 0, "", ""},
    };
    for (const Cas& c : cas) {
        // A fresh manager per case, so each count holds one board's faults only.
        GestionDefauts defauts(nullptr);
        CaptureStdout();
        // Construction prints; the output is captured and dropped.
        const auto carte = c.creer(&defauts);
        GetCapturedStdout();
        carte->declarerDefauts();
        const auto liste = defauts.get_defauts();
        ASSERT_EQ(liste.size(), c.nombre) << carte->getNom();
        if (c.nombre == 0)
            continue;
        EXPECT_EQ(liste.front().get_nom(), c.premier);
        EXPECT_EQ(liste.back().get_nom(), c.dernier);
        // Every declared fault points back to the board that declared it.
        for (const CodeDefaut& d : liste)
            EXPECT_EQ(d.get_psurObjetOrigine(), carte.get());
    }
}

// AC variant 0 declares 5 common faults plus 3 inputs, 8 in all, and DC, GPU and MBMU declare 27 +
// 63 + 10 = 100, so 108.
TEST_F(Defauts, TheStationBoardsOfVariantZeroDeclare108Faults)
{
    declarer(0);
    EXPECT_EQ(defauts.get_defauts().size(), 108u);
    // The group argument picks the second DC connector, where the COMBO codes are declared.
    EXPECT_EQ(defaut("COMBO_DURING_CHARGE", 1)->get_typeDeDefaut(), CODEDEF_MIXTE);
    EXPECT_EQ(defaut("FAULT_NONCANCELLABLE")->get_typeDeDefaut(), CODEDEF_PERMANENT);
    EXPECT_EQ(defaut("FAULT_CANCELLABLE")->get_typeDeDefaut(), CODEDEF_RESETABLE);
}

// The register lies outside table C in both calls: MBMU register 20 in group 0, and DC register 15
// in group 2.
TEST_F(Defauts, ADeclarationOutsideTableCIsRefusedAndLogged)
{
    CaptureStdout();
    // Refused declarations return nullptr and add nothing to the list.
    EXPECT_EQ(defauts.creerDefaut(CODEDEF_RESETABLE, mbmu.get(), "HORS", 0, 20), nullptr);
    EXPECT_EQ(defauts.creerDefaut(CODEDEF_RESETABLE, dc.get(), "HORS", 2, 15), nullptr);
    const std::string sortie = GetCapturedStdout();
    // Only the MBMU refusal is checked for its text; it names the fault, the group, the register
    // and the board.
    EXPECT_NE(sortie.find("[ DEFAUT] déclaration refusée: HORS C[0][20] hors table de mbmu0"),
              std::string::npos)
        << sortie;
    EXPECT_TRUE(defauts.get_defauts().empty());
}

// ---- rules

struct CasRegle {
    // The board whose table C is written.
    char carte;  // a, d, g (power unit), m (BMU)
    int groupe;
    // Table C register written with valeur to raise the fault.
    int registre;
    int valeur;
    const char* ligne;  // the activation line's text after the prefix
    // Master code of the raised fault, read from the active fault.
    int masterCode;
    // Bit that the master code sets in the active-faults text.
    int bit;
};

class Regles : public Defauts, public testing::WithParamInterface<CasRegle> {};

TEST_P(Regles, RaiseTheirFaultWithItsLineMasterCodeAndBit)
{
    const CasRegle& c = GetParam();
    // The AC inputs 46, 47, 54, 55 and 56 are declared by the variants 1 and 2 only.
    const bool entreeVariante1 = c.carte == 'a' && c.registre >= 46 && c.registre <= 56 &&
                                 c.registre != 52 && c.registre != 53;
    declarer(entreeVariante1 ? 1 : 0);
    Esclave* carte = c.carte == 'a' ? static_cast<Esclave*>(ac.get())
                     : c.carte == 'd' ? static_cast<Esclave*>(dc.get())
                     : c.carte == 'g' ? static_cast<Esclave*>(gpu.get())
                                      : static_cast<Esclave*>(mbmu.get());
    // The journal is created only after this pass, so the single expected line comes from the
    // write below.
    defauts.repetable();  // nothing is raised at rest
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), GestionDefauts::AUCUN_DEFAUT);
    JournalQt journal;
    carte->C().ecrire(c.groupe, c.registre, c.valeur);
    defauts.repetable();
    const auto lignes = journal.lignes();
    // Exactly one line: one write raises one fault.
    ASSERT_EQ(lignes.size(), 1u);
    // Prefix, one blank, text.
    const std::string attendu = std::string("[ DEFAUT]  ") + c.ligne;
    ASSERT_GE(lignes[0].size(), attendu.size());
    // Only the tail is compared, since the line begins with a date.
    EXPECT_EQ(lignes[0].substr(lignes[0].size() - attendu.size()), attendu);
    // After the date, the level-4 marker and the tag.
    const std::string marque = enteteLog("DEFAUT", NIVEAU_DEFAUT_ON).substr(21);
    EXPECT_EQ(lignes[0].substr(21, marque.size()), marque) << lignes[0];
    // Only one fault is active here, so the last active one found gives its code.
    int masterCode = 0;
    for (const CodeDefaut& d : defauts.get_defauts())
        if (d.get_actif())
            masterCode = d.get_masterCode();
    EXPECT_EQ(masterCode, c.masterCode);
    // For example, the first row raises code 101 on bit 97, so digit 15 of the text reads 2.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), texteBits({c.bit}));
}

// Some codes share a bit (CURRENT_LEAK 112 and TOR_LIGHTNING_CONDUCTOR 114 both on 108); DC
// register 15 value 21 or 24 raises a COMBO fault in group 1 and a CHADEMO one in group 0 with one
// code; breaker rows raise on value 0; on the MBMU rows the bit equals the register.
INSTANTIATE_TEST_SUITE_P(
    Defauts, Regles,
    testing::Values(
        CasRegle{'a', 0, 8, 1, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (CONTACTOR_BLOCKED)", 101, 97},
        CasRegle{'a', 1, 8, 2, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (CMD_CONTACTOR)", 102, 98},
        CasRegle{'a', 0, 8, 3, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (OVER_CURRENT_L)", 103, 99},
        CasRegle{'a', 0, 8, 4, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (OVER_CURRENT_M)", 104, 100},
        CasRegle{'a', 1, 8, 5, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (OVER_CURRENT_H)", 105, 101},
        CasRegle{'a', 0, 8, 6, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (STATE_E)", 106, 102},
        CasRegle{'a', 0, 8, 7, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (CC_ON_PP)", 107, 103},
        CasRegle{'a', 0, 8, 8, "| ON  | AC  | xc8 | ACTUAL_MD3_DEF (PROB_NEG)", 108, 104},
        CasRegle{'a', 1, 3, 1, "| ON  | AC  | xc8 | ACTUAL_EF_DEF (CONTACTOR_EF_BLOCKED)", 110, 106},
        CasRegle{'a', 0, 3, 2, "| ON  | AC  | xc8 | ACTUAL_EF_DEF (CMD_CONTACTOR_EF)", 111, 107},
        CasRegle{'a', 0, 46, 1, "| ON  | AC  | xc8 | CURRENT_LEAK", 112, 108},
        CasRegle{'a', 0, 47, 1, "| ON  | AC  | xc8 | TOR_D7", 113, 109},
        CasRegle{'a', 0, 52, 0, "| ON  | AC  | xc8 | TOR_AC1_BREAKER", 118, 142},
        CasRegle{'a', 1, 52, 0, "| ON  | AC  | xc8 | TOR_AC2_BREAKER", 119, 143},
        CasRegle{'a', 0, 53, 1, "| ON  | AC  | xc8 | TOR_LIGHTNING_CONDUCTOR", 114, 108},
        CasRegle{'a', 0, 54, 1, "| ON  | AC  | xc8 | TOR_DOOR", 115, 93},
        CasRegle{'a', 0, 55, 1, "| ON  | AC  | xc8 | TOR_D1", 116, 92},
        CasRegle{'a', 1, 56, 1, "| ON  | AC  | xc8 | TOR_ARU", 117, 95},
        CasRegle{'a', 0, 57, 1, "| ON  | ORVANTA  | MISSING_CARD_COMMUNICATION_DETECTED", 500, 12},
        CasRegle{'d', 0, 15, 0, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (TIMEOUT_1)", 200, 56},
        CasRegle{'d', 1, 15, 1, "| ON  | DC  | x00 | COMBO_DURING_CHARGE (TIMEOUT_3)", 201, 57},
        CasRegle{'d', 0, 15, 2, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (TIMEOUT_5)", 202, 58},
        CasRegle{'d', 0, 15, 3, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (TIMEOUT_6)", 203, 59},
        CasRegle{'d', 0, 15, 4, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (OVERVOLTAGE_BATTERY)",
                 204, 60},
        CasRegle{'d', 0, 15, 5, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (OVERVOLTAGE_CHARGER)",
                 205, 61},
        CasRegle{'d', 0, 15, 6, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (PLUG_FAILURE)", 206, 62},
        CasRegle{'d', 1, 15, 7, "| ON  | DC  | x00 | COMBO_DURING_CHARGE (PLUG_VOLTAGE)", 207, 63},
        CasRegle{'d', 0, 15, 8,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (TIMEOUT_COMMUNICATION_CAN)", 208, 64},
        CasRegle{'d', 0, 15, 9,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (THRESHOLD_VOLTAGE_REACH)", 209, 65},
        CasRegle{'d', 0, 15, 10, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (OUTPUT_CURRENT_REACH)",
                 210, 66},
        CasRegle{'d', 0, 15, 11,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (OPTO_J_OFF_DURING_CHARGE)", 211, 67},
        CasRegle{'d', 0, 15, 12,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (INSULATION_TEST_FAILURE)", 212, 68},
        CasRegle{'d', 0, 15, 20, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_OVERVOLTAGE)",
                 213, 69},
        CasRegle{'d', 1, 15, 21,
                 "| ON  | DC  | x00 | COMBO_DURING_CHARGE (VEHICLE_COMBO_SYSTEM_INCOMPATIBILITY)",
                 214, 70},
        CasRegle{'d', 0, 15, 21, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_UNDERVOLTAGE)",
                 214, 70},
        CasRegle{'d', 0, 15, 22,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_CURRENT_DIFFERENTIAL)", 215,
                 71},
        CasRegle{'d', 0, 15, 23,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_HIGH_TEMPERATURE)", 216, 72},
        CasRegle{'d', 1, 15, 24,
                 "| ON  | DC  | x00 | COMBO_DURING_CHARGE (VEHICLE_COMBO_CONNECTOR_LOCK_FAULT)", 217,
                 73},
        CasRegle{'d', 0, 15, 24,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_VOLTAGE_DIFFERENTIAL)", 217,
                 73},
        CasRegle{'d', 0, 15, 25, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_SHIFT_POSITION)",
                 218, 74},
        CasRegle{'d', 0, 15, 26,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (VEHICLE_CHARGING_SYSTEM_FAULT)", 219,
                 75},
        CasRegle{'d', 0, 15, 27, "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (RODOROD_STATE_ERROR)",
                 237, 13},
        CasRegle{'d', 0, 15, 30,
                 "| ON  | DC  | x00 | CHADEMO_DURING_CHARGE (ERROR_EXTERNAL_PROTOCOL)", 220, 76},
        CasRegle{'d', 0, 16, 0, "| ON  | DC  | x00 | CHADEMO_END_CHARGE (TIMEOUT_9)", 222, 78},
        CasRegle{'d', 1, 16, 1, "| ON  | DC  | x00 | COMBO_END_CHARGE (TIMEOUT_11)", 223, 79},
        CasRegle{'d', 0, 17, 0, "| ON  | DC  | x00 | CHADEMO_END_LOCK_PROCESS (TIMEOUT_14)", 225, 81},
        CasRegle{'d', 1, 17, 1, "| ON  | DC  | x00 | COMBO_END_LOCK_PROCESS (TIMEOUT_15)", 226, 82},
        CasRegle{'d', 0, 17, 2, "| ON  | DC  | x00 | CHADEMO_END_LOCK_PROCESS (TIMEOUT_14_AND_15)",
                 227, 83},
        CasRegle{'d', 0, 1, 1, "| ON  | DC  | x00 | TOR_LIGHTNING_CONDUCTOR", 234, 90},
        CasRegle{'d', 0, 2, 1, "| ON  | DC  | x00 | TOR_KM1", 235, 91},
        CasRegle{'d', 0, 5, 1, "| ON  | DC  | x00 | TOR_CPI", 236, 94},
        CasRegle{'d', 0, 18, 1, "| ON  | DC  | x00 | EEPROM", 230, 86},
        CasRegle{'d', 0, 19, 1, "| ON  | DC  | x00 | CONTACTEUR_EV200_CHADEMO", 229, 85},
        CasRegle{'d', 1, 19, 1, "| ON  | DC  | x00 | CONTACTEUR_EV200_COMBO", 238, 110},
        CasRegle{'d', 0, 20, 1, "| ON  | DC  | x00 | COMMUNICATION_CAN", 231, 87},
        CasRegle{'d', 0, 21, 1, "| ON  | DC  | x00 | P12V", 232, 88},
        CasRegle{'d', 0, 22, 1, "| ON  | DC  | x00 | P24V", 233, 89},
        CasRegle{'d', 0, 28, 1, "| ON  | DC  | x00 | ARU_EXTERNE", 239, 111},
        CasRegle{'d', 0, 39, 1, "| ON  | DC  | x00 | CONTACTEUR_POWER_UNIT_1_MOINS", 240, 112},
        CasRegle{'d', 0, 40, 1, "| ON  | DC  | x00 | CONTACTEUR_POWER_UNIT_1_PLUS", 241, 113},
        CasRegle{'d', 0, 41, 1, "| ON  | DC  | x00 | CONTACTEUR_POWER_UNIT_2_MOINS", 242, 114},
        CasRegle{'d', 0, 42, 1, "| ON  | DC  | x00 | CONTACTEUR_POWER_UNIT_2_PLUS", 243, 115},
        CasRegle{'d', 0, 43, 1, "| ON  | DC  | x00 | WARNING_COOLED_CABLE_NIVEAU_LIQUIDE", 244, 116},
        CasRegle{'d', 0, 44, 1, "| ON  | DC  | x00 | TEMP_CONNECTEUR_PLUS", 245, 117},
        CasRegle{'d', 0, 45, 1, "| ON  | DC  | x00 | TEMP_CONNECTEUR_MOINS", 246, 118},
        CasRegle{'d', 0, 46, 1, "| ON  | DC  | x00 | TEMP_CONNEXION_PLUS", 247, 119},
        CasRegle{'d', 0, 47, 1, "| ON  | DC  | x00 | TEMP_CONNEXION_MOINS", 248, 120},
        CasRegle{'d', 0, 48, 1, "| ON  | DC  | x00 | TEMP_ECHANGEUR_ENTREE", 249, 121},
        CasRegle{'d', 0, 49, 1, "| ON  | DC  | x00 | TEMP_ECHANGEUR_SORTIE", 250, 122},
        CasRegle{'g', 0, 0, 1, "| ON  | GPU | x00 | SENSOR_LEM_I_BATTERY", 300, 16},
        CasRegle{'g', 0, 5, 1, "| ON  | GPU | x00 | REGULATION_CHAIN_IDC", 305, 21},
        CasRegle{'g', 0, 17, 1, "| ON  | GPU | x00 | INITIALISATION_BUS_VOLTAGE_LOW", 317, 33},
        CasRegle{'g', 0, 32, 1, "| ON  | GPU | x00 | WARNING_INITIALISATION_BUS_VOLTAGE_LOW", 332,
                 48},
        CasRegle{'g', 0, 33, 1, "| ON  | GPU | x00 | FAULT_DETECTED", 336, 52},
        CasRegle{'g', 0, 34, 1, "| ON  | GPU | x00 | FAULT_NONCANCELLABLE", 338, 54},
        CasRegle{'g', 0, 35, 1, "| ON  | GPU | x00 | FAULT_CANCELLABLE", 337, 53},
        CasRegle{'g', 0, 61, 1, "| ON  | GPU | x00 | FLASH", 333, 49},
        CasRegle{'g', 0, 62, 1, "| ON  | GPU | x00 | CT_NEUTRE_TRANSFO", 334, 50},
        CasRegle{'g', 0, 63, 1, "| ON  | GPU | x00 | CONFIGURATION_ERROR", 339, 55},
        CasRegle{'g', 0, 64, 1, "| ON  | GPU | x00 | CPI", 335, 51},
        CasRegle{'g', 0, 65, 1, "| ON  | GPU | x00 | CTN_TEMPERATURE_SENSOR_CONVERTER_1_MISSING",
                 340, 14},
        CasRegle{'g', 0, 66, 1, "| ON  | GPU | x00 | CTN_TEMPERATURE_SENSOR_CONVERTER_2_MISSING",
                 341, 15},
        CasRegle{'g', 0, 78, 1, "| ON  | GPU | x00 | TOR_DOOR", 342, 10},
        CasRegle{'g', 0, 79, 1, "| ON  | GPU | x00 | TOR_D1", 343, 11},
        CasRegle{'g', 0, 86, 1, "| ON  | GPU | x00 | REF_LEM_I_DC_ENTRELACE_1", 344, 123},
        CasRegle{'g', 0, 98, 1, "| ON  | GPU | x00 | DRIVER_READY", 356, 135},
        CasRegle{'g', 0, 104, 1, "| ON  | GPU | x00 | DECOUPLEUR_RESEAU", 362, 141},
        CasRegle{'m', 0, 0, 1, "| ON  | MBMU | x00 | ARU", 400, 0},
        CasRegle{'m', 0, 3, 1, "| ON  | MBMU | x00 | SBMU", 403, 3},
        CasRegle{'m', 0, 7, 1, "| ON  | MBMU | x00 | SBMU", 407, 7},
        CasRegle{'m', 0, 9, 1, "| ON  | MBMU | x00 | SECTIONNEUR", 409, 9}));

// Values without a rule raise nothing.
TEST_F(Defauts, ValuesWithoutRuleRaiseNothing)
{
    // Every write below uses a value that no rule lists for that register, in both groups where
    // the loop applies.
    declarer(0);
    JournalQt journal;
    for (int g : {0, 1}) {
        ac->C().ecrire(g, 8, 999);
        ac->C().ecrire(g, 3, 4);  // an EF socket has no resettable code
        // DC register 15 rules stop at 12 and resume at 20, so 13 falls in the gap.
        dc->C().ecrire(g, 15, 13);
        dc->C().ecrire(g, 16, 2);
        dc->C().ecrire(g, 17, 999);
    }
    // These TOR-style inputs raise only on the value 1, so 2 raises nothing.
    dc->C().ecrire(0, 1, 2);
    gpu->C().ecrire(0, 34, 2);
    mbmu->C().ecrire(0, 0, 2);
    defauts.repetable();
    EXPECT_TRUE(journal.lignes().empty());
    // With nothing active, the text is the no-fault constant.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), GestionDefauts::AUCUN_DEFAUT);
}

// ---- code registers, permanent faults, coil

TEST_F(Defauts, ModeThreeCodeMovingToAnotherResettableCodeTakesTwoPasses)
{
    // OVER_CURRENT_L (3) then OVER_CURRENT_M (4) on group 0.
    declarer(0);
    JournalQt journal;
    ac->C().ecrire(0, 8, 3);
    defauts.repetable();
    ac->C().ecrire(0, 8, 4);
    // The first pass after the change only clears the old code and logs OFF.
    defauts.repetable();
    ASSERT_EQ(journal.lignes().size(), 2u);
    EXPECT_NE(journal.lignes()[1].find("| OFF | AC  | xc8 | ACTUAL_MD3_DEF"), std::string::npos);
    EXPECT_EQ(defaut("ACTUAL_MD3_DEF")->get_actif(), false);
    // The second pass raises the new code, 104, and since it stays resettable no coil is asked
    // for.
    defauts.repetable();
    ASSERT_EQ(journal.lignes().size(), 3u);
    EXPECT_NE(journal.lignes()[2].find("ACTUAL_MD3_DEF (OVER_CURRENT_M)"), std::string::npos);
    EXPECT_EQ(defaut("ACTUAL_MD3_DEF")->get_masterCode(), 104);
    EXPECT_EQ(demandesBobine, 0);
}

// OVER_CURRENT_L (3) then CONTACTOR_BLOCKED (1) on group 1.
TEST_F(Defauts, ModeThreeCodeMovingToAPermanentCodeTakesOnePassAndOneCoilRequest)
{
    declarer(0);
    JournalQt journal;
    ac->C().ecrire(1, 8, 3);
    defauts.repetable();
    ac->C().ecrire(1, 8, 1);
    // One pass logs both the OFF of the old code and the ON of the permanent one, and asks for the
    // coil once.
    defauts.repetable();
    const auto lignes = journal.lignes();
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_NE(lignes[1].find("| OFF | AC  | xc8 | ACTUAL_MD3_DEF"), std::string::npos);
    EXPECT_NE(lignes[2].find("| ON  | AC  | xc8 | ACTUAL_MD3_DEF (CONTACTOR_BLOCKED)"),
              std::string::npos);
    EXPECT_EQ(demandesBobine, 1);
    // Permanent from now on: back to 0, nothing changes, no second request.
    ac->C().ecrire(1, 8, 0);
    for (int i = 0; i < 3; ++i)
        defauts.repetable();
    EXPECT_EQ(journal.lignes().size(), 3u);
    EXPECT_EQ(demandesBobine, 1);
    const CodeDefaut* md3 = defaut("ACTUAL_MD3_DEF", 1);
    EXPECT_TRUE(md3->get_actif());
    EXPECT_FALSE(md3->get_desactivable());
    // The code stays at 101 although the register now reads 0.
    EXPECT_EQ(md3->get_masterCode(), 101);
}

// Four faults are raised in one pass: two permanent, one resettable and one EF contactor.
TEST_F(Defauts, PermanentFaultsStayAndEFContactorsAskForNoCoil)
{
    declarer(0);
    JournalQt journal;
    gpu->C().ecrire(0, 34, 1);  // FAULT_NONCANCELLABLE
    gpu->C().ecrire(0, 35, 1);  // FAULT_CANCELLABLE
    dc->C().ecrire(0, 15, 12);  // INSULATION_TEST_FAILURE
    ac->C().ecrire(0, 3, 2);    // CMD_CONTACTOR_EF
    defauts.repetable();
    EXPECT_EQ(journal.lignes().size(), 4u);
    gpu->C().ecrire(0, 34, 0);
    gpu->C().ecrire(0, 35, 0);
    dc->C().ecrire(0, 15, 0);  // would be TIMEOUT_1 on a free register
    ac->C().ecrire(0, 3, 0);
    // Two passes, so a code change would have time to clear and raise again, as in the mode-three
    // tests.
    defauts.repetable();
    defauts.repetable();
    const auto lignes = journal.lignes();
    // Five lines: four ON and only FAULT_CANCELLABLE's OFF; the three permanents stay.
    ASSERT_EQ(lignes.size(), 5u);
    EXPECT_NE(lignes[4].find("| OFF | GPU | x00 | FAULT_CANCELLABLE"), std::string::npos);
    // The DC fault keeps 212 (INSULATION_TEST_FAILURE) instead of moving to 200.
    EXPECT_EQ(defaut("CHADEMO_DURING_CHARGE")->get_masterCode(), 212);
    EXPECT_EQ(defaut("FAULT_NONCANCELLABLE")->get_masterCode(), 338);
    // Bits of codes 338, 212 and 111 remain set.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), texteBits({54, 68, 107}));
    // Unlike CONTACTOR_BLOCKED, the EF contactor's permanent code asks for no coil.
    EXPECT_EQ(demandesBobine, 0);
}

TEST_F(Defauts, BreakerFaultClearsWhenTheBreakerCloses)
{
    declarer(0);
    JournalQt journal;
    // Opening breaker 2: value 0 raises TOR_AC2_BREAKER.
    ac->C().ecrire(1, 52, 0);
    defauts.repetable();
    // Bit 143 gives digit 4 = 8.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), texteBits({143}));
    // Closing it again clears the fault in one pass.
    ac->C().ecrire(1, 52, 1);
    defauts.repetable();
    ASSERT_EQ(journal.lignes().size(), 2u);
    EXPECT_NE(journal.lignes()[1].find("| OFF | AC  | xc8 | TOR_AC2_BREAKER"), std::string::npos);
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), GestionDefauts::AUCUN_DEFAUT);
}

// ---- master-code text

TEST_F(Defauts, MasterCodeTexts)
{
    declarer(0);
    // With no bit set, the text is 28 zeros rather than the 40 digits used once a bit is set.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), "0000000000000000000000000000");
    mbmu->C().ecrire(0, 0, 1);
    defauts.repetable();
    // ARU, code 400 on bit 0, sets the last digit only.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), std::string(39, '0') + "1");
    // The same code on both DC connectors: two faults, one bit.
    dc->C().ecrire(0, 15, 4);
    dc->C().ecrire(1, 15, 4);
    defauts.repetable();
    int actifs = 0;
    for (const CodeDefaut& d : defauts.get_defauts())
        actifs += d.get_actif() ? 1 : 0;
    // The ARU plus one fault per DC connector.
    EXPECT_EQ(actifs, 3);
    // Both connectors' code 204 map to bit 60, set once.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), texteBits({0, 60}));
    // The text of a given list counts only its active faults, or every fault to notify.
    std::deque<CodeDefaut*> liste;
    // Faults built by hand, outside the manager: code 230 maps to bit 86 and code 229 to bit 85.
    CodeDefaut inactif(CODEDEF_RESETABLE, dc.get(), "X", 0, 18);
    inactif.set_masterCode(230);
    CodeDefaut actif(CODEDEF_RESETABLE, dc.get(), "Y", 0, 19);
    actif.set_masterCode(229);
    actif.set_actif(true);
    liste = {&inactif, &actif};
    // Only the active fault's bit counts.
    EXPECT_EQ(defauts.getMasterCode(liste, MCODE_DEFAUTS_ACTIFS), texteBits({85}));
    // Every listed fault counts, active or not.
    EXPECT_EQ(defauts.getMasterCode(liste, MCODE_DEFAUTS_A_NOTIFIER), texteBits({85, 86}));
}

TEST(TexteMasterCode, BitZeroIsTheLastDigitAndBit159TheFirst)
{
    // Bit 159 is in the first digit (159 / 4 = 39 gives digit 0, 159 % 4 = 3 gives 8) and bit 0 in
    // the last.
    EXPECT_EQ(GestionDefauts::texteMasterCode({0, 159}),
              "8000000000000000000000000000000000000001");
    // Bit 31 sets 8 in digit 32 and bit 32 sets 1 in digit 31, so two neighbouring digits read 18.
    EXPECT_EQ(GestionDefauts::texteMasterCode({31, 32}),
              "0000000000000000000000000000000180000000");
    // An empty set gives the same 28-zero text as no active fault.
    EXPECT_EQ(GestionDefauts::texteMasterCode({}), "0000000000000000000000000000");
}

// ---- faults just raised

TEST_F(Defauts, TheFaultsJustRaisedAreKeptFiveSecondsFromTheFirst)
{
    // A manual clock lets the test step time exactly; the fixture destructor uninstalls it.
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    declarer(0);
    JournalQt journal;
    // OVER_CURRENT_H, code 105, raised at 0 s opens the window.
    ac->C().ecrire(0, 8, 5);
    defauts.repetable();
    horloge.advance(2s);
    ac->C().ecrire(0, 8, 0);
    defauts.repetable();
    ac->C().ecrire(0, 8, 5);
    // Cleared and raised again at 2 s, code 105 is still listed only once.
    defauts.repetable();
    gpu->C().ecrire(0, 35, 1);
    // FAULT_CANCELLABLE, code 337, joins the same window at 2 s.
    defauts.repetable();
    defauts.testSiEnvoiStatutnotif();
    EXPECT_EQ(defauts.get_masterCodesANotifier(), (std::deque<int>{105, 337}));
    // Bits 101 and 53 for codes 105 and 337.
    EXPECT_EQ(defauts.getMasterCode_pourDefautsEnListeANotifier(), texteBits({101, 53}));
    // At 4.999 s from the first fault the window is still open.
    horloge.advance(2999ms);
    defauts.testSiEnvoiStatutnotif();
    EXPECT_TRUE(defauts.get_notificationEnAttente());
    // At exactly 5 s from the first fault the list empties, though 337 came only 3 s earlier.
    horloge.advance(1ms);
    defauts.testSiEnvoiStatutnotif();
    EXPECT_FALSE(defauts.get_notificationEnAttente());
    EXPECT_TRUE(defauts.get_masterCodesANotifier().empty());
    EXPECT_EQ(defauts.getMasterCode_pourDefautsEnListeANotifier(), GestionDefauts::AUCUN_DEFAUT);
    // The next fault opens a new window.
    gpu->C().ecrire(0, 33, 1);
    defauts.repetable();
    EXPECT_EQ(defauts.get_masterCodesANotifier(), (std::deque<int>{336}));
    EXPECT_TRUE(defauts.get_notificationEnAttente());
}

// ---- thread

TEST_F(Defauts, TheThreadEvaluatesUntilStopped)
{
    declarer(0);
    QThread fil;
    // The manager runs its evaluation loop on its own thread from the moment the thread starts.
    defauts.moveToThread(&fil);
    QObject::connect(&fil, &QThread::started, &defauts, &GestionDefauts::process);
    // Direct, so quit is called from the manager's thread as soon as it finishes.
    QObject::connect(&defauts, &GestionDefauts::finished, &fil, &QThread::quit,
                     Qt::DirectConnection);
    fil.start();
    // Written from the test thread while the manager's thread keeps evaluating.
    gpu->C().ecrire(0, 33, 1);
    // Polls up to 200 times 10 ms, about 2 s, for bit 52 to appear.
    for (int i = 0; i < 200 && defauts.getMasterCode_pourDefautsActifs() != texteBits({52}); ++i)
        QThread::msleep(10);
    EXPECT_EQ(defauts.getMasterCode_pourDefautsActifs(), texteBits({52}));
    defauts.arreter();
    // The thread must end within 5 s of the stop request.
    EXPECT_TRUE(fil.wait(5000));
}

}  // namespace
