// The XML reader base, through a small concrete file.

#include "lecteur_xml.h"
#include "outils_test.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Minimal concrete reader tagged "CFG". remplir builds the document that creer() writes:
// config/periode = 100. analyser reads periode back and maps any failed read to 2.
class FichierTest : public LecteurXML {
public:
    FichierTest() : LecteurXML("CFG") {}
    uint32_t periode = 0;

protected:
    int remplir(XMLDocument& document) override
    {
        XMLElement* racine = document.NewElement("config");
        document.InsertEndChild(racine);
        racine->InsertNewChildElement("periode")->SetText(100);
        return 0;
    }
    int analyser(XMLDocument& document) override
    {
        return lire_uint("periode", document.FirstChildElement("config"), periode) == 0 ? 0 : 2;
    }
};

class LecteurXMLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // config.xml is only named here; it does not exist until creer() runs, which is why the
        // first verifier() fails.
        dossier_ = dossierTemporaire();
        chemin_ = dossier_ + "/config.xml";
        // In-memory document giving each typed reader a valid value, a bad one ("mot" as a
        // number), an empty element, and an element whose attributes differ in case or are empty.
        document_.Parse("<config><n>12</n><mot>abc</mot><neg>-4</neg><vrai>true</vrai>"
                        "<vide/><e a=\"TRUE\" b=\"True\" c=\"\"/></config>");
        racine_ = document_.FirstChildElement("config");
        lecteur_.affecter_fichier(chemin_);
    }
    void TearDown() override { supprimerDossier(dossier_); }

    std::string dossier_, chemin_;
    XMLDocument document_;
    XMLElement* racine_ = nullptr;
    FichierTest lecteur_;
};

// A typed reader returns 0 and sets its output on success. On a conversion failure or a missing
// field it returns -1 and leaves the output untouched. The _defaut variants return the given
// default in both failure cases and log the replacement. Each line starts with the file path,
// immediately followed by the field name.
TEST_F(LecteurXMLTest, TypedFieldReaders)
{
    CaptureConsole console;
    uint32_t u = 7;
    EXPECT_EQ(lecteur_.lire_uint("n", racine_, u), 0);
    EXPECT_EQ(u, 12u);
    EXPECT_EQ(lecteur_.lire_uint("mot", racine_, u), -1);
    EXPECT_EQ(u, 12u);  // unchanged on failure
    EXPECT_EQ(lecteur_.lire_uint("absent", racine_, u), -1);
    int32_t i = 0;
    EXPECT_EQ(lecteur_.lire_int("neg", racine_, i), 0);
    EXPECT_EQ(i, -4);
    bool b = false;
    EXPECT_EQ(lecteur_.lire_bool("vrai", racine_, b), 0);
    EXPECT_TRUE(b);
    std::string t = "x";
    // An empty element reads as an empty string and counts as success.
    EXPECT_EQ(lecteur_.lire_texte("vide", racine_, t), 0);
    EXPECT_EQ(t, "");
    EXPECT_EQ(lecteur_.lire_uint_defaut("absent", racine_, 5), 5u);
    EXPECT_EQ(lecteur_.lire_uint_defaut("mot", racine_, 6), 6u);
    EXPECT_EQ(lecteur_.lire_uint_defaut("n", racine_, 6), 12u);

    const std::string& texte = console.texte();
    for (const std::string& ligne : {
             "[   ][    CFG] " + chemin_ + "n (12)\n",
             "( ! )[    CFG] " + chemin_ + "  mot -> erreur de conversion\n",
             "( ! )[    CFG] " + chemin_ + "champ manquant: absent - arret\n",
             "[   ][    CFG] " + chemin_ + "neg (-4)\n",
             "[   ][    CFG] " + chemin_ + "vrai (true)\n",
             "( ! )[    CFG] " + chemin_ + "champ manquant: absent - par défaut, remplacé par: 5\n",
             "( ! )[    CFG] " + chemin_ + "  mot -> erreur de conversion - par défaut, remplacé par: 6\n",
         })
        EXPECT_NE(texte.find(ligne), std::string::npos) << ligne;
}

TEST_F(LecteurXMLTest, ElementAndAttributeChecks)
{
    lecteur_.set_contexte("ctx");
    CaptureConsole console;
    std::vector<LecteurXML::ItemBalise> balises = {{racine_, "a", nullptr}, {racine_, "n", nullptr},
                                                   {racine_, "b", nullptr}};
    // Of three tags only <n> exists. The call returns 1 and lists both missing tags in a single
    // line.
    EXPECT_EQ(lecteur_.lire_balises(balises, "lib", "cfg", true), 1);
    EXPECT_NE(balises[1].trouvee, nullptr);

    std::vector<LecteurXML::ItemBooleen> booleens = {{racine_->FirstChildElement("e"), "a", "TRUE"},
                                                     {racine_->FirstChildElement("e"), "x", "false"},
                                                     {racine_->FirstChildElement("e"), "b", "True"}};
    // "True" on b is rejected as a boolean while "TRUE" on a is accepted. The missing x does not
    // make the check fail, as shown by the pass once b is removed.
    EXPECT_FALSE(lecteur_.verifier_booleens(booleens, "lib", true));
    booleens.pop_back();
    EXPECT_TRUE(lecteur_.verifier_booleens(booleens, "lib", true));

    XMLElement* e = racine_->FirstChildElement("e");
    std::vector<LecteurXML::ItemAttribut> attributs = {{e, "a", ""}, {e, "z", ""}, {e, "c", ""}};
    // Returns 1: a is read as "TRUE", z is reported missing and c is reported empty.
    EXPECT_EQ(lecteur_.lire_attributs(attributs, "lib", "", true), 1);
    EXPECT_EQ(attributs[0].valeur, "TRUE");
    // Searches the document when one is given, otherwise the element. A tag not found is logged
    // with its parent's name, and nullptr is returned.
    EXPECT_EQ(lecteur_.trouver_balise(&document_, nullptr, "config", true), racine_);
    EXPECT_EQ(lecteur_.trouver_balise(nullptr, racine_, "q", true), nullptr);

    const std::string& texte = console.texte();
    for (const char* ligne : {
             "( ! )[    CFG] ctx lib balise cfg manquante: <a> <b>\n",
             "( ! )[    CFG] ctx lib attribut non booléen: \"b\"(<e>)\n",
             "( ! )[    CFG] ctx lib attribut manquant: \"z\"(<e>)\n",
             "( ! )[    CFG] ctx lib attribut vide: \"c\"(<e>)\n",
             "( ! )[    CFG] ctx balise <q> non trouvée dans <config>\n",
         })
        EXPECT_NE(texte.find(ligne), std::string::npos) << ligne;
}

// Without a file, verifier() is false and parser() returns 1. creer() writes remplir's document,
// after which both succeed and periode becomes 100. Truncated XML makes both fail again. A reader
// with no file assigned fails all three calls, and its tag column is blank.
TEST_F(LecteurXMLTest, CreateVerifyAndParseTheFile)
{
    CaptureConsole console;
    EXPECT_FALSE(lecteur_.verifier());
    EXPECT_EQ(lecteur_.parser(), 1);
    EXPECT_EQ(lecteur_.creer(), 0);
    EXPECT_TRUE(lecteur_.verifier());
    EXPECT_EQ(lecteur_.parser(), 0);
    EXPECT_EQ(lecteur_.periode, 100u);

    // Overwrites the file with unclosed elements, so loading fails.
    std::ofstream(chemin_) << "<config><periode>";
    EXPECT_FALSE(lecteur_.verifier());
    EXPECT_EQ(lecteur_.parser(), 1);

    FichierTest sansFichier;
    EXPECT_FALSE(sansFichier.verifier());
    EXPECT_EQ(sansFichier.parser(), 1);
    EXPECT_EQ(sansFichier.creer(), 1);

    const std::string& texte = console.texte();
    // The open and load lines are matched without their ends, because an error text follows them.
    for (const std::string& ligne : {
             "[   ][    CFG] " + chemin_ + ": création du document\n",
             "[ X ][    CFG] " + chemin_ + ": ouverture du document impossible: ",
             "[ X ][    CFG] " + chemin_ + ": parsage: erreur sur chargement du document, ",
             std::string("[ X ][       ] fichier non affecté\n"),
             std::string("[ X ][       ] parsage: fichier non affecté\n"),
             std::string("[   ][       ] création du document: fichier non affecté\n"),
         })
        EXPECT_NE(texte.find(ligne), std::string::npos) << ligne;
}

}  // namespace
