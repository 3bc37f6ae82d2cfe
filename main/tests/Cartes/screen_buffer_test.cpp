// The screen exchange buffer on the screen board: its starting values, the conversions of the
// selected and estimated times, the shared start/stop register, its lanes, and each request
// through the handshake of the two sides.

#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "modele_essai.h"
#include "Cartes/screen_buffer.h"

#include <gtest/gtest.h>

#include <memory>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Each test gets its own screen slave "scrn0" and buffer, since the fixture is built again for
// every test; the slave's construction log is captured and thrown away so later captures hold only
// the buffer's own output.
class Tampon : public testing::Test {
protected:
    Tampon()
    {
        CaptureStdout();
        ecran = std::make_unique<EsclaveECRAN>("scrn0", 200, 0, 1, "Borne", "1", nullptr,
                                               nullptr);
        GetCapturedStdout();
        // The buffer gets only a raw pointer to the slave, so the slave must outlive it.
        tampon = std::make_unique<ScreenBuffer>(ecran.get());
    }

    // Declared before the buffer, so it is destroyed after it: members are destroyed in reverse
    // order, and the buffer's pointer stays valid while the buffer goes away.
    std::unique_ptr<EsclaveECRAN> ecran;
    std::unique_ptr<ScreenBuffer> tampon;
};

TEST_F(Tampon, AFreshBufferHoldsItsStartingValues)
{
    // The lane tables that must read back false are first filled with true, and the one that must
    // read true starts at false, so a getter that writes nothing fails the check.
    ScreenBuffer::TableVoies dispo{}, enCharge{}, selectionnables{};
    enCharge.fill(true);
    selectionnables.fill(true);
    tampon->get_voie_estDispo(dispo.data());
    tampon->get_voie_estEnCharge(enCharge.data());
    tampon->get_session_ID_connecteurs_selectionnable(selectionnables.data());
    for (std::size_t i = 0; i < ScreenBuffer::NOMBRE_VOIES; ++i) {
        EXPECT_TRUE(dispo[i]) << i;
        EXPECT_FALSE(enCharge[i]) << i;
        EXPECT_FALSE(selectionnables[i]) << i;
    }
    EXPECT_EQ(tampon->get_session_ID_type(), 1);
    EXPECT_EQ(tampon->get_session_puissanceMax(), 0u);
    EXPECT_EQ(tampon->get_session_ID(), "");
    EXPECT_EQ(tampon->get_session_TempsSelectionne(), "");
    EXPECT_FALSE(tampon->get_enARU_resetable() || tampon->get_enARU_nonResetable());
    // Every register of side 0 starts at zero on both tables: 64 on B and 24 on C.
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(ecran->B().lire(0, r), 0) << "B" << r;
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(ecran->C().lire(0, r), 0) << "C" << r;
}

TEST_F(Tampon, SelectedTimesAreStoredAsMinutes)
{
    // Each known text is stored in C register 20 as its minutes, for example "2 h" as 120; "40
    // min" is not a known choice and, like the empty text, stores 0, which reads back as "".
    const std::pair<const char*, int> cas[] = {
        {"5 min", 5},   {"10 min", 10}, {"15 min", 15}, {"20 min", 20}, {"30 min", 30},
        {"45 min", 45}, {"1 h", 60},    {"2 h", 120},   {"40 min", 0},  {"", 0}};
    for (const auto& [texte, code] : cas) {
        tampon->set_session_TempsSelectionne(texte);
        EXPECT_EQ(ecran->C().lire(0, 20), code) << texte;
        EXPECT_EQ(tampon->get_session_TempsSelectionne(), code == 0 ? "" : texte) << texte;
    }
    // A code the screen side writes that matches no choice, such as 90, also reads back as "".
    ecran->C().ecrire(0, 20, 90);
    EXPECT_EQ(tampon->get_session_TempsSelectionne(), "");
}

struct CasTemps {
    const char* texte;
    int h, m, s;
    const char* relu;
};

// Each parameter runs on a fresh buffer from the Tampon fixture.
class TempsEstimes : public Tampon, public testing::WithParamInterface<CasTemps> {};

TEST_P(TempsEstimes, AreReadBetweenTheColons)
{
    const CasTemps& c = GetParam();
    tampon->set_chargeDifferee_estimationTemps(c.texte);
    tampon->set_chargeDifferee_prochaine_estimationTemps(c.texte);
    // Both estimates are spread over three consecutive B registers (hours, minutes, seconds), the
    // first at 50 and the second at 54.
    for (int premier : {50, 54}) {
        EXPECT_EQ(ecran->B().lire(0, premier), c.h);
        EXPECT_EQ(ecran->B().lire(0, premier + 1), c.m);
        EXPECT_EQ(ecran->B().lire(0, premier + 2), c.s);
    }
    EXPECT_EQ(tampon->get_chargeDifferee_estimationTemps(), c.relu);
    EXPECT_EQ(tampon->get_chargeDifferee_prochaine_estimationTemps(), c.relu);
}

// Two fields are read as minutes and seconds ("30:05" gives 0, 30, 5), a non-numeric field counts
// as 0 ("ab:12:cd" gives 0, 12, 0), and the read-back pads each field to two digits but lets the
// hours run to three ("100:00:05").
INSTANTIATE_TEST_SUITE_P(Tampon, TempsEstimes,
                         testing::Values(CasTemps{"01:30:00", 1, 30, 0, "01:30:00"},
                                         CasTemps{"30:05", 0, 30, 5, "00:30:05"},
                                         CasTemps{"1:2:3", 1, 2, 3, "01:02:03"},
                                         CasTemps{"100:00:5", 100, 0, 5, "100:00:05"},
                                         CasTemps{"ab:12:cd", 0, 12, 0, "00:12:00"}));

TEST_F(Tampon, AnEstimatedTimeOfAnotherFormIsLoggedAndChangesNothing)
{
    tampon->set_chargeDifferee_estimationTemps("02:03:04");
    tampon->set_chargeDifferee_prochaine_estimationTemps("05:06:07");
    // Each of these texts has neither two nor three colon-separated fields: one field, four
    // fields, or none.
    for (const char* texte : {"0130", "1:2:3:4", ""}) {
        CaptureStdout();
        tampon->set_chargeDifferee_estimationTemps(texte);
        tampon->set_chargeDifferee_prochaine_estimationTemps(texte);
        const std::string sortie = GetCapturedStdout();
        EXPECT_NE(sortie.find("[ SCRBUF] [set_chargeDifferee_estimationTemps] format de temps "
                              "erroné \n"),
                  std::string::npos)
            << sortie;
        EXPECT_NE(sortie.find("[ SCRBUF] [set_chargeDifferee_prochaine_estimationTemps] format "
                              "de temps erroné \n"),
                  std::string::npos)
            << sortie;
    }
    EXPECT_EQ(tampon->get_chargeDifferee_estimationTemps(), "02:03:04");
    EXPECT_EQ(tampon->get_chargeDifferee_prochaine_estimationTemps(), "05:06:07");
}

TEST_F(Tampon, StartAndStopShareOneRegister)
{
    // C register 21 holds both commands: clearing stop writes 0 there, which clears start too, and
    // setting stop writes 2, which leaves start false.
    tampon->set_commandeCharge_start(true);
    EXPECT_TRUE(tampon->get_commandeCharge_start());
    tampon->set_commandeCharge_stop(false);
    EXPECT_EQ(ecran->C().lire(0, 21), 0);
    EXPECT_FALSE(tampon->get_commandeCharge_start());
    tampon->set_commandeCharge_stop(true);
    EXPECT_TRUE(tampon->get_commandeCharge_stop());
    EXPECT_FALSE(tampon->get_commandeCharge_start());
    EXPECT_EQ(ecran->C().lire(0, 21), 2);
}

TEST_F(Tampon, RegistersAndOfferedIdentifier)
{
    // Each setter writes its own B register: the emergency-stop state in 0, boot done in 2,
    // interrupted charge in 38, the lane number in 41 and the copyable flag in 11.
    tampon->set_etatARU(2);
    tampon->set_boot_termine(true);
    tampon->set_charge_interrompue(true);
    tampon->set_chargeIndep_voie(41);
    tampon->set_session_ID_recopiable(true);
    tampon->set_session_ID_aRecopier("0412AB");
    // The screen side's answer in C register 17 is what get_session_ID_recopie reads back.
    ecran->C().ecrire(0, 17, 1);
    EXPECT_EQ(ecran->B().lire(0, 0), 2);
    EXPECT_EQ(ecran->B().lire(0, 2), 1);
    EXPECT_EQ(ecran->B().lire(0, 38), 1);
    EXPECT_EQ(ecran->B().lire(0, 41), 41);
    EXPECT_EQ(ecran->B().lire(0, 11), 1);
    // The six-character identifier leaves 6 in B register 28.
    EXPECT_EQ(ecran->B().lire(0, 28), 6);
    EXPECT_EQ(tampon->get_session_ID_aRecopier(), "0412AB");
    EXPECT_EQ(tampon->get_session_ID_recopie(), 1);
    EXPECT_TRUE(tampon->get_charge_interrompue());
}

TEST_F(Tampon, LanesAreAddedAndKnownByTheirId)
{
    assurerAppliQt();  // the model's charge points arm timers
    RacineStation racine;
    installerSetupEssai(racine);
    ModeleEssai modele;
    CaptureStdout();
    modele.construireModele();
    // The buffer knows this lane by its second constructor argument, 12, not by the first.
    VoieDeCharge voie(1, 12, false, nullptr, nullptr, &modele);
    GetCapturedStdout();
    CaptureStdout();
    tampon->ajouterVoie(&voie);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ SCRBUF] Voie 12 added\n"), std::string::npos) << sortie;
    EXPECT_TRUE(tampon->voieEstGeree(12));
    EXPECT_FALSE(tampon->voieEstGeree(11));
}

// Each request: the screen side while the state machine holds it, the context side acting once;
// two passes to the answer, one more to clear it.
struct CasEchange {
    const char* nom;
    // Carries the request register and value on C and the answer register on B.
    EchangeEcran echange;
    int reponse;
};

class Poignee : public Tampon, public testing::WithParamInterface<CasEchange> {};

TEST_P(Poignee, RequestIsAnsweredWithinTwoPasses)
{
    const CasEchange& c = GetParam();
    int actions = 0;
    // Given to passerDemande on each pass and dropped as soon as a nonzero result comes back, as
    // the state machine does once it has its answer.
    bool tenue = true;  // the state machine's request
    int resultat = 0;   // what the state machine was given
    // The context side runs before the screen side in every pass. On the first pass it finds no
    // request, and passerDemande writes it. On the second pass it acts once, clears the request
    // and posts the answer, which passerDemande returns. On the third pass nothing is held, so the
    // result is 0 and the answer register is back at 0. The fourth pass shows the action never
    // runs again.
    auto passe = [&] {
        tampon->traiterDemande(c.echange, [&] {
            ++actions;
            return c.reponse;
        });
        resultat = tampon->passerDemande(c.echange, tenue);
        if (resultat != 0)
            tenue = false;
    };
    passe();
    EXPECT_EQ(resultat, 0);
    EXPECT_EQ(ecran->C().lire(0, c.echange.registreDemande), c.echange.valeurDemande);
    EXPECT_EQ(actions, 0);
    passe();
    EXPECT_EQ(resultat, c.reponse);
    EXPECT_FALSE(tenue);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(ecran->C().lire(0, c.echange.registreDemande), 0);
    EXPECT_EQ(ecran->B().lire(0, c.echange.registreReponse), c.reponse);
    passe();
    EXPECT_EQ(resultat, 0);
    EXPECT_EQ(ecran->B().lire(0, c.echange.registreReponse), 0);
    passe();
    EXPECT_EQ(actions, 1);
}

// A refused validation answers 2, which is nonzero and so ends the handshake just as 1 does; the
// name function turns each case into a readable test name.
INSTANTIATE_TEST_SUITE_P(
    Tampon, Poignee,
    testing::Values(CasEchange{"Start", ScreenBuffer::DEMANDE_START, 1},
                    CasEchange{"Stop", ScreenBuffer::DEMANDE_STOP, 1},
                    CasEchange{"Cancel", ScreenBuffer::DEMANDE_ANNULATION, 1},
                    CasEchange{"Save", ScreenBuffer::DEMANDE_SAUVEGARDE, 1},
                    CasEchange{"ValidationRefused", ScreenBuffer::DEMANDE_VALIDATION, 2}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Tampon, APendingAnswerKeepsTheRequestWaiting)
{
    int actions = 0;
    int reponse = 0;
    // While the action returns 0 the request stays posted: the first pass only posts it and each
    // later pass asks again, so three passes give two actions.
    for (int i = 0; i < 3; ++i) {
        tampon->traiterDemande(ScreenBuffer::DEMANDE_VALIDATION, [&] {
            ++actions;
            return reponse;
        });
        EXPECT_EQ(tampon->passerDemande(ScreenBuffer::DEMANDE_VALIDATION, true), 0);
    }
    EXPECT_EQ(actions, 2);  // asked again while no answer came
    reponse = 1;
    // Once the action returns nonzero, the same pass gets the answer.
    tampon->traiterDemande(ScreenBuffer::DEMANDE_VALIDATION, [&] { return reponse; });
    EXPECT_EQ(tampon->passerDemande(ScreenBuffer::DEMANDE_VALIDATION, true), 1);
    // Without a request held, the state machine is given no answer and the register stays.
    EXPECT_EQ(tampon->passerDemande(ScreenBuffer::DEMANDE_START, false), 0);
    EXPECT_EQ(ecran->C().lire(0, 21), 0);
}

}  // namespace
