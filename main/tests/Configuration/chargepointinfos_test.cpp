// Station information record, its file, the power files and the grid parameters.

#include "Configuration/chargepointinfos.h"
#include "common/log.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string fichierInfos = "/home/root/BornePrincipale.txt";

class InfosBorne : public testing::Test {
protected:
    // Imports the given file content; returns what the import printed.
    std::string importer(const std::string& contenu)
    {
        racine.ecrire(fichierInfos, contenu);
        CaptureStdout();
        infos.importer("BornePrincipale.txt", "/home/root/");
        return GetCapturedStdout();
    }
    std::string exporter()
    {
        CaptureStdout();
        infos.exporter("BornePrincipale.txt", "/home/root/");
        return GetCapturedStdout();
    }

    RacineStation racine;
    ChargePointInfos infos;
};

TEST_F(InfosBorne, NewRecordHoldsTheDefaults)
{
    EXPECT_FALSE(infos.estImportee());
    EXPECT_FALSE(infos.estVerrouillee());
    EXPECT_EQ(infos.get_TOTP_window(), 30u);
    EXPECT_EQ(infos.get_ACBoardFirmwareVersion(), "undefined");
    EXPECT_EQ(infos.get_maxCurrentDC(), 22000u);
    EXPECT_EQ(infos.get_TOTP_keyA(), "plawdurkQ");
    EXPECT_EQ(infos.get_UnlockConnectorCommandDuration(), 180u);
    EXPECT_TRUE(infos.get_AuthorizationCacheEnabled());
    EXPECT_EQ(infos.get_TOTP_Image_instructions_chemin(), "/home/root/downloads/otp_instructions.png");
}

struct CasImport {
    const char* nom;
    const char* contenu;
    std::function<void(const ChargePointInfos&, const std::string& sortie)> verifier;
};

void PrintTo(const CasImport& cas, std::ostream* os)
{
    *os << cas.nom;
}

class ImportInfos : public InfosBorne, public testing::WithParamInterface<CasImport> {};

TEST_P(ImportInfos, ReadsTheFileAsTheStationWritesIt)
{
    const std::string sortie = importer(GetParam().contenu);
    EXPECT_TRUE(infos.estImportee());
    GetParam().verifier(infos, sortie);
}

const CasImport casImport[] = {
    {"TextValue", "identity\nABC\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_EQ(i.get_identity(), "ABC");
         EXPECT_NE(s.find("Import: identity < ABC"), std::string::npos);
     }},
    {"EmptyTextValue", "identity\n\nurl_OCPP\nhttp://cs\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_identity(), "");
         EXPECT_EQ(i.get_url_OCPP(), "http://cs");
     }},
    {"FlagNotAmongTheFourTexts", "sms_enable\nY\nef_enable\nyes\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_FALSE(i.get_sms_enable());
         EXPECT_TRUE(i.get_ef_enable());
         EXPECT_EQ(s.find("Import: sms_enable"), std::string::npos);
         EXPECT_EQ(s.find("Import: ef_enable"), std::string::npos);
     }},
    {"FlagTrueAndFalse", "sms_enable\ntrue\nef_enable\nn\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_TRUE(i.get_sms_enable());
         EXPECT_FALSE(i.get_ef_enable());
         EXPECT_NE(s.find("Import: sms_enable < y"), std::string::npos);
     }},
    {"NumberWithBlankAndLetter", "meterValueSampleInterval\n 45s\nTOTP_PREV\nabc\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_meterValueSampleInterval(), 45u);
         EXPECT_EQ(i.get_TOTP_PREV(), 0u);
     }},
    {"UnlockDurationAtTheLimit", "UnlockConnectorCommandDuration\n3600\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_EQ(i.get_UnlockConnectorCommandDuration(), 3600u);
         EXPECT_EQ(s.find("above the limit"), std::string::npos);
     }},
    {"UnlockDurationAboveTheLimit", "UnlockConnectorCommandDuration\n3601\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_EQ(i.get_UnlockConnectorCommandDuration(), 180u);
         EXPECT_NE(s.find("( ! )[CPINFOS] Import: UnlockConnectorCommandDuration < 3601 is above "
                          "the limit (3600), set to 180 by default"),
                   std::string::npos);
     }},
    {"LastOccurrenceWins", "TOTP_window\n30\nTOTP_window\n60\n",
     [](const ChargePointInfos& i, const std::string&) { EXPECT_EQ(i.get_TOTP_window(), 60u); }},
    {"CommentSkippedButHashInValueKept", "# identity\nidentity\nA\nsms_number\n+33#12\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_identity(), "A");
         EXPECT_EQ(i.get_sms_number(), "+33#12");
     }},
    {"StrayLineBeforeAKey", "stray\nidentity\nX\n",
     [](const ChargePointInfos& i, const std::string&) { EXPECT_EQ(i.get_identity(), "X"); }},
    {"CarriageReturnsStripped", "identity\r\nABC\r\nsms_enable\r\ny\r\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_identity(), "ABC");
         EXPECT_TRUE(i.get_sms_enable());
     }},
    {"PresenceSensorsAddUp",
     "capteursPresenceVE 2\n5:6\ncapteursPresenceVE A 1\n7\ncapteursPresenceVE\na b c\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_capteursPresenceVE(), "2-5:6/1-7/c-/");
     }},
    {"KeyOnTheLastLineGetsAnEmptyValue", "identity\nA\nmeterType",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_identity(), "A");
         EXPECT_EQ(i.get_meterType(), "");
     }},
    {"CablesAttachedUnderVariant0", "SetChargepoint1CablesAsAttached\ny\n",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_TRUE(i.get_SetChargepoint1CablesAsAttached());
     }},
    {"EmptyFileKeepsDefaults", "",
     [](const ChargePointInfos& i, const std::string&) {
         EXPECT_EQ(i.get_identity(), "");
         EXPECT_EQ(i.get_concurrent_charges_max(), 2u);
     }},
    {"OneTimeCodeKeysNeverLoggedInClear", "TOTP_keyA\nsecretA\nTOTP_keyB\nsecretB\n",
     [](const ChargePointInfos& i, const std::string& s) {
         EXPECT_EQ(i.get_TOTP_keyA(), "secretA");
         EXPECT_EQ(i.get_TOTP_keyB(), "secretB");
         EXPECT_EQ(s.find("secret"), std::string::npos);
         EXPECT_NE(s.find("Import: TOTP_keyA < ****"), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cas, ImportInfos, testing::ValuesIn(casImport),
                         [](const testing::TestParamInfo<CasImport>& info) {
                             return std::string(info.param.nom);
                         });

TEST_F(InfosBorne, MissingFileIsNotImportedButPowerValuesAreStillRead)
{
    CaptureStdout();
    infos.importer("BornePrincipale.txt", "/home/root/");
    const std::string sortie = GetCapturedStdout();
    EXPECT_FALSE(infos.estImportee());
    EXPECT_NE(sortie.find("Import de (BornePrincipale.txt): ECHEC - fichier introuvable"),
              std::string::npos);
    EXPECT_EQ(infos.get_maxCurrentDC(), 36000u);
    EXPECT_FALSE(racine.existe(fichierInfos));
}

TEST_F(InfosBorne, ExportOfAMinimalFileAppendsEveryKeyInOrder)
{
    importer("identity\nA\nEMSIpAddress\n10.0.0.2\n");
    infos.set_TOTP_keyA("cleA", false);
    const std::string sortie = exporter();
    std::ifstream attendu(std::string(GOLDEN_DIR) + "/BornePrincipale_export.txt");
    std::ostringstream texte;
    texte << attendu.rdbuf();
    EXPECT_EQ(racine.lire(fichierInfos), texte.str());
    EXPECT_NE(sortie.find("Export: (injection) TOTP_keyA > ****"), std::string::npos);
    EXPECT_EQ(sortie.find("cleA"), std::string::npos);
    EXPECT_NE(sortie.find("Export vers " + racine.chemin(fichierInfos) + ": OK"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(racine.chemin(fichierInfos).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InfosBorne, ExportEditsOnlyKeyLinesInKeyPosition)
{
    importer("# identity of the station\n"
             "sms_number\nidentity\n"
             "identity\nOLD\n"
             "unknown\nstray\n"
             "identity\nOLDER\n");
    ASSERT_EQ(infos.get_identity(), "OLDER");
    infos.set_identity("NEW", false);
    exporter();
    const std::string contenu = racine.lire(fichierInfos);
    // The comment, the value "identity" of sms_number and the stray line stay; both key
    // occurrences of identity get the new value, so the one the import keeps holds it.
    EXPECT_EQ(contenu.rfind("# identity of the station\n"
                            "sms_number\nidentity\n"
                            "identity\nNEW\n"
                            "unknown\nstray\n"
                            "identity\nNEW\n",
                            0),
              0u);
    ChargePointInfos relu;
    CaptureStdout();
    relu.importer("BornePrincipale.txt", "/home/root/");
    GetCapturedStdout();
    EXPECT_EQ(relu.get_identity(), "NEW");
    EXPECT_EQ(relu.get_sms_number(), "identity");
}

TEST_F(InfosBorne, ExportWritesLineFeedsAndKeepsAValueOnItsOwnLine)
{
    importer("identity\r\nA\r\n");
    infos.set_url_OCPP("http://cs\nidentity\nEVIL", false);
    exporter();
    const std::string contenu = racine.lire(fichierInfos);
    EXPECT_EQ(contenu.find('\r'), std::string::npos);
    EXPECT_NE(contenu.find("url_OCPP\nhttp://cs\n"), std::string::npos);
    EXPECT_EQ(contenu.find("EVIL"), std::string::npos);
}

// A value that holds a line end reaches the file cut at it; its line in the log is masked
// before it is cut, so no piece of a password shows, whichever piece the line end leaves.
TEST_F(InfosBorne, ExportLineMasksAValueBeforeCuttingIt)
{
    importer("identity\nA\n");
    for (const std::string url : {"http://op:Pfx1\nTail1@127.0.0.1:9/ocpp",
                                  "http://op:Pfx1\rTail1@127.0.0.1:9/ocpp",
                                  "http://op:Pfx1Tail1@127.0.0.1:9/oc\npp"}) {
        SCOPED_TRACE(texteAffichable(url));
        infos.set_url_OCPP(url, false);
        const std::string sortie = exporter();
        EXPECT_NE(sortie.find("url_OCPP > http://op:***@127.0.0.1:9/oc"), std::string::npos)
            << sortie;
        EXPECT_EQ(sortie.find("Pfx1"), std::string::npos) << sortie;
        EXPECT_EQ(sortie.find("Tail1"), std::string::npos) << sortie;
    }
}

TEST_F(InfosBorne, KeyOnTheLastLineIsLeftAlone)
{
    importer("identity");
    const std::string sortie = exporter();
    EXPECT_NE(sortie.find("Export: identity - retour ligne après introuvable"), std::string::npos);
    EXPECT_EQ(racine.lire(fichierInfos).rfind("identity\n\nurl_OCPP\n", 0), 0u);
}

TEST_F(InfosBorne, LockedRecordChangesInMemoryOnly)
{
    importer("identity\nA\n");
    CaptureStdout();
    infos.verrouiller();
    infos.verrouiller();
    const bool sauve = infos.set_identity("B", true);
    infos.deverrouiller();
    infos.deverrouiller();
    const std::string sortie = GetCapturedStdout();
    EXPECT_FALSE(sauve);
    EXPECT_EQ(infos.get_identity(), "B");
    EXPECT_EQ(racine.lire(fichierInfos), "identity\nA\n");
    EXPECT_EQ(compter(sortie, "Configuration is now locked"), 1);
    EXPECT_EQ(compter(sortie, "Configuration is now unlocked"), 1);
    EXPECT_EQ(sortie.find("Export vers"), std::string::npos);
}

TEST_F(InfosBorne, SetterWithSaveWritesEveryKeyChangedBefore)
{
    importer("identity\nA\n");
    CaptureStdout();
    infos.set_meterType("M1", false);
    const std::string avant = racine.lire(fichierInfos);
    EXPECT_TRUE(infos.set_concurrent_charges_max(3, true));
    GetCapturedStdout();
    EXPECT_EQ(avant, "identity\nA\n");
    const std::string apres = racine.lire(fichierInfos);
    EXPECT_NE(apres.find("meterType\nM1\n"), std::string::npos);
    EXPECT_NE(apres.find("concurrent_charges_max\n3\n"), std::string::npos);
}

TEST_F(InfosBorne, UnchangedBoardFirmwareVersionIsNotExported)
{
    importer("identity\nA\n");
    CaptureStdout();
    EXPECT_TRUE(infos.set_ACBoardFirmwareVersion("undefined", true));
    std::string sortie = GetCapturedStdout();
    EXPECT_EQ(sortie.find("Export vers"), std::string::npos);
    CaptureStdout();
    EXPECT_TRUE(infos.set_ACBoardFirmwareVersion("3.2", true));
    sortie = GetCapturedStdout();
    EXPECT_NE(racine.lire(fichierInfos).find("ACBoardFirmwareVersion\n3.2\n"), std::string::npos);
}

TEST_F(InfosBorne, ExportToAMissingFileFailsAndCreatesNothing)
{
    const std::string sortie = exporter();
    EXPECT_NE(sortie.find("Export vers " + racine.chemin(fichierInfos) + ": ECHEC"),
              std::string::npos);
    EXPECT_FALSE(racine.existe(fichierInfos));
    CaptureStdout();
    EXPECT_FALSE(infos.set_identity("X", true));
    GetCapturedStdout();
}

TEST_F(InfosBorne, ConcurrentExportsNeverLoseAValue)
{
    importer("identity\nA\n");
    CaptureStdout();
    std::thread t1([&] {
        for (uint32_t n = 1; n <= 20; ++n)
            infos.set_chauffage_min(n, true);
    });
    std::thread t2([&] {
        for (uint32_t n = 1; n <= 20; ++n)
            infos.set_chauffage_max(100 + n, true);
    });
    t1.join();
    t2.join();
    GetCapturedStdout();
    ChargePointInfos relu;
    CaptureStdout();
    relu.importer("BornePrincipale.txt", "/home/root/");
    GetCapturedStdout();
    EXPECT_EQ(relu.get_chauffage_min(), 20u);
    EXPECT_EQ(relu.get_chauffage_max(), 120u);
    EXPECT_EQ(relu.get_identity(), "A");
}

TEST(TextesBooleens, OnlyTheFourLowerCaseTexts)
{
    for (const char* texte : {"y", "n", "true", "false"})
        EXPECT_TRUE(ChargePointInfos::estTexteBooleen(texte)) << texte;
    for (const char* texte : {"Y", "TRUE", "yes", "1", "", "true "})
        EXPECT_FALSE(ChargePointInfos::estTexteBooleen(texte)) << texte;
    EXPECT_TRUE(ChargePointInfos::lireBooleen("true"));
    EXPECT_FALSE(ChargePointInfos::lireBooleen("false"));
    EXPECT_EQ(ChargePointInfos::texteBooleen(true), "y");
    EXPECT_EQ(ChargePointInfos::texteBooleen(false), "n");
}

// ---- power files and grid parameters ---------------------------------------------------------

TEST_F(InfosBorne, MissingPowerFileIsCreatedWithTheDefault)
{
    importer("identity\nA\n");
    EXPECT_EQ(infos.get_maxCurrentDC(), 36000u);
    EXPECT_EQ(racine.lire("/home/root/ConfigPuissance.txt"), "36000");
    EXPECT_EQ(infos.get_maxCurrentAC(), 43000u);
    EXPECT_EQ(racine.lire("/home/root/ConfigPuissanceAC.txt"), "43000");
}

TEST_F(InfosBorne, PowerFilesOnlyFirstLineCountsAndNothingIsRewritten)
{
    racine.ecrire("/home/root/ConfigPuissanceAC.txt", "12000\nmore\nlines\n");
    racine.ecrire("/home/root/ConfigPuissance.txt", "");
    importer("identity\nA\n");
    EXPECT_EQ(infos.get_maxCurrentAC(), 12000u);
    EXPECT_EQ(racine.lire("/home/root/ConfigPuissanceAC.txt"), "12000\nmore\nlines\n");
    EXPECT_EQ(infos.get_maxCurrentDC(), 0u);
    EXPECT_EQ(racine.lire("/home/root/ConfigPuissance.txt"), "");
}

TEST_F(InfosBorne, PowerSetterWritesItsFile)
{
    CaptureStdout();
    EXPECT_TRUE(infos.set_maxCurrentDC(50000, true));
    GetCapturedStdout();
    EXPECT_EQ(racine.lire("/home/root/ConfigPuissance.txt"), "50000");
    EXPECT_EQ(infos.get_maxCurrentDC(), 50000u);
}

TEST_F(InfosBorne, ExportOfOneValueChecksItsArguments)
{
    struct Cas {
        const char *fichier, *dossier, *alias, *valeur, *manque;
    };
    for (const Cas& c : {Cas{"", "/home/root/", "a", "1", "fileName"},
                         Cas{"f.txt", "", "a", "1", "fileDirPath"},
                         Cas{"f.txt", "/home/root/", "", "", "alias"},
                         Cas{"f.txt", "/home/root/", "a", "", "val"}}) {
        CaptureStdout();
        EXPECT_FALSE(infos.exporterValeur(c.fichier, c.dossier, c.alias, c.valeur));
        const std::string sortie = GetCapturedStdout();
        EXPECT_NE(sortie.find(std::string("Export: ECHEC, manque argument ") + c.manque),
                  std::string::npos);
    }
    EXPECT_FALSE(racine.existe("/home/root/f.txt"));
}

TEST_F(InfosBorne, GridParametersAreReadAtImport)
{
    racine.ecrire("/etc/quenvarutils/grid.conf", "max_current=63\nEF_min_current=6\nMODE3_max_current=32\n");
    const std::string sortie = importer("identity\nA\n");
    EXPECT_EQ(infos.get_max_current(), 63);
    EXPECT_EQ(infos.get_EF_min_current(), 6);
    EXPECT_EQ(infos.get_MODE3_max_current(), 32);
    EXPECT_EQ(infos.get_EF_max_current(), 0);
    EXPECT_NE(sortie.find("Import : GetGridIntegerParameter < 63"), std::string::npos);
    EXPECT_EQ(compter(sortie, "Import : GetGridIntegerParameter : FAILED - default value is 0"), 2);
    // Variant 0 has no DC model: its name is logged empty and the DC limits are not read.
    EXPECT_NE(sortie.find("Import : GetGridIntegerParameter < \n"), std::string::npos);
}

TEST_F(InfosBorne, GridSetterStoresThroughTheLibrary)
{
    CaptureStdout();
    EXPECT_EQ(infos.set_max_current(40, true), 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(infos.get_max_current(), 40);
    EXPECT_NE(sortie.find("Export: SetGridIntegerParameter > 40"), std::string::npos);
    EXPECT_NE(racine.lire("/etc/quenvarutils/grid.conf").find("max_current=40"), std::string::npos);
}

TEST_F(InfosBorne, GridWriteRefusedKeepsThePreviousValue)
{
    CaptureStdout();
    ASSERT_EQ(infos.set_max_current(10, false), 1);
    // A file where the library's folder should be: every write fails.
    racine.ecrire("/etc/quenvarutils", "");
    EXPECT_EQ(infos.set_max_current(20, true), 0);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(infos.get_max_current(), 10);
    EXPECT_NE(sortie.find("[ X ][CPINFOS] Export: SetGridIntegerParameter > 20 - FAILED"),
              std::string::npos);
}

TEST_F(InfosBorne, DcLimitsOfVariant0AreNotSupportedWhenSaved)
{
    CaptureStdout();
    EXPECT_EQ(infos.set_ChaDeMo_min_current(12, true), 0);
    EXPECT_EQ(infos.set_CCS_max_current(200, true), 0);
    EXPECT_EQ(infos.set_CCS_min_current(5, false), 1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(infos.get_ChaDeMo_min_current(), 0);
    EXPECT_EQ(infos.get_CCS_max_current(), 0);
    EXPECT_EQ(infos.get_CCS_min_current(), 5);
    EXPECT_NE(sortie.find("Export: set_ChaDeMoMinCurrent > 12 - not supported"), std::string::npos);
    EXPECT_FALSE(racine.existe("/etc/quenvarutils/grid.conf"));
}

}  // namespace
