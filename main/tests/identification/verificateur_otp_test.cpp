// The one-time-code checker against oathtool (the OATH Toolkit's own command) as the oracle,
// and the RFC 6238 SHA-1 test vectors.
#include "identification/verificateur_otp.h"
#include "identification_essai.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string CLE_COURTE = "plawdurkQ";
// 70 characters: HMAC hashes keys of 64 bytes and more, so the zero byte changes the code.
const std::string CLE_LONGUE(70, 'k');

struct CasGeneration {
    const char* nom;
    std::string cle;
    int prev;
    int nxt;
    int fenetre;
    long t;
};

std::ostream& operator<<(std::ostream& flux, const CasGeneration& c)
{
    return flux << c.nom;
}

class Generation : public testing::TestWithParam<CasGeneration> {};

TEST_P(Generation, ValidCodesAreThoseOfTheStepsAroundNowInTimeOrder)
{
    const CasGeneration& c = GetParam();
    VerificateurOTP verificateur;
    verificateur.generer(c.prev, c.nxt, c.cle, c.t, c.fenetre, 0);

    // A window of 0 computes with 30 s steps, and every start is then now itself.
    const int pas = c.fenetre == 0 ? 30 : c.fenetre;
    std::vector<std::string> attendus;
    for (int i = -c.prev; i <= c.nxt; ++i)
        attendus.push_back(oracle(c.cle, c.t + static_cast<long>(i) * c.fenetre, pas));
    EXPECT_EQ(verificateur.get_codesValides(), attendus);
}

INSTANTIATE_TEST_SUITE_P(
    Oathtool, Generation,
    testing::Values(CasGeneration{"PrevNxt", CLE_COURTE, 2, 2, 30, 1700000000},
                    CasGeneration{"SansPrev", CLE_COURTE, 0, 2, 30, 1700000015},
                    CasGeneration{"SansNxt", CLE_COURTE, 3, 0, 30, 1700000029},
                    CasGeneration{"Fenetre60", CLE_COURTE, 1, 1, 60, 1712345678},
                    CasGeneration{"Fenetre0", CLE_COURTE, 2, 2, 0, 1700000000},
                    CasGeneration{"CleLongue", CLE_LONGUE, 1, 1, 30, 1700000000},
                    CasGeneration{"CleLongueFenetre0", CLE_LONGUE, 0, 0, 0, 1234567890}),
    [](const testing::TestParamInfo<CasGeneration>& i) { return std::string(i.param.nom); });

TEST(CodesOTP, RfcVectorsGiveTheirLastSixDigits)
{
    const std::string cle = "12345678901234567890";
    const std::vector<std::pair<long, std::string>> vecteurs = {{59, "287082"},
                                                                {1111111109, "081804"},
                                                                {1234567890, "005924"},
                                                                {2000000000, "279037"},
                                                                {20000000000L, "353130"}};
    for (const auto& [t, code] : vecteurs) {
        VerificateurOTP verificateur;
        verificateur.generer(0, 0, cle, t, 30, 0);
        EXPECT_EQ(verificateur.get_codesValides(), std::vector<std::string>{code}) << t;
    }
}

TEST(CodesOTP, ACodeOpensOnceWhileValidAndIsForgottenOnceOutOfTheWindow)
{
    const long t = 1700000000;
    const std::string code = oracle(CLE_COURTE, t, 30);
    VerificateurOTP verificateur;

    testing::internal::CaptureStdout();
    const VerificateurOTP::Resultat premier =
        verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t, 30, code);
    const VerificateurOTP::Resultat second =
        verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t + 30, 30, code);
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(premier.accepte);
    EXPECT_FALSE(premier.dejaUtilise);
    EXPECT_EQ(premier.nombreCodes, 5u);
    EXPECT_FALSE(second.accepte);
    // The second refusal knows why: the code had already opened the station.
    EXPECT_TRUE(second.dejaUtilise);
    // The line stays, the code is hidden.
    EXPECT_NE(sortie.find(std::string(code.size(), '*') + " a déjà été utilisé dans le passé - refusé"),
              std::string::npos);
    EXPECT_EQ(sortie.find(code), std::string::npos);

    // Three steps later the code has left the valid codes and the used ones: merely invalid.
    const VerificateurOTP::Resultat expire =
        verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t + 90, 30, code);
    EXPECT_FALSE(expire.accepte);
    EXPECT_FALSE(expire.dejaUtilise);
    EXPECT_FALSE(verificateur.verifier(code));
}

TEST(CodesOTP, AnEmptyKeyLeavesNoValidCodeAndKeepsTheUsedOnes)
{
    const long t = 1700000000;
    const std::string code = oracle(CLE_COURTE, t, 30);
    const std::string autre = oracle(CLE_COURTE, t + 30, 30);
    VerificateurOTP verificateur;
    ASSERT_TRUE(verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t, 30, code).accepte);

    const VerificateurOTP::Resultat sansCle = verificateur.verifierEtMarquer(2, 2, "", t, 30, autre);
    EXPECT_FALSE(sansCle.accepte);
    EXPECT_EQ(sansCle.nombreCodes, 0u);
    EXPECT_TRUE(verificateur.get_codesValides().empty());

    // The key back: the code used before the pause stays refused, the others open.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t, 30, code).accepte);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(verificateur.verifierEtMarquer(2, 2, CLE_COURTE, t, 30, autre).accepte);
}

}  // namespace
