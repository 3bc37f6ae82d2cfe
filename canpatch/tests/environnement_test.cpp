// Registries, the reset option and the boards' liveness watch (no bus started here).

#include "carte_gpu.h"
#include "environnement.h"
#include "messagerie_can.h"
#include "outils_test.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own Environnement. applicationTest() runs in the constructor body, so env_, a
// member, is already constructed when it runs.
class EnvironnementTest : public ::testing::Test {
protected:
    EnvironnementTest() { applicationTest(); }
    Environnement env_;
};

// The bus registry and the board registry each refuse a uuid they already hold. The second
// ajouter_bus with "can0" returns false and leaves the first bus in place: its interface is still
// "can0", not "can1".
TEST_F(EnvironnementTest, AUuidIsUsedOncePerRegistry)
{
    CaptureConsole console;
    ASSERT_TRUE(env_.ajouter_bus("can0", "can0", "500000"));
    BusCom* premier = env_.trouver_bus("can0");
    EXPECT_FALSE(env_.ajouter_bus("can0", "can1", "250000"));
    EXPECT_EQ(env_.trouver_bus("can0"), premier);
    EXPECT_EQ(static_cast<MessagerieCAN*>(premier)->interface(), "can0");

    // A board may carry the uuid of a bus: the registries are apart.
    EXPECT_TRUE(env_.ajouter_carte_gpu("can0", premier, 0, 500, "alimentation"));
    // A second board with the same uuid is refused. The checks below show that the kept board is
    // still the first one: limit 500 and description "alimentation".
    EXPECT_FALSE(env_.ajouter_carte_gpu("can0", premier, 1, 7, ""));
    Carte* carte = env_.trouver_carte("can0");
    ASSERT_NE(carte, nullptr);
    EXPECT_EQ(carte->limite_vie(), 500u);
    EXPECT_EQ(carte->description(), "alimentation");
    EXPECT_EQ(env_.trouver_carte("dc0"), nullptr);

    const std::string& texte = console.texte();
    // The refusal line is matched whole, including its "[ X ][    ENV] " tag.
    EXPECT_NE(texte.find("[ X ][    ENV] uuid can0 déjà utilisé\n"), std::string::npos);
    // Both refusals are reported: the bus and the board.
    EXPECT_NE(texte.find("déjà utilisé"), texte.rfind("déjà utilisé"));
}

// The test checks two things. A call made before the required bus exists is reported and
// cancelled. After that, only a change of the option writes a line.
TEST_F(EnvironnementTest, ResetOptionIsLoggedOnChangeOnly)
{
    {
        CaptureConsole console;
        env_.appliquer_raz_can(true);
        EXPECT_TRUE(console.contient("( ! )[    ENV] bus requis inconnu (can0), configuration annulée\n"));
    }
    env_.ajouter_bus("can0", "can0", "500000");
    CaptureConsole console;
    env_.appliquer_raz_can(false);
    env_.appliquer_raz_can(true);
    env_.appliquer_raz_can(true);
    env_.appliquer_raz_can(false);
    // Expected size: each line has a 36-character head, then its text. The head is a 21-character
    // lead plus the 15-character tag "( ! )[   can0] ", the same split the error-frame test in
    // gestionnaire_test slices. The trace is false (no change), true (logged), true (no change),
    // false (logged). That gives two lines, so the refused call above left the option off.
    EXPECT_EQ(console.texte().size(), 2 * 36 + std::string("raz interface gérée\nraz interface non gérée\n").size());
    EXPECT_TRUE(console.contient("( ! )[   can0] raz interface gérée\n"));
    EXPECT_TRUE(console.contient("( ! )[   can0] raz interface non gérée\n"));
}

// A board built directly, with no check made yet, is communicating and has a default life limit of
// 100. Calling liberer() on a bus that was never started does not set arret_demande.
TEST_F(EnvironnementTest, FreshBoardAndEmptyHook)
{
    MessagerieCAN bus("can0", "can0", "500000", &env_, "");
    CarteGPU carte("gpu0", &bus, 0, &env_);
    EXPECT_TRUE(carte.communicante());
    EXPECT_EQ(carte.limite_vie(), 100u);
    bus.liberer();
    EXPECT_FALSE(bus.arret_demande());
    EXPECT_EQ(bus.interface(), "can0");
    EXPECT_EQ(bus.debit(), "500000");
}

// bus_ is declared before carte_, so it is constructed first; carte_ keeps its address.
class Vivacite : public EnvironnementTest {
protected:
    MessagerieCAN bus_{"can0", "can0", "500000", &env_, ""};
    CarteGPU carte_{"gpu0", &bus_, 0, &env_};

    // Number of checks until the board is declared silent (0: never within the limit given).
    int verifications_jusqu_au_silence(int maximum, bool changer)
    {
        CaptureConsole console;
        // Counting from 1 makes the result the number of checks made, including the one that found
        // the board silent. That leaves 0 free to mean "still communicating after maximum checks".
        for (int i = 1; i <= maximum; ++i) {
            // The byte is bumped before each check to model a board that speaks. The uint8_t cast
            // turns 255 into 0.
            if (changer)
                carte_.set_octet_vie(static_cast<uint8_t>(carte_.octet_vie() + 1));
            carte_.verifier_communication();
            if (!carte_.communicante())
                return i;
        }
        return 0;
    }
};

// With limit 500 and a life byte that never changes, silence is declared on the 500th check, not
// the 499th or the 501st.
TEST_F(Vivacite, ABoardThatNeverSpeaksIsSilentOnTheCheckOfItsLimit)
{
    carte_.set_limite_vie(500);
    EXPECT_EQ(verifications_jusqu_au_silence(1000, false), 500);
}

TEST_F(Vivacite, ABoardWhoseLifeByteChangesIsNeverSilent)
{
    // 2000 changes wrap the byte past 255 several times, and each wrap still counts as a new
    // value.
    carte_.set_limite_vie(500);
    EXPECT_EQ(verifications_jusqu_au_silence(2000, true), 0);  // wraps past 255 too
}

// Limit 2: the second check declares silence. The third check adds no line. A life byte of 1,
// different from the starting value, brings the board back on the very next check.
TEST_F(Vivacite, SilenceThenBackAtTheFirstNewLifeValue)
{
    carte_.set_limite_vie(2);
    CaptureConsole console;
    carte_.verifier_communication();
    carte_.verifier_communication();
    EXPECT_FALSE(carte_.communicante());
    carte_.verifier_communication();  // still silent: nothing more
    carte_.set_octet_vie(1);
    carte_.verifier_communication();
    EXPECT_TRUE(carte_.communicante());
    const std::string& texte = console.texte();
    EXPECT_NE(texte.find("[ X ][   gpu0] ne communique plus\n"), std::string::npos);
    EXPECT_NE(texte.find("( ! )[   gpu0] communique de nouveau\n"), std::string::npos);
    // find equal to rfind means "ne communique plus" was written exactly once.
    EXPECT_EQ(texte.find("ne communique plus"), texte.rfind("ne communique plus"));
}

TEST_F(Vivacite, CounterNearItsEndWrapsToZero)
{
    carte_.set_limite_vie(0xFFFF);
    // Worked: 65520 plus 14 checks is 0xFFFE, still under the limit 0xFFFF. The counter then
    // wraps, so 20 checks never make the board silent.
    carte_.ajouter_verifications(0xFFF0);  // 65520
    EXPECT_EQ(verifications_jusqu_au_silence(20, false), 0);  // reaches 0xFFFE, then wraps
    // With the limit set to 0, the first check after the wrap declares silence.
    carte_.set_limite_vie(0);
    EXPECT_EQ(verifications_jusqu_au_silence(1, false), 1);
}

}  // namespace
