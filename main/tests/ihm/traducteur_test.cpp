// Languages of the screens and the switch of the application's translation.

#include "ihm/traducteur.h"
#include "langues_essai.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class Traduction : public testing::Test {
protected:
    void SetUp() override { applicationEssai(); }

    // Fills the translator as the configuration reader does: valid languages in order.
    void remplir(std::initializer_list<const char*> codes)
    {
        int place = 0;
        for (const char* code : codes) {
            auto langue = std::make_unique<Langue>(code);
            if (langue->est_valide())
                traducteur.set_langue(place++, std::move(langue));
        }
        traducteur.set_nombre_langues(place);
        traducteur.set_traduction_activee(true);
    }

    RacineStation racine;
    Traducteur traducteur{4};
};

TEST_F(Traduction, NothingBeforeTheConfigurationIsRead)
{
    EXPECT_EQ(traducteur.nombre_langues(), 0);
    EXPECT_FALSE(traducteur.traduction_activee());
    EXPECT_EQ(traducteur.get_nombre_max_langues(), 4);
    EXPECT_FALSE(traducteur.set_langue_selection(1));
}

TEST_F(Traduction, LanguageFilesAndValidity)
{
    installerLangue(racine, "fr_FR");
    const Langue francais("fr_FR");
    EXPECT_EQ(francais.get_drapeau(), "/home/root/langues/flag/fr_FR.png");
    EXPECT_EQ(francais.get_fichier_traduction(), "/home/root/langues/translate_fr_FR.qm");
    EXPECT_TRUE(francais.est_valide());

    racine.ecrire("/home/root/langues/translate_xx_QQ.qm", "");
    racine.ecrire("/home/root/langues/flag/xx_QQ.png", "");
    for (const char* code : {"de_DE", "xx_QQ", "../../../etc/passwd", "fr_FR/../fr_FR", ""})
        EXPECT_FALSE(Langue(code).est_valide()) << code;
}

TEST_F(Traduction, InvalidLanguagesTakeNoPlace)
{
    installerLangue(racine, "fr_FR");
    installerLangue(racine, "en_GB");
    remplir({"de_DE", "fr_FR", "xx_QQ", "en_GB"});
    EXPECT_EQ(traducteur.nombre_langues(), 2);
    EXPECT_EQ(traducteur.langue_incone(1), racine.chemin() + "/home/root/langues/flag/fr_FR.png");
    EXPECT_EQ(traducteur.langue_incone(2), racine.chemin() + "/home/root/langues/flag/en_GB.png");
    EXPECT_EQ(traducteur.langue_incone(3), "");
    EXPECT_EQ(traducteur.langue_incone(0), "");
    EXPECT_EQ(traducteur.langue_incone(5), "");
    EXPECT_FALSE(traducteur.set_langue_selection(3));
    EXPECT_FALSE(traducteur.set_langue_selection(0));
    EXPECT_FALSE(traducteur.set_langue_selection(5));
}

TEST_F(Traduction, SelectionInstallsOneTranslatorAndSwitchesTheLocale)
{
    installerLangue(racine, "fr_FR");
    installerLangue(racine, "en_GB");
    remplir({"fr_FR", "en_GB"});
    traducteur.selectionner_langue_defaut();
    EXPECT_EQ(QCoreApplication::translate("Essai", "Bonjour"), "Bonjour-fr");
    EXPECT_EQ(QLocale().name(), "fr_FR");
    EXPECT_TRUE(traducteur.set_langue_selection(2));
    EXPECT_EQ(QCoreApplication::translate("Essai", "Bonjour"), "Hello");
    EXPECT_EQ(QLocale().name(), "en_GB");
}

TEST_F(Traduction, TranslationThatDoesNotLoadKeepsTheLocale)
{
    installerLangue(racine, "fr_FR");
    installerLangue(racine, "en_GB");
    remplir({"fr_FR", "en_GB"});
    ASSERT_TRUE(traducteur.set_langue_selection(1));
    racine.ecrire("/home/root/langues/translate_en_GB.qm", "pas un fichier de traduction");
    CaptureStdout();
    EXPECT_FALSE(traducteur.set_langue_selection(2));
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[X] [Traducteur] Erreur de chargement du fichier " +
                          racine.chemin("/home/root/langues/translate_en_GB.qm")),
              std::string::npos);
    EXPECT_EQ(QLocale().name(), "fr_FR");
    EXPECT_EQ(QCoreApplication::translate("Essai", "Bonjour"), "Bonjour");
}

}  // namespace
