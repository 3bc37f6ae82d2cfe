// Interface configuration: the element "ihm" of setup.xml, its auto-correction and its writer.

#include "Configuration/etat_global.h"
#include "ihm/config_ihm.h"
#include "ihm/methode_autorisation.h"
#include "ihm/traducteur.h"
#include "langues_essai.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <tinyxml2.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Path inside the test station's root; `racine.chemin` turns it into the real file that each
// configuration reads and writes.
const std::string fichierSetup = "/home/root/setup.xml";

// The document without its layout: the writer indents what it saves.
std::string normaliser(const std::string& xml)
{
    // Parse, then reprint in compact mode, so two documents that differ only in indentation and
    // line breaks give the same text.
    tinyxml2::XMLDocument document;
    document.Parse(xml.c_str());
    tinyxml2::XMLPrinter impression(nullptr, true);
    document.Print(&impression);
    return impression.CStr();
}

// A set-up document; each part can be replaced to build a case.
struct Document {
    std::string badge = "<enable>true</enable>";
    std::string validation = "<serveur>false</serveur><locale>true</locale><tout>false</tout>";
    // Empty by default; whatever is put here lands inside `identification`, after `badge`.
    std::string identificationPlus;
    std::string traduction = "<enable>true</enable><veille>false</veille>";
    // `securite` is true here, yet the complete-document test expects it false.
    std::string ocpp = "<portEcoute>8080</portEcoute><urlServeur>http://cs</urlServeur>"
                       "<version>1.6</version><protocole>SOAP</protocole>"
                       "<compression>true</compression><securite>true</securite>";
    // Appended inside `ihm`, after `connectivite`.
    std::string ihmPlus;

    std::string texte() const
    {
        // The `PDC` element before `ihm` is what makes the reader report a new tag, as the
        // complete-document test checks.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<borne>\n"
               "    <PDC numero=\"1\"><nom>Pdc 1</nom></PDC>\n"
               "    <ihm>\n"
               "        <identification><badge>" + badge + "<validation>" + validation +
               "</validation></badge>" + identificationPlus + "</identification>\n"
               "        <traduction>" + traduction + "</traduction>\n"
               "        <connectivite><OCPP>" + ocpp + "</OCPP></connectivite>\n" + ihmPlus +
               "    </ihm>\n</borne>\n";
    }
};

class ConfigurationIHM : public testing::Test {
protected:
    void SetUp() override { applicationEssai(); }

    // Builds and verifies a configuration on the document; returns what it printed.
    std::string verifier(const Document& document)
    {
        racine.ecrire(fichierSetup, document.texte());
        // Capture starts before construction, so anything the constructor prints is in the
        // returned text too; each capture here is ended by `GetCapturedStdout` before the next
        // starts.
        CaptureStdout();
        config = std::make_unique<ConfigIHM>(racine.chemin(fichierSetup));
        // Set before `verifier`, which hands the translation section's languages to this
        // translator (see the languages test).
        config->set_traducteur(&traducteur);
        config->verifier();
        return GetCapturedStdout();
    }

    RacineStation racine;
    // Four language places: with five installed languages requested, the fifth is refused.
    Traducteur traducteur{4};
    std::unique_ptr<ConfigIHM> config;
};

TEST_F(ConfigurationIHM, CompleteDocumentIsApplied)
{
    Document d;
    d.identificationPlus = "<otp><enable>true</enable></otp><cbnfc><enable>true</enable>"
                           "<cost priceSchemeID=\"P1\" Tfree=\"5\" Tcontract=\"10\" "
                           "Ccontract=\"1.5\" Cminute=\"0.25\" Cmax=\"30\"/></cbnfc>";
    d.ihmPlus = "<infos_charge><enable>true</enable></infos_charge>";
    const std::string sortie = verifier(d);
    // Stops the test here so no getter is read from a configuration that failed.
    ASSERT_TRUE(config->get_valide()) << sortie;
    EXPECT_TRUE(config->get_badge());
    EXPECT_TRUE(config->get_validationLocale());
    EXPECT_FALSE(config->get_validationServeur());
    EXPECT_TRUE(config->get_otp());
    EXPECT_TRUE(config->get_cbnfc());
    EXPECT_EQ(config->get_priceSchemeID(), "P1");
    EXPECT_EQ(config->get_Tfree(), 5);
    EXPECT_EQ(config->get_Tcontract(), 10);
    EXPECT_DOUBLE_EQ(config->get_Ccontract(), 1.5);
    EXPECT_DOUBLE_EQ(config->get_Cminute(), 0.25);
    EXPECT_DOUBLE_EQ(config->get_Cmax(), 30.0);
    EXPECT_EQ(config->get_port_ecoute(), 8080u);
    EXPECT_TRUE(config->get_compression());
    EXPECT_TRUE(config->get_infos_charge());
    // TLS follows the central system's address, never the document.
    EXPECT_FALSE(config->get_securite());
    EXPECT_TRUE(traducteur.traduction_activee());
    EXPECT_NE(sortie.find("[    XML] [IHM] Nouvelle balise détectée: PDC"), std::string::npos);
    EXPECT_NE(sortie.find("Cost: Cminute -> 0.25"), std::string::npos);
}

// One case: `modifier` edits a default `Document`, `valide` is the expected validity, each entry
// of `lignes` must appear somewhere in the output, and `verifier`, when not null, checks values.
struct CasDocument {
    const char* nom;
    std::function<void(Document&)> modifier;
    bool valide;
    std::vector<std::string> lignes;
    std::function<void(const ConfigIHM&)> verifier;
};

// gtest prints a parameter with this in test names and failure messages, instead of dumping the
// bytes of a struct that holds `std::function`s.
void PrintTo(const CasDocument& cas, std::ostream* os)
{
    *os << cas.nom;
}

class DocumentsIHM : public ConfigurationIHM, public testing::WithParamInterface<CasDocument> {};

TEST_P(DocumentsIHM, ValidityMessagesAndValues)
{
    Document d;
    GetParam().modifier(d);
    // Kept before verification, to prove afterwards that reading left the file byte-for-byte as
    // written.
    const std::string avant = d.texte();
    const std::string sortie = verifier(d);
    EXPECT_EQ(config->get_valide(), GetParam().valide) << sortie;
    for (const std::string& ligne : GetParam().lignes)
        EXPECT_NE(sortie.find(ligne), std::string::npos) << ligne << "\n" << sortie;
    if (GetParam().verifier)
        GetParam().verifier(*config);
    // Reading at start-up never rewrites the file.
    EXPECT_EQ(racine.lire(fichierSetup), avant);
}

// Validation flags resolve to one method: both `serveur` and `locale` true give the server and
// clear local; none true also gives the server.
const CasDocument casDocuments[] = {
    {"TwoValidationFlagsGiveTheServer",
     [](Document& d) { d.validation = "<serveur>true</serveur><locale>true</locale><tout>false</tout>"; },
     true, {},
     [](const ConfigIHM& c) {
         EXPECT_TRUE(c.get_validationServeur());
         EXPECT_FALSE(c.get_validationLocale());
     }},
    {"NoValidationFlagGivesTheServer",
     [](Document& d) { d.validation = "<serveur>false</serveur><locale>false</locale><tout>false</tout>"; },
     true, {}, [](const ConfigIHM& c) { EXPECT_TRUE(c.get_validationServeur()); }},
    {"NoIdentificationMeans", [](Document& d) { d.badge = "<enable>false</enable>"; }, false,
     {"[ X ][ IHMCFG] aucune méthode d'authentification renseignée"}, nullptr},
    {"PaymentWithoutCost",
     [](Document& d) {
         // Badge off but payment on counts as a means of identification, so the document stays
         // valid even without its cost.
         d.badge = "<enable>false</enable>";
         d.identificationPlus = "<cbnfc><enable>true</enable></cbnfc>";
     },
     true, {"[ X ][    XML] [IHM] balise manquante: identification - cbnfc - cost"},
     [](const ConfigIHM& c) {
         // With no `cost` element each tariff value keeps its default: scheme "undefined", Tfree
         // 3, Cminute 0, Cmax 20.
         EXPECT_EQ(c.get_priceSchemeID(), "undefined");
         EXPECT_EQ(c.get_Tfree(), 3);
         EXPECT_DOUBLE_EQ(c.get_Cminute(), 0.0);
         EXPECT_DOUBLE_EQ(c.get_Cmax(), 20.0);
     }},
    {"EmptyCostAttributeKeepsItsDefault",
     [](Document& d) {
         d.identificationPlus = "<cbnfc><enable>true</enable><cost Cmax=\"\"/></cbnfc>";
     },
     true,
     {"[IHM] attribut manquant: identification - cbnfc - cost - Cmax",
      "[IHM] valeur par défaut: 20"},
     [](const ConfigIHM& c) { EXPECT_DOUBLE_EQ(c.get_Cmax(), 20.0); }},
    {"UnconvertibleTariffKeepsItsDefault",
     [](Document& d) {
         // The comma decimal "0,3" also leaves Cminute at 0.0, though no message for it is
         // required here.
         d.identificationPlus =
             "<cbnfc><enable>true</enable><cost Cmax=\"abc\" Tfree=\"x\" Cminute=\"0,3\"/></cbnfc>";
     },
     true,
     {"[ X ][    XML] [IHM] Cost: Cmax -> abc : erreur de conversion - valeur par défaut: 20",
      "Cost: Tfree -> x : erreur de conversion - valeur par défaut: 3"},
     [](const ConfigIHM& c) {
         EXPECT_DOUBLE_EQ(c.get_Cmax(), 20.0);
         EXPECT_EQ(c.get_Tfree(), 3);
         EXPECT_DOUBLE_EQ(c.get_Cminute(), 0.0);
     }},
    {"TariffDurationsAreWholeNumbersNotBelowZero",
     [](Document& d) {
         // Durations accept only whole numbers from zero: "5min" falls back to 3 and "-2" to 0.
         d.identificationPlus =
             "<cbnfc><enable>true</enable><cost Tfree=\"5min\" Tcontract=\"-2\"/></cbnfc>";
     },
     true,
     {"[ X ][    XML] [IHM] Cost: Tfree -> 5min : erreur de conversion - valeur par défaut: 3",
      "[ X ][    XML] [IHM] Cost: Tcontract -> -2 : erreur de conversion - valeur par défaut: 0"},
     [](const ConfigIHM& c) {
         EXPECT_EQ(c.get_Tfree(), 3);
         EXPECT_EQ(c.get_Tcontract(), 0);
     }},
    {"PaymentDisabledTariffNotRead",
     [](Document& d) {
         // With payment disabled the cost element is not read at all, so Cmax=99 leaves 20.
         d.identificationPlus = "<cbnfc><enable>false</enable><cost Cmax=\"99\"/></cbnfc>";
     },
     true, {}, [](const ConfigIHM& c) { EXPECT_DOUBLE_EQ(c.get_Cmax(), 20.0); }},
    {"OneTimeCodeWithoutEnable",
     [](Document& d) { d.identificationPlus = "<otp/>"; }, false,
     {"[IHM] balise manquante: identification - otp - enable", "[IHM] champs requis manquants"},
     nullptr},
    {"ListeningPortNotANumber",
     [](Document& d) { d.ocpp.replace(d.ocpp.find("8080"), 4, "abc"); }, true,
     {"  portEcoute (aucun) -> erreur de conversion"},
     [](const ConfigIHM& c) { EXPECT_EQ(c.get_port_ecoute(), 80u); }},
    {"NegativeListeningPort",
     [](Document& d) { d.ocpp.replace(d.ocpp.find("8080"), 4, "-8080"); }, true,
     {"  portEcoute (aucun) -> erreur de conversion"},
     [](const ConfigIHM& c) { EXPECT_EQ(c.get_port_ecoute(), 80u); }},
    {"MissingOcppSection", [](Document& d) { d.ocpp = "<x/>"; }, false,
     {"[IHM] balise manquante: OCPP - portEcoute", "[IHM] balise manquante: OCPP - securite"},
     nullptr},
    {"MissingTranslationFlags", [](Document& d) { d.traduction = ""; }, false,
     {"[IHM] balise manquante: traduction - enable", "[IHM] balise manquante: traduction - veille"},
     nullptr},
    {"MissingValidationElement",
     [](Document& d) { d.validation = "<serveur>true</serveur><tout>false</tout>"; }, false,
     {"[IHM] balise manquante: identification - badge - validation - locale"}, nullptr},
};

// The generator returns each case's name, so the names in the table must stay distinct and usable
// as test names.
INSTANTIATE_TEST_SUITE_P(Cas, DocumentsIHM, testing::ValuesIn(casDocuments),
                         [](const testing::TestParamInfo<CasDocument>& info) {
                             return std::string(info.param.nom);
                         });

TEST_F(ConfigurationIHM, DocumentWithoutIhmOrRootIsRefused)
{
    // Each configuration is verified before the file is rewritten for the next one, since both
    // read the same path.
    racine.ecrire(fichierSetup, "<borne><PDC/></borne>");
    CaptureStdout();
    ConfigIHM sansIhm(racine.chemin(fichierSetup));
    sansIhm.verifier();
    racine.ecrire(fichierSetup, "<autre/>");
    ConfigIHM sansRacine(racine.chemin(fichierSetup));
    sansRacine.verifier();
    const std::string sortie = GetCapturedStdout();
    EXPECT_FALSE(sansIhm.get_valide());
    EXPECT_FALSE(sansRacine.get_valide());
    EXPECT_NE(sortie.find("Balise de tete de document non trouvée: ihm"), std::string::npos);
    EXPECT_NE(sortie.find("Balise de tete de document non trouvée: borne"), std::string::npos);
}

TEST_F(ConfigurationIHM, LanguagesUpToTheTranslatorsPlaces)
{
    // Five installed languages, one more than the translator holds.
    for (const char* code : {"fr_FR", "en_GB", "de_DE", "es_ES", "it_IT"})
        installerLangue(racine, code);
    Document d;
    // Trace: fr_FR takes place 1; xx_QQ (not installed) and the empty tag take no place; en_GB 2,
    // de_DE 3, es_ES 4; it_IT finds the translator full and prints the only "max" message.
    d.traduction += "<langue>fr_FR</langue><langue>xx_QQ</langue><langue/><langue>en_GB</langue>"
                    "<langue>de_DE</langue><langue>es_ES</langue><langue>it_IT</langue>";
    const std::string sortie = verifier(d);
    ASSERT_TRUE(config->get_valide());
    EXPECT_EQ(traducteur.nombre_langues(), 4);
    EXPECT_EQ(traducteur.langue_incone(2), racine.chemin("/home/root/langues/flag/en_GB.png"));
    EXPECT_EQ(traducteur.langue_incone(4), racine.chemin("/home/root/langues/flag/es_ES.png"));
    EXPECT_EQ(compter(sortie, "[IHM] nouvelle balise langue: nombre max de langue atteint - ignorée"), 1);
}

TEST_F(ConfigurationIHM, WriterChangesOnlyTheValidationFlags)
{
    // The default document is written and verified first, so the writer starts from local
    // validation.
    verifier(Document());
    ASSERT_TRUE(config->get_valide());
    CaptureStdout();
    // Method 2 sets `tout`; the expected lines use the Unicode minus sign U+2212, not an ASCII
    // hyphen.
    EXPECT_EQ(config->set_methodeAuthentification(2, true), 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ IHMCFG] Authentication method: all \u2212> true"), std::string::npos);
    EXPECT_NE(sortie.find("[ IHMCFG] Authentication method: local \u2212> false"), std::string::npos);
    Document attendu;
    attendu.validation = "<serveur>false</serveur><locale>false</locale><tout>true</tout>";
    // Compared normalised because the writer indents what it saves; only the three flags may
    // differ from the default document.
    EXPECT_EQ(normaliser(racine.lire(fichierSetup)), normaliser(attendu.texte()));
}

TEST_F(ConfigurationIHM, UnknownMethodStillWritesTheCurrentFlags)
{
    Document d;
    d.validation = "<serveur>true</serveur><locale>true</locale><tout>false</tout>";
    verifier(d);
    CaptureStdout();
    // An unknown method still returns 0 and rewrites the file with the flags already held: the
    // document's two flags were resolved to server only, so the file gets serveur true, locale
    // false.
    EXPECT_EQ(config->set_methodeAuthentification(5, true), 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ X ][ IHMCFG] Méthode de validation demandée: inconnue"), std::string::npos);
    EXPECT_TRUE(config->get_validationServeur());
    d.validation = "<serveur>true</serveur><locale>false</locale><tout>false</tout>";
    EXPECT_EQ(normaliser(racine.lire(fichierSetup)), normaliser(d.texte()));
}

TEST_F(ConfigurationIHM, WriterCreatesMissingElements)
{
    verifier(Document());
    // The file is replaced after the configuration was built, leaving the writer only an `ihm`
    // with `traduction`.
    racine.ecrire(fichierSetup, "<borne><ihm><traduction/></ihm></borne>");
    CaptureStdout();
    // Method 0 is the server; the writer adds `identification`, `badge` with `enable` true and
    // `validation`, appended after `traduction`.
    EXPECT_EQ(config->set_methodeAuthentification(0, true), 0);
    GetCapturedStdout();
    // Exact text: new elements are indented by four spaces per level.
    EXPECT_EQ(racine.lire(fichierSetup),
              "<borne>\n    <ihm>\n        <traduction/>\n        <identification>\n"
              "            <badge>\n                <enable>true</enable>\n"
              "                <validation>\n                    <serveur>true</serveur>\n"
              "                    <locale>false</locale>\n                    <tout>false</tout>\n"
              "                </validation>\n            </badge>\n        </identification>\n"
              "    </ihm>\n</borne>\n");
}

TEST_F(ConfigurationIHM, WriterNeverReplacesAFileThatDoesNotLoad)
{
    verifier(Document());
    // Truncated XML that cannot load: the writer returns 1 and the file is left exactly as it was.
    racine.ecrire(fichierSetup, "<borne><ihm>");
    CaptureStdout();
    EXPECT_EQ(config->set_methodeAuthentification(1, true), 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(racine.lire(fichierSetup), "<borne><ihm>");
    EXPECT_NE(sortie.find("[IHM] [Parse] Erreur chargement document"), std::string::npos);
}

TEST_F(ConfigurationIHM, AuthorisationMethodAsText)
{
    verifier(Document());
    // With global state reset no configuration is registered, so the method reads as "undefined".
    razEtatGlobal();
    EXPECT_EQ(texteMethodeAutorisation(), "undefined");
    set_configIHM(config.get());
    CaptureStdout();
    struct Cas {
        const char* texte;
        const char* attendu;
    };
    // Starts from "local" (the document's method).
    for (const Cas& c : {Cas{"Server", "local"}, Cas{"server ", "local"}, Cas{"SERVER", "server"},
                         Cas{"all", "all"}, Cas{"LOCAL", "local"}, Cas{"ALL", "all"},
                         Cas{"server", "server"}, Cas{"tout", "server"}}) {
        definirMethodeAutorisation(c.texte, true);
        EXPECT_EQ(texteMethodeAutorisation(), c.attendu) << c.texte;
    }
    GetCapturedStdout();
    // The last accepted word, "server", was saved to the file.
    EXPECT_NE(racine.lire(fichierSetup).find("<serveur>true</serveur>"), std::string::npos);
    // Reset again so later tests do not see this fixture's configuration, which is destroyed with
    // the fixture.
    razEtatGlobal();
}

// A method switched while a validation pass reads it: the pass sees the old method or the new,
// never a moment with none.
TEST_F(ConfigurationIHM, AMethodSwitchIsSeenWhole)
{
    verifier(Document());
    razEtatGlobal();
    set_configIHM(config.get());
    CaptureStdout();
    std::atomic<bool> fini{false};
    std::thread bascule([&] {
        // 300 switches alternating server and local, on a second thread, while the main thread
        // keeps reading.
        for (int i = 0; i < 300; ++i)
            definirMethodeAutorisation(i % 2 == 0 ? "server" : "local", false);
        fini = true;
    });
    int sansMethode = 0;
    // Polls for as long as the switching thread runs, counting every read that finds no method.
    while (!fini)
        sansMethode += texteMethodeAutorisation() == "undefined" ? 1 : 0;
    bascule.join();
    GetCapturedStdout();
    EXPECT_EQ(sansMethode, 0);
    razEtatGlobal();
}

}  // namespace
