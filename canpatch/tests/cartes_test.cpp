// DC board and power unit: raw-byte mappings, decoders, encoders and fault signals, with the
// boards on a bus that is not started (decoders and encoders are called as the bus would).

#include "carte_dc.h"
#include "carte_gpu.h"
#include "outils_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace {

// Builds a received frame as the bus hands it to a decoder: the length is the count of bytes
// given, and the bytes fill donnees from index 0. For example, trame({1, 0x2C}) has length 2, with
// 1 and 0x2C in its first two bytes.
TrameCAN_Recue trame(std::initializer_list<uint8_t> octets)
{
    TrameCAN_Recue t;
    t.longueur = static_cast<uint8_t>(octets.size());
    int i = 0;
    for (uint8_t o : octets)
        t.donnees[i++] = o;
    return t;
}

// The boards sit on a bus that is never started and have no environment, so each test calls the
// decoders and encoders directly on the test thread. bus_ is declared first because members are
// built in declaration order and both boards take its address.
class Cartes : public ::testing::Test {
protected:
    Cartes() { applicationTest(); }
    MessagerieCAN bus_{"can0", "can0", "500000", nullptr, ""};
    CarteDC dc_{"dc0", &bus_, 0, nullptr};
    CarteGPU gpu_{"gpu0", &bus_, 0, nullptr};
    std::vector<std::string> journal_;

    // Connects any signal to a lambda that logs nom and the signal's arguments, each cast to long
    // long, as one journal_ entry: a signal emitted with 2 and 3 adds "etat(2,3)", and a bool true
    // shows as 1. With no context object the connection is direct, so the entry is present as soon
    // as the signal returns.
    template <typename Objet, typename... Args>
    void ecouter(Objet* objet, void (Objet::*signal)(Args...), const std::string& nom)
    {
        QObject::connect(objet, signal, [this, nom](Args... args) {
            std::string texte = nom + "(";
            std::string sep;
            for (long long v : {static_cast<long long>(args)...}) {
                texte += sep + std::to_string(v);
                sep = ",";
            }
            journal_.push_back(texte + ")");
        });
    }

    // Runs an encoder on a frame owned by dc_ and returns the frame's 8 bytes. The bytes are set
    // to 0xEE first, so any byte the encoder leaves unwritten would show as 0xEE, which lets the
    // tests prove that every byte is written.
    std::array<uint8_t, 8> encoder(TrameCAN_AEmettre::Encodeur encodeur)
    {
        TrameCAN_AEmettre t;
        t.proprietaire = &dc_;
        std::fill(std::begin(t.donnees), std::end(t.donnees), 0xEE);
        encodeur(nullptr, &t, 0);
        std::array<uint8_t, 8> d;
        std::copy(std::begin(t.donnees), std::end(t.donnees), d.begin());
        return d;
    }
};

// Each conversion keeps the raw bytes it accepts and turns any other into a fixed substitute. For
// example, etat_global keeps 0 to 4 and gives 3 for 5, 9 and 255; etat_initialisation keeps 5 but
// gives 6 for 4 and 7; and the error-code conversions give 255 for 13, 19, 27 and 31.
TEST(ConversionDC, RawBytesTakeTheirRangeOrTheSubstitute)
{
    struct Cas {
        const char* nom;
        std::function<int32_t(uint8_t)> conversion;
        std::vector<std::pair<uint8_t, int32_t>> valeurs;
    };
    const Cas cas[] = {
        {"etat_global", conversion_dc::etat_global, {{0, 0}, {4, 4}, {5, 3}, {9, 3}, {255, 3}}},
        {"type_defaut", conversion_dc::type_defaut, {{0, 0}, {2, 2}, {3, 2}, {7, 2}}},
        {"etat_charge", conversion_dc::etat_charge, {{0, 0}, {5, 5}, {6, 5}, {200, 5}}},
        {"etat_initialisation", conversion_dc::etat_initialisation,
         {{0, 0}, {3, 3}, {4, 6}, {5, 5}, {6, 6}, {7, 6}}},
        {"normal_stop_condition", conversion_dc::normal_stop_condition, {{0, 0}, {6, 6}, {7, 0}}},
        {"type_stop", conversion_dc::type_stop, {{0, 0}, {5, 5}, {6, 5}}},
        {"ve_protocol_number", conversion_dc::ve_protocol_number, {{0, 0}, {2, 2}, {3, 2}}},
        {"cp_state", conversion_dc::cp_state, {{0, 0}, {3, 3}, {6, 6}, {7, 0}, {9, 0}}},
        {"erreur_before_end_charge", conversion_dc::erreur_before_end_charge,
         {{0, 0}, {12, 12}, {13, 255}, {19, 255}, {20, 20}, {26, 26}, {27, 255}, {30, 30}, {31, 255}}},
        {"erreur_end_charge", conversion_dc::erreur_end_charge, {{0, 0}, {1, 1}, {2, 255}}},
        {"erreur_end_lock_process", conversion_dc::erreur_end_lock_process, {{0, 0}, {2, 2}, {3, 255}}},
    };
    for (const Cas& c : cas)
        for (const auto& [brut, attendu] : c.valeurs)
            EXPECT_EQ(c.conversion(brut), attendu) << c.nom << " " << int(brut);
    // All 256 raw bytes are tried: the cable counts as plugged for 2, 3 and 4 only.
    for (int brut = 0; brut < 256; ++brut)
        EXPECT_EQ(conversion_dc::cable_branche(static_cast<uint8_t>(brut)), brut >= 2 && brut <= 4) << brut;
}

// Byte pairs 0-1, 2-3 and 4-5 are read high byte first: the 12 V measure 0x0102 = 258, the 24 V
// measure 0x0018 = 24, and the temperature 0xFFFB, read as signed 16 bits, = -5. Signals fire only
// for values that change.
TEST_F(Cartes, MeasuresAreBigEndianAndTheTemperatureSigned)
{
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_mesure_12v, "12v");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_mesure_24v, "24v");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_temperature_ambiante, "temp");
    auto t = trame({0x01, 0x02, 0x00, 0x18, 0xFF, 0xFB, 0x77, 0x77});
    CarteDC::decoder_mesures(nullptr, &t, &dc_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"12v(258)", "temp(-5)"}));  // 24 is the initial value
    EXPECT_EQ(dc_.communs->temperature_ambiante(), -5);

    // In the six-byte frame only the temperature moves, to 0x0032 = 50, because 258 and 24 are
    // already held.
    journal_.clear();
    t = trame({0x01, 0x02, 0x00, 0x18, 0x00, 0x32});
    CarteDC::decoder_mesures(nullptr, &t, &dc_);
    CarteDC::decoder_mesures(nullptr, &t, &dc_);  // the same frame again: nothing changes
    EXPECT_EQ(journal_, (std::vector<std::string>{"temp(50)"}));
}

TEST_F(Cartes, GlobalStateFrame)
{
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_etat_global, "etat");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_type_defaut, "type_defaut");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_defaut_24v, "24v");
    ecouter(dc_.chademo, &InfosBus_DC_CHADEMO::event_maj_defaut_contacteur_EV200, "ev200_chademo");
    ecouter(dc_.combo, &InfosBus_DC_COMBO::event_maj_defaut_contacteur_EV200, "ev200_combo");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_pourcentage_fan_speed, "fan");
    ecouter(dc_.communs, &InfosBus_DC_COMMUNS::event_maj_lifebit_combo, "lifebit_combo");

    // Byte 1 is the life byte. Byte 0 of 2, and byte 4 of 7 (which type_defaut reads as 2), equal
    // the values already held, so only the bit field in byte 2 signals: 0x60 raises both EV200
    // contact faults.
    auto t = trame({2, 7, 0x60, 0xFF, 7, 0, 0, 0xFF});
    CarteDC::decoder_etat_global(nullptr, &t, &dc_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"ev200_chademo(1)", "ev200_combo(1)"}));
    EXPECT_EQ(dc_.octet_vie(), 7);
    EXPECT_EQ(dc_.communs->type_defaut(), 2);
    EXPECT_FALSE(dc_.communs->defaut_aru_externe());

    journal_.clear();
    // Two-value entries carry the previous value, then the new one. Byte 0 of 9 reads as 3 after
    // 2, and byte 4 gives type 1 after 2. Byte 2 of 0x01 clears both EV200 faults and raises the
    // 24 V fault. Byte 5 is the fan speed 35 and byte 6 the combo life bit 4.
    t = trame({9, 8, 0x01, 0, 1, 35, 4, 0});
    CarteDC::decoder_etat_global(nullptr, &t, &dc_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"etat(2,3)", "24v(1)", "ev200_chademo(0)",
                                                  "ev200_combo(0)", "type_defaut(2,1)", "fan(35)",
                                                  "lifebit_combo(4)"}));
    EXPECT_EQ(dc_.communs->etat_global(), 3);
    EXPECT_EQ(dc_.octet_vie(), 8);

    // The life byte follows even when nothing else changes.
    journal_.clear();
    t = trame({9, 9, 0x01, 0, 1, 35, 4, 0});
    CarteDC::decoder_etat_global(nullptr, &t, &dc_);
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(dc_.octet_vie(), 9);
}

TEST_F(Cartes, ConnectorStateFrames)
{
    ecouter(dc_.chademo, &InfosBus_DC_CHADEMO::event_maj_etat_charge, "chademo_etat");
    ecouter(dc_.chademo, &InfosBus_DC_CHADEMO::event_maj_etat_initialisation, "chademo_init");
    ecouter(dc_.chademo, &InfosBus_DC_CHADEMO::event_maj_normal_stop_condition, "chademo_stop");
    ecouter(dc_.chademo, &InfosBus_DC_CHADEMO::event_maj_courant_max, "chademo_imax");
    ecouter(dc_.combo, &InfosBus_DC_COMBO::event_maj_etat_charge, "combo_etat");
    ecouter(dc_.combo, &InfosBus_DC_COMBO::event_maj_etat_initialisation, "combo_init");
    ecouter(dc_.combo, &InfosBus_DC_COMBO::event_maj_courant_max, "combo_imax");

    // In the CHAdeMO frame, the charge state, initialisation state, stop condition and maximum
    // current are bytes 0 to 3, and a charge state of 1 after 5 gives chademo_etat(5,1). The combo
    // frame has no stop byte, so its current is byte 2.
    auto t = trame({1, 4, 9, 120});
    CarteDC::decoder_etat_chademo(nullptr, &t, &dc_);
    t = trame({8, 2, 200});
    CarteDC::decoder_etat_combo(nullptr, &t, &dc_);
    // Raw 4 reads as 6 and 9 as 0, the initial values: no signal; combo 8 reads as 5, likewise.
    EXPECT_EQ(journal_, (std::vector<std::string>{"chademo_etat(5,1)", "chademo_imax(120)",
                                                  "combo_init(6,2)", "combo_imax(200)"}));
    EXPECT_EQ(dc_.chademo->etat_initialisation(), 6);
    EXPECT_EQ(dc_.chademo->normal_stop_condition(), 0);
    EXPECT_EQ(dc_.combo->etat_charge(), 5);
}

// Bytes 0-1 are the version and 2-3 the revision, each printed as four hex digits after the
// attention marker and the uuid right-aligned in seven columns. A frame repeating the same values
// prints nothing, and hexa4 pads with zeros in lower case.
TEST_F(Cartes, VersionFramesLogOncePerNewValue)
{
    dc_.initialiser();
    auto t = trame({0x01, 0x02, 0x00, 0x03});
    {
        CaptureConsole console;
        CarteDC::decoder_versions(nullptr, &t, &dc_);
        EXPECT_TRUE(console.contient("( ! )[    dc0] numéro de version: 0102\n"));
        EXPECT_TRUE(console.contient("( ! )[    dc0] numéro de révision: 0003\n"));
    }
    CaptureConsole console;
    CarteDC::decoder_versions(nullptr, &t, &dc_);
    EXPECT_EQ(console.texte(), "");
    EXPECT_EQ(hexa4(0x1A), "001a");
}

// The remaining time is bytes 3-4, high byte first: 0x012C = 300.
TEST_F(Cartes, ChargeInformationFrames)
{
    auto t = trame({3, 80, 1, 0x01, 0x2C, 21, 1, 2});
    CarteDC::decoder_infos_chademo(nullptr, &t, &dc_);
    EXPECT_EQ(dc_.chademo->type_stop(), 3);
    EXPECT_EQ(dc_.chademo->charge_pourcentage(), 80);
    EXPECT_EQ(dc_.chademo->vehicule_protocole_number(), 1);
    EXPECT_EQ(dc_.chademo->charge_temps_restant(), 300);
    EXPECT_EQ(dc_.chademo->erreur_before_end_charge(), 21);
    EXPECT_EQ(dc_.chademo->erreur_end_charge(), 1);
    EXPECT_EQ(dc_.chademo->erreur_end_lock_process(), 2);

    // Byte 2 of the combo frame is the CP state: 3 is kept and counts as plugged, 5 is kept but
    // not plugged, and 9 falls back to 0. The out-of-range type byte 9 and error bytes 50 and 7
    // read as their substitutes, 5 and 255.
    const std::pair<uint8_t, std::pair<int32_t, bool>> cp[] = {{3, {3, true}}, {5, {5, false}}, {9, {0, false}}};
    for (const auto& [brut, attendu] : cp) {
        t = trame({9, 0, brut, 0, 0, 50, 7, 7});
        CarteDC::decoder_infos_combo(nullptr, &t, &dc_);
        EXPECT_EQ(dc_.combo->cp_state(), attendu.first) << int(brut);
        EXPECT_EQ(dc_.combo->cable_branche(), attendu.second) << int(brut);
        EXPECT_EQ(dc_.combo->type_stop(), 5);
        EXPECT_EQ(dc_.combo->erreur_before_end_charge(), 255);
        EXPECT_EQ(dc_.combo->erreur_end_charge(), 255);
    }
}

TEST_F(Cartes, EncodersReadTheValuesOfTheMomentOfSending)
{
    using Octets = std::array<uint8_t, 8>;
    // With nothing set, the command frame holds 100 in byte 4, and the bit0 variant also sets bit
    // 0 of byte 0. The debug frame holds 85 in byte 1, and the parameter frame of a board at
    // address 0 is all zero.
    EXPECT_EQ(encoder(CarteDC::encoder_commande), (Octets{0, 0, 0, 0, 100, 0, 0, 0}));
    EXPECT_EQ(encoder(CarteDC::encoder_commande_bit0), (Octets{1, 0, 0, 0, 100, 0, 0, 0}));
    EXPECT_EQ(encoder(CarteDC::encoder_debug), (Octets{0, 85, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encoder(CarteDC::encoder_parametres), (Octets{0, 0, 0, 0, 0, 0, 0, 0}));

    dc_.chademo->set_cmd_charge(DC_COMMANDE_CHARGE_STOP);
    dc_.combo->set_cmd_charge(DC_COMMANDE_CHARGE_STOP);
    dc_.commander_aru(true);
    dc_.communs->set_cmd_write(true);
    dc_.communs->set_cmd_debug_resistance(true);
    dc_.communs->set_cmd_debug_current_simulator(true);
    // Encoders read the board when called, so the same encoders now give the new bytes; the two
    // debug flags make byte 0 of the debug frame 3.
    EXPECT_EQ(encoder(CarteDC::encoder_commande), (Octets{6, 2, 2, 0, 100, 0, 0, 0}));
    EXPECT_EQ(encoder(CarteDC::encoder_commande_bit0), (Octets{7, 2, 2, 0, 100, 0, 0, 0}));
    EXPECT_EQ(encoder(CarteDC::encoder_debug), (Octets{3, 85, 0, 0, 0, 0, 0, 0}));

    // Encoders find the board through the frame's proprietaire, so a board at address 0x2A gets
    // its address in byte 0 of the parameter frame.
    CarteDC autre{"dc1", &bus_, 0x2A, nullptr};
    TrameCAN_AEmettre t;
    t.proprietaire = &autre;
    CarteDC::encoder_parametres(nullptr, &t, 0);
    EXPECT_EQ(t.donnees[0], 0x2A);
}

// Each code slot takes the previous code, then the new one: it lowers the signal of the first and
// raises that of the second, and each event carries the board uuid. A code of 255, or one without
// a signal such as 15, emits nothing. The 24 V slot emits on every call, even when true is
// repeated.
TEST_F(Cartes, ErrorCodeSlotsClearThePreviousFaultAndRaiseTheNewOne)
{
    EnregistreurSignaux faits(&dc_, "event_dft_");
    dc_.slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge(3),
                                                      chademo_erreur_before_end_charge(20));
    dc_.slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge(255),
                                                      chademo_erreur_before_end_charge(15));
    dc_.slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge(7),
                                                      chademo_erreur_before_end_charge(255));
    dc_.slot_dft_maj_combo_erreur_end_lock_process(combo_erreur_end_lock_process(0),
                                                   combo_erreur_end_lock_process(2));
    dc_.slot_dft_maj_chademo_erreur_end_charge(chademo_erreur_end_charge(255),
                                               chademo_erreur_end_charge(1));
    dc_.slot_dft_maj_combo_erreur_before_end_charge(combo_erreur_before_end_charge(30),
                                                    combo_erreur_before_end_charge(0));
    dc_.slot_dft_maj_defaut_24v(true);
    dc_.slot_dft_maj_defaut_24v(true);
    dc_.slot_dft_maj_combo_defaut_contacteur_ev200(false);
    EXPECT_EQ(faits.emissions,
              (std::vector<std::string>{
                  "event_dft_chademo_before_end_charge_timeout_6(false,dc0)",
                  "event_dft_chademo_before_end_charge_vehicle_overvoltage(true,dc0)",
                  "event_dft_chademo_before_end_charge_plug_voltage(false,dc0)",
                  "event_dft_combo_end_lock_process_timeout_14(false,dc0)",
                  "event_dft_combo_end_lock_process_timeout_14_and_15(true,dc0)",
                  "event_dft_chademo_end_charge_timeout_11(true,dc0)",
                  "event_dft_combo_before_end_charge_error_protocole_externe(false,dc0)",
                  "event_dft_combo_before_end_charge_timeout_1(true,dc0)",
                  "event_dft_defaut_24v(true,dc0)",
                  "event_dft_defaut_24v(true,dc0)",
                  "event_dft_combo_defaut_contacteur_ev200(false,dc0)",
              }));
}

TEST_F(Cartes, EveryBeforeEndOfChargeCodeHasItsOwnSignalOnBothConnectors)
{
    // Each code from 0 to 12, 20 to 26, and 30 has a suffix shared by both connectors. Given as
    // the new code it raises the CHAdeMO signal; given as the previous code it lowers the combo
    // one.
    const std::pair<int, const char*> table[] = {
        {0, "timeout_1"}, {1, "timeout_3"}, {2, "timeout_5"}, {3, "timeout_6"},
        {4, "overvoltage_battery"}, {5, "overvoltage_charger"}, {6, "plug_failure"},
        {7, "plug_voltage"}, {8, "timeout_communication_can"}, {9, "threshold_voltage_reach"},
        {10, "output_current_reach"}, {11, "opto_j_off_during_charge"},
        {12, "insulation_test_failure"}, {20, "vehicle_overvoltage"}, {21, "vehicle_undervotage"},
        {22, "vehicle_current_differential"}, {23, "vehicle_high_temperature"},
        {24, "vehicle_voltage_differential"}, {25, "vehicle_shift_position"},
        {26, "vehicle_charging_system_fault"}, {30, "error_protocole_externe"}};
    EnregistreurSignaux faits(&dc_, "event_dft_");
    for (const auto& [code, nom] : table) {
        faits.emissions.clear();
        dc_.slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge(255),
                                                          chademo_erreur_before_end_charge(code));
        dc_.slot_dft_maj_combo_erreur_before_end_charge(combo_erreur_before_end_charge(code),
                                                        combo_erreur_before_end_charge(255));
        EXPECT_EQ(faits.emissions,
                  (std::vector<std::string>{
                      std::string("event_dft_chademo_before_end_charge_") + nom + "(true,dc0)",
                      std::string("event_dft_combo_before_end_charge_") + nom + "(false,dc0)"}))
            << code;
    }
    // Codes in the gaps and beyond the table, passed as both previous and new, emit nothing.
    for (int code : {13, 19, 27, 29, 31, 254}) {
        faits.emissions.clear();
        dc_.slot_dft_maj_chademo_erreur_before_end_charge(chademo_erreur_before_end_charge(code),
                                                          chademo_erreur_before_end_charge(code));
        EXPECT_TRUE(faits.emissions.empty()) << code;
    }
}

// With a limit of 3, three checks that find the life byte still at 0 raise the communication
// fault. Setting the byte to 1 makes the fourth check see a change and clear the fault, in the
// same way on both board types.
TEST_F(Cartes, LostAndRegainedCommunicationRaiseTheCommunicationFault)
{
    EnregistreurSignaux dc(&dc_, "event_dft_defaut_communication");
    EnregistreurSignaux gpu(&gpu_, "event_dft_defaut_communication");
    CaptureConsole console;
    for (Carte_CAN* carte : std::initializer_list<Carte_CAN*>{&dc_, &gpu_}) {
        carte->set_limite_vie(3);
        for (int i = 0; i < 3; ++i)
            carte->verifier_communication();
        carte->set_octet_vie(1);
        carte->verifier_communication();
    }
    EXPECT_EQ(dc.emissions, (std::vector<std::string>{"event_dft_defaut_communication(true,dc0)",
                                                      "event_dft_defaut_communication(false,dc0)"}));
    EXPECT_EQ(gpu.emissions, (std::vector<std::string>{"event_dft_defaut_communication(true,gpu0)",
                                                       "event_dft_defaut_communication(false,gpu0)"}));
}

TEST_F(Cartes, PowerUnitIdentityAndHeatsinkFrames)
{
    ecouter(&gpu_, &CarteGPU::event_maj_temperature_radiateur_1, "radiateur");
    ecouter(&gpu_, &CarteGPU::event_maj_rapport_cyclique, "pwm");

    // Byte 0 of the identity frame is the life byte.
    auto t = trame({5, 0, 0, 0, 0, 0, 0, 0});
    {
        CaptureConsole console;
        CarteGPU::decoder_identite(nullptr, &t, &gpu_);
        EXPECT_EQ(console.texte(), "");  // version and revision 0 are the initial values
    }
    EXPECT_EQ(gpu_.octet_vie(), 5);
    // Bytes 2-3 give version 0203 and bytes 4-5 revision 0011. Changing only the life byte
    // afterwards leaves both values as held, so nothing is printed.
    t = trame({6, 9, 0x02, 0x03, 0x00, 0x11, 9});
    {
        CaptureConsole console;
        CarteGPU::decoder_identite(nullptr, &t, &gpu_);
        EXPECT_TRUE(console.contient("( ! )[   gpu0] numéro de version: 0203\n"));
        EXPECT_TRUE(console.contient("( ! )[   gpu0] numéro de révision: 0011\n"));
    }
    {
        t.donnees[0] = 7;
        CaptureConsole console;
        CarteGPU::decoder_identite(nullptr, &t, &gpu_);
        EXPECT_EQ(console.texte(), "");
    }
    EXPECT_EQ(gpu_.octet_vie(), 7);

    t = trame({0, 0, 0x00, 0x00, 0});
    CarteGPU::decoder_radiateur(nullptr, &t, &gpu_);
    EXPECT_TRUE(journal_.empty());  // 0 and 0 are the initial values
    // Bytes 2-3 are the first heatsink temperature as signed 16 bits, high byte first (0xFFF6 =
    // -10), and byte 4 is the duty cycle 85. The repeated frame changes nothing and adds no entry.
    t = trame({1, 2, 0xFF, 0xF6, 85, 3, 3, 3});
    CarteGPU::decoder_radiateur(nullptr, &t, &gpu_);
    CarteGPU::decoder_radiateur(nullptr, &t, &gpu_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"radiateur(-10)", "pwm(85)"}));
    EXPECT_EQ(gpu_.temperature_radiateur_1(), -10);
    EXPECT_EQ(gpu_.rapport_cyclique(), 85);
}

}  // namespace
