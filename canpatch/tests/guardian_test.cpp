// The Guardian with the environment's real boards (their bus not started): thresholds,
// condition table and the state machine, driven pass by pass as the main loop would.

#include "carte_dc.h"
#include "carte_gpu.h"
#include "environnement.h"
#include "outils_test.h"

#include <gtest/gtest.h>

namespace {

// Registers one bus and a DC and a GPU board with limit 500. It keeps typed pointers, which is
// valid because these uuids were just registered with those kinds. It also counts each
// event_cmd_stop in stops_.
class GuardianTest : public ::testing::Test {
protected:
    GuardianTest()
    {
        applicationTest();
        CaptureConsole silence;
        EXPECT_TRUE(env_.ajouter_bus("can0", "can0", "500000"));
        BusCom* bus = env_.trouver_bus("can0");
        EXPECT_TRUE(env_.ajouter_carte_dc("dc0", bus, 0, 500, ""));
        EXPECT_TRUE(env_.ajouter_carte_gpu("gpu0", bus, 0, 500, ""));
        dc_ = static_cast<CarteDC*>(env_.trouver_carte("dc0"));
        gpu_ = static_cast<CarteGPU*>(env_.trouver_carte("gpu0"));
        QObject::connect(&guardian(), &Guardian::event_cmd_stop, [this] { ++stops_; });
    }

    Guardian& guardian() { return env_.guardian(); }

    // Board values as the decoders would set them.
    void valeurs(int16_t temperature, u_int8_t pwm, int etat_global, int chademo, int combo)
    {
        dc_->communs->set_temperature_ambiante(temperature);
        gpu_->set_rapport_cyclique(pwm);
        // The ints are cast straight to the enum types, so values outside the named states (-1, 6,
        // 9) can be fed to the table.
        dc_->communs->set_etat_global(dc_etat_global(etat_global));
        dc_->chademo->set_etat_charge(chademo_etat_charge(chademo));
        dc_->combo->set_etat_charge(combo_etat_charge(combo));
    }

    // Runs one guardian cycle and returns everything it wrote to the console.
    std::string passe()
    {
        CaptureConsole console;
        guardian().cycle();
        return console.texte();
    }

    Environnement env_;
    CarteDC* dc_ = nullptr;
    CarteGPU* gpu_ = nullptr;
    int stops_ = 0;
};

// The first pass only maps the DC and GPU boards and enters MONITORING. The values are already
// over both thresholds, yet neither this pass nor the next reports a state change.
TEST_F(GuardianTest, TheMappingPassEvaluatesNothing)
{
    valeurs(60, 90, 0, 0, 0);
    const std::string lignes = passe();
    EXPECT_NE(lignes.find("[  GUARD] Mappage IO/CAN DC associé\n"), std::string::npos);
    EXPECT_NE(lignes.find("[  GUARD] Mappage IO/CAN GPU associé\n"), std::string::npos);
    EXPECT_EQ(guardian().etat(), Guardian::MONITORING);
    EXPECT_EQ(passe(), "");  // mapped already: nothing more to say about it
}

TEST_F(GuardianTest, ThresholdsAreReachedAtTheirValue)
{
    passe();
    struct Cas {
        int16_t temperature;
        u_int8_t pwm;
        bool temperatureHaute;
        bool pwmHaut;
    };
    // Thresholds count as reached at their value: 50 °C and 80 %. 49 and 79 stay under. The
    // extremes of int16_t and uint8_t are checked on both flags without running a pass.
    const Cas cas[] = {{50, 80, true, true}, {49, 79, false, false}, {-5, 255, false, true},
                       {32767, 0, true, false}, {-32768, 81, false, true}};
    for (const Cas& c : cas) {
        valeurs(c.temperature, c.pwm, 2, 5, 5);
        EXPECT_EQ(guardian().temperature_haute(), c.temperatureHaute) << c.temperature;
        EXPECT_EQ(guardian().pwm_haut(), c.pwmHaut) << int(c.pwm);
    }
}

TEST_F(GuardianTest, ConditionTable)
{
    passe();
    struct Cas {
        int etatGlobal, chademo, combo;
        bool condition;
    };
    // With etat_global 0, the condition holds when chademo is 0 to 4 (combo 5) or when combo is 0
    // or 2 (chademo 5). Combo 3 or -1, chademo -1, 6 or 9, and any nonzero etat_global fail.
    // Temperature and PWM are 0, so the condition is judged apart from the thresholds.
    const Cas cas[] = {
        {0, 0, 5, true},  {0, 1, 5, true},  {0, 2, 5, true},  {0, 3, 5, true},
        {0, 4, 5, true},  {0, 5, 3, false}, {0, 5, 2, true},  {0, 5, 0, true},
        {0, 5, -1, false}, {0, -1, 4, false}, {0, 6, 9, false}, {1, 0, 0, false},
        {2, 0, 0, false}, {3, 1, 1, false}, {4, 0, 0, false},
    };
    for (const Cas& c : cas) {
        valeurs(0, 0, c.etatGlobal, c.chademo, c.combo);
        passe();
        EXPECT_EQ(guardian().condition(), c.condition)
            << c.etatGlobal << " " << c.chademo << " " << c.combo;
    }
}

// The pass that enters SECURITY_ON issues no stop. The next pass sets both charge commands to STOP
// and emits one stop. Later passes in the same stay do not repeat it. When PWM drops below 80, the
// state goes back to MONITORING with the timer off. A new stay then issues its own stop on its
// second pass.
TEST_F(GuardianTest, OneStopPerStayInSecurity)
{
    passe();
    valeurs(50, 80, 0, 5, 2);
    EXPECT_NE(passe().find("( ! )[  GUARD] nouvel état: SECURITY_ON\n"), std::string::npos);
    EXPECT_EQ(stops_, 0);
    EXPECT_EQ(dc_->chademo->cmd_charge(), 0);

    passe();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(dc_->chademo->cmd_charge(), DC_COMMANDE_CHARGE_STOP);
    EXPECT_EQ(dc_->combo->cmd_charge(), DC_COMMANDE_CHARGE_STOP);
    for (int i = 0; i < 5; ++i)
        passe();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(guardian().etat(), Guardian::SECURITY_ON);

    // The fan duty falls back: monitoring again, and the next stay issues its stop again.
    gpu_->set_rapport_cyclique(70);
    EXPECT_NE(passe().find("nouvel état: MONITORING\n"), std::string::npos);
    EXPECT_FALSE(guardian().minuterie_active());
    gpu_->set_rapport_cyclique(80);
    passe();
    passe();
    EXPECT_EQ(stops_, 2);
}

// The condition falls before the pass that would stop: no stop is sent, but the state stays
// SECURITY_ON. Lowering the temperature to 49, with PWM still at 90, is enough to end the stay.
TEST_F(GuardianTest, NoStopWhenTheConditionFellBeforeTheFirstSecurityPass)
{
    passe();
    valeurs(60, 90, 0, 0, 0);
    passe();
    EXPECT_EQ(guardian().etat(), Guardian::SECURITY_ON);
    dc_->communs->set_etat_global(dc_etat_global(1));
    for (int i = 0; i < 3; ++i)
        passe();
    EXPECT_EQ(stops_, 0);
    EXPECT_EQ(dc_->chademo->cmd_charge(), 0);
    EXPECT_EQ(guardian().etat(), Guardian::SECURITY_ON);  // only the two flags end the stay
    dc_->communs->set_temperature_ambiante(49);
    passe();
    EXPECT_EQ(guardian().etat(), Guardian::MONITORING);
}

// With etat_global 1 the condition is false, so reaching both thresholds neither leaves MONITORING
// nor stops.
TEST_F(GuardianTest, LimitsReachedButTheBoardDoesNotAllowIt)
{
    passe();
    valeurs(50, 80, 1, 0, 0);
    for (int i = 0; i < 3; ++i)
        passe();
    EXPECT_EQ(guardian().etat(), Guardian::MONITORING);
    EXPECT_EQ(stops_, 0);
}

// With no board registered, cycles write nothing. nom_etat names 0 and 1 and returns "inconnu" for
// anything else.
TEST(GuardianSeul, MissingBoardsAreNeverReportedNorEvaluated)
{
    applicationTest();
    Environnement env;
    CaptureConsole console;
    for (int i = 0; i < 3; ++i)
        env.guardian().cycle();
    EXPECT_EQ(console.texte(), "");
    EXPECT_EQ(Guardian::nom_etat(0), "MONITORING");
    EXPECT_EQ(Guardian::nom_etat(1), "SECURITY_ON");
    EXPECT_EQ(Guardian::nom_etat(7), "inconnu");
}

TEST(GuardianSeul, ThresholdLines)
{
    // ConfigGuardian is a single shared instance. Each setter writes its own line and stores the
    // value that the getters then return.
    ConfigGuardian& config = ConfigGuardian::instance();
    CaptureConsole console;
    config.set_pwm_max(80);
    config.set_tmax(50);
    EXPECT_TRUE(console.contient("( ! )[   CONF] PWM max  => 80%\n"));
    EXPECT_TRUE(console.contient("( ! )[   CONF] Tmax  => 50\u00b0C\n"));
    EXPECT_EQ(config.tmax(), 50);
    EXPECT_EQ(config.pwm_max(), 80);
}

}  // namespace
