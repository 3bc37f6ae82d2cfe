// XML parser base: load, save and the field readers.

#include "Configuration/parseurxml.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// A derived parser whose reader answers a chosen result and whose writer adds a chosen root.
class ParseurEssai : public ParseurXML {
public:
    using ParseurXML::ParseurXML;
    int lireDocument(XMLDocument& document) override
    {
        // An empty name is stored when the document has no root element.
        racineLue = document.RootElement() ? document.RootElement()->Name() : "";
        // Returning the chosen result lets the tests see what parser() makes of the reader's
        // answer.
        return resultat;
    }
    int ecrireDocument(XMLDocument& document) override
    {
        // With no root name set, the document stays empty, so the saved file is empty.
        if (!racineEcrite.empty())
            document.InsertEndChild(document.NewElement(racineEcrite.c_str()));
        return 0;
    }
    int resultat = 0;
    std::string racineLue;
    std::string racineEcrite;
};

TEST(ParseurXML, WithoutPathNothingLoadsAndSavingDoesNothing)
{
    CaptureStdout();
    // With an empty path, parser() fails with -1 and sauvegarder() returns 0. Both log their
    // error, which is checked below.
    ParseurXML parseur("");
    EXPECT_EQ(parseur.parser(), -1);
    EXPECT_EQ(parseur.sauvegarder(), 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[    XML] Parseur: Erreur -> fichier manquant ()"), std::string::npos);
    EXPECT_NE(sortie.find("[ X ][    XML] [Parse] Erreur -> fichier non affecté"), std::string::npos);
}

TEST(ParseurXML, MissingFileGivesTheLibraryErrorCode)
{
    RacineStation racine;
    const std::string chemin = racine.chemin("/home/root/absent.xml");
    CaptureStdout();
    ParseurEssai parseur(chemin);
    const int resultat = parseur.parser();
    const std::string sortie = GetCapturedStdout();
    // tinyxml2's own error code is returned unchanged, and its name appears in the log.
    EXPECT_EQ(resultat, tinyxml2::XML_ERROR_FILE_NOT_FOUND);
    EXPECT_NE(sortie.find("Parseur créé -> fichier " + chemin), std::string::npos);
    EXPECT_NE(sortie.find("[Parse] Erreur chargement document " + chemin +
                          ": XML_ERROR_FILE_NOT_FOUND"),
              std::string::npos);
}

TEST(ParseurXML, MalformedFileIsMovedAsideNotOverwritten)
{
    RacineStation racine;
    // The mismatched closing tag makes tinyxml2 fail, and parser() returns that positive error
    // code.
    racine.ecrire("/home/root/casse.xml", "<borne><ihm></borne>");
    CaptureStdout();
    ParseurEssai parseur(racine.chemin("/home/root/casse.xml"));
    const int resultat = parseur.parser();
    const std::string sortie = GetCapturedStdout();
    EXPECT_GT(resultat, 0);
    // The broken file is renamed rather than rewritten: the original name is gone and exactly one
    // name starting with "casse.xml.corrupt-" is left.
    EXPECT_FALSE(racine.existe("/home/root/casse.xml"));
    int ecartes = 0;
    for (const auto& entree : std::filesystem::directory_iterator(racine.chemin("/home/root")))
        ecartes += entree.path().filename().string().rfind("casse.xml.corrupt-", 0) == 0;
    EXPECT_EQ(ecartes, 1);
    EXPECT_NE(sortie.find("mis à l'écart"), std::string::npos);
}

TEST(ParseurXML, ReaderResultIsPassedThrough)
{
    RacineStation racine;
    racine.ecrire("/home/root/doc.xml", "<borne/>");
    CaptureStdout();
    ParseurEssai parseur(racine.chemin("/home/root/doc.xml"));
    EXPECT_EQ(parseur.parser(), 0);
    EXPECT_EQ(parseur.racineLue, "borne");
    parseur.resultat = 1;
    // When the reader returns 1, parser() also returns 1, so the reader's result is passed through
    // as is.
    EXPECT_EQ(parseur.parser(), 1);
    GetCapturedStdout();
}

TEST(ParseurXML, SaveWritesWhatTheWriterBuilt)
{
    RacineStation racine;
    CaptureStdout();
    ParseurEssai vide(racine.chemin("/home/root/vide.xml"));
    // A writer that adds nothing still creates the file, with empty content.
    EXPECT_EQ(vide.sauvegarder(), 0);
    ParseurEssai plein(racine.chemin("/home/root/plein.xml"));
    plein.racineEcrite = "borne";
    EXPECT_EQ(plein.sauvegarder(), 0);
    GetCapturedStdout();
    EXPECT_TRUE(racine.existe("/home/root/vide.xml"));
    EXPECT_EQ(racine.lire("/home/root/vide.xml"), "");
    // tinyxml2 prints an empty element as "<borne/>" followed by a newline.
    EXPECT_EQ(racine.lire("/home/root/plein.xml"), "<borne/>\n");
}

TEST(ParseurXML, SaveIntoAMissingFolderFails)
{
    RacineStation racine;
    CaptureStdout();
    ParseurEssai parseur(racine.chemin("/home/root/absent/doc.xml"));
    const int resultat = parseur.sauvegarder();
    const std::string sortie = GetCapturedStdout();
    // The parent folder does not exist, so the save fails with a non-zero code and logs the path.
    EXPECT_NE(resultat, 0);
    EXPECT_NE(sortie.find("Erreur document " + racine.chemin("/home/root/absent/doc.xml")),
              std::string::npos);
}

// Field readers, one table: element text, reader, expected result, expected value, message.
struct CasChamp {
    // Case name, used as the test name and when printing the parameter.
    const char* nom;
    const char* xml;
    // Calls one field reader on the root and turns its value into text, so every case is compared
    // as a string.
    std::function<int(const XMLElement*, std::string&)> lire;
    int resultat;
    const char* valeur;
    const char* message;
};

// Without this, gtest would print the parameter as raw bytes; here it prints the case name.
void PrintTo(const CasChamp& cas, std::ostream* os)
{
    *os << cas.nom;
}

class ChampsXML : public testing::TestWithParam<CasChamp> {};

TEST_P(ChampsXML, ReadTheFirstChildOrLeaveTheDestination)
{
    XMLDocument document;
    ASSERT_EQ(document.Parse(GetParam().xml), tinyxml2::XML_SUCCESS);
    // The destination starts as "inchangé", so a reader that fails without touching it leaves this
    // value.
    std::string valeur = "inchangé";
    CaptureStdout();
    const int resultat = GetParam().lire(document.RootElement(), valeur);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(resultat, GetParam().resultat);
    EXPECT_EQ(valeur, GetParam().valeur);
    // The whole captured output is compared, so an empty expected message means the reader printed
    // nothing.
    EXPECT_EQ(sortie, GetParam().message);
}

int lireUInt(const XMLElement* n, std::string& v)
{
    unsigned u = 0;
    const int r = ParseurXML::lireChampUInt("champ", n, u);
    // The text is written only on success; on failure the destination keeps "inchangé".
    if (r == 0)
        v = std::to_string(u);
    return r;
}

int lireInt(const XMLElement* n, std::string& v)
{
    int i = 0;
    const int r = ParseurXML::lireChampInt("champ", n, i);
    if (r == 0)
        v = std::to_string(i);
    return r;
}

int lireBool(const XMLElement* n, std::string& v)
{
    bool b = false;
    const int r = ParseurXML::lireChampBool("champ", n, b);
    if (r == 0)
        v = b ? "true" : "false";
    return r;
}

int lireTexte(const XMLElement* n, std::string& v)
{
    return ParseurXML::lireChampTexte("champ", n, v);
}

int lireDefaut(const XMLElement* n, std::string& v)
{
    // The default 7 is used when the field is missing or does not convert, and the result is
    // always 0.
    v = std::to_string(ParseurXML::lireChampUIntDefaut("champ", n, 7));
    return 0;
}

// Exact texts printed on a missing field and on a failed conversion, including the trailing space
// and newline.
const char* const manquant = "champs manquant: champ - arret \n";
const char* const conversion = "  champ (aucun) -> erreur de conversion\n";

// UIntEmptyElement is a conversion error, while TextEmptyElement reads "" with success. In
// TextFirstOfTwo the first "champ" child wins. "2147483648" is one past the int range.
const CasChamp casChamps[] = {
    {"UIntRead", "<r><champ>42</champ></r>", lireUInt, 0, "42", ""},
    {"UIntMissing", "<r/>", lireUInt, -1, "inchangé", manquant},
    {"UIntNotANumber", "<r><champ>abc</champ></r>", lireUInt, -1, "inchangé", conversion},
    {"UIntNegative", "<r><champ>-22000</champ></r>", lireUInt, -1, "inchangé", conversion},
    {"UIntTrailingText", "<r><champ>11abc</champ></r>", lireUInt, -1, "inchangé", conversion},
    {"UIntExponent", "<r><champ>1e3</champ></r>", lireUInt, -1, "inchangé", conversion},
    {"UIntEmptyElement", "<r><champ/></r>", lireUInt, -1, "inchangé", conversion},
    {"IntNegative", "<r><champ>-5</champ></r>", lireInt, 0, "-5", ""},
    {"IntNotANumber", "<r><champ>x</champ></r>", lireInt, -1, "inchangé", conversion},
    {"IntTrailingText", "<r><champ>-5x</champ></r>", lireInt, -1, "inchangé", conversion},
    {"IntPastItsRange", "<r><champ>2147483648</champ></r>", lireInt, -1, "inchangé", conversion},
    {"BoolRead", "<r><champ>true</champ></r>", lireBool, 0, "true", ""},
    {"BoolNotABoolean", "<r><champ>peut-être</champ></r>", lireBool, -1, "inchangé", conversion},
    {"TextFirstOfTwo", "<r><champ>a</champ><champ>b</champ></r>", lireTexte, 0, "a", ""},
    {"TextEmptyElement", "<r><champ/></r>", lireTexte, 0, "", ""},
    {"TextMissing", "<r/>", lireTexte, -1, "inchangé", manquant},
    {"DefaultRead", "<r><champ>5</champ></r>", lireDefaut, 0, "5", ""},
    {"DefaultMissing", "<r/>", lireDefaut, 0, "7", "  champ (aucun) -> valeur par défaut (7) \n"},
    {"DefaultNotANumber", "<r><champ>abc</champ></r>", lireDefaut, 0, "7",
     "  champ (aucun) -> erreur de conversion -> valeur par défaut (7) \n"},
    {"DefaultNegative", "<r><champ>-22000</champ></r>", lireDefaut, 0, "7",
     "  champ (aucun) -> erreur de conversion -> valeur par défaut (7) \n"},
};

INSTANTIATE_TEST_SUITE_P(Cas, ChampsXML, testing::ValuesIn(casChamps),
                         [](const testing::TestParamInfo<CasChamp>& info) {
                             // Uses the case name, so each instance is reported as
                             // Cas/ChampsXML.ReadTheFirstChildOrLeaveTheDestination/<name>.
                             return std::string(info.param.nom);
                         });

// The one reader of every number of the XML files: the text, then what an unsigned and a
// signed 32-bit destination (both starting at 7) get.
TEST(ParseurXML, NumbersAreWholeDecimalNumbersWithinTheirRange)
{
    using N = ParseurXML::Nombre;
    // One text, with the expected result and value for the unsigned reading and for the signed
    // reading.
    struct Cas {
        const char* texte;
        N nonSigne;
        unsigned valeurNonSigne;
        N signe;
        int valeurSigne;
    };
    // Surrounding whitespace is allowed (" 42\n"). A sign '+', hex, an exponent, a decimal point
    // and an inner space are refused. "-0" is refused as unsigned but read as 0 when signed. Each
    // type's own limits are read, and one past them is refused. nullptr gives absent rather than
    // invalide.
    const Cas cas[] = {
        {"22000", N::lu, 22000u, N::lu, 22000},
        {" 42\n", N::lu, 42u, N::lu, 42},
        {"0", N::lu, 0u, N::lu, 0},
        {"-22000", N::invalide, 7u, N::lu, -22000},
        {"-0", N::invalide, 7u, N::lu, 0},
        {"11abc", N::invalide, 7u, N::invalide, 7},
        {"1e3", N::invalide, 7u, N::invalide, 7},
        {"0x10", N::invalide, 7u, N::invalide, 7},
        {"1.5", N::invalide, 7u, N::invalide, 7},
        {"+5", N::invalide, 7u, N::invalide, 7},
        {"1 2", N::invalide, 7u, N::invalide, 7},
        {"", N::invalide, 7u, N::invalide, 7},
        {"  ", N::invalide, 7u, N::invalide, 7},
        {"-", N::invalide, 7u, N::invalide, 7},
        {"4294967295", N::lu, 4294967295u, N::invalide, 7},
        {"4294967296", N::invalide, 7u, N::invalide, 7},
        {"2147483647", N::lu, 2147483647u, N::lu, 2147483647},
        {"-2147483648", N::invalide, 7u, N::lu, INT32_MIN},
        {"-2147483649", N::invalide, 7u, N::invalide, 7},
        {"99999999999999999999", N::invalide, 7u, N::invalide, 7},
        {nullptr, N::absent, 7u, N::absent, 7},
    };
    for (const Cas& c : cas) {
        // The trace shows which text failed, with "(absent)" for nullptr.
        SCOPED_TRACE(c.texte ? c.texte : "(absent)");
        // Both destinations start at 7, so a refused text must leave 7 behind.
        unsigned nonSigne = 7;
        int signe = 7;
        EXPECT_EQ(ParseurXML::lireEntier(c.texte, nonSigne), c.nonSigne);
        EXPECT_EQ(nonSigne, c.valeurNonSigne);
        EXPECT_EQ(ParseurXML::lireEntier(c.texte, signe), c.signe);
        EXPECT_EQ(signe, c.valeurSigne);
    }
    // A narrower range than the type's.
    int intervalle = 7;
    // Bounds 0 and 3600 are inclusive: -1 and 3601 are refused and leave 7, while 3600 is read.
    EXPECT_EQ(ParseurXML::lireEntier("-1", intervalle, 0, 3600), ParseurXML::Nombre::invalide);
    EXPECT_EQ(ParseurXML::lireEntier("3601", intervalle, 0, 3600), ParseurXML::Nombre::invalide);
    EXPECT_EQ(ParseurXML::lireEntier("3600", intervalle, 0, 3600), ParseurXML::Nombre::lu);
    EXPECT_EQ(intervalle, 3600);
}

}  // namespace
