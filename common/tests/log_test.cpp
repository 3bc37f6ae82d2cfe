#include "common/log.h"

#include "system/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// 5 March 2024 08:07:09 in Paris (UTC+1 in winter).
const system_clock::time_point cinqMars = system_clock::from_time_t(1709622429);

class LogLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        ancienTZ_ = tz ? tz : "";
        avaitTZ_ = tz != nullptr;
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        plateforme::installerHorloge(&horloge_);
    }
    void TearDown() override
    {
        plateforme::installerHorloge(nullptr);
        if (avaitTZ_)
            ::setenv("TZ", ancienTZ_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    plateforme::ManualClock horloge_{cinqMars};
    std::string ancienTZ_;
    bool avaitTZ_ = false;
};

TEST_F(LogLine, PrefixOfTheDocumentedExample)
{
    const std::string entete = enteteLog("CTX", NIVEAU_ERREUR);
    EXPECT_EQ(entete, "[05/03/2024 08:07:09][ X ][    CTX] ");
    // 21 for the date, 5 for the marker, 10 for the tag column and its trailing blank.
    EXPECT_EQ(entete.size(), 36u);
}

struct CasEntete {
    std::string tag;
    int niveau;
    std::string attendu;  // after the date
};

TEST_F(LogLine, MarkersAndTagColumn)
{
    const std::vector<CasEntete> cas = {
        {"CTX", 0, "[   ][    CTX] "},
        {"CTX", 2, "[<  ][    CTX] "},
        {"CTX", 3, "[  >][    CTX] "},
        {"CTX", 4, " /// [    CTX] "},
        {"CTX", 5, " \\\\\\ [    CTX] "},
        {"CTX", 6, "[ + ][    CTX] "},
        {"CTX", 7, "[ - ][    CTX] "},
        {"CTX", 8, "( ! )[    CTX] "},
        {"CTX", 9, " \u00b0\u00b0\u00b0 [    CTX] "},
        {"CTX", 10, "[ # ][    CTX] "},
        {"CTX", 11, " *** [    CTX] "},
        {"CTX", 12, "[(\u26a1)][    CTX] "},
        // Out-of-range levels, including a negative one compared unsigned, fall back to level 0.
        {"CTX", 13, "[   ][    CTX] "},
        {"CTX", 255, "[   ][    CTX] "},
        {"CTX", -1, "[   ][    CTX] "},
        // The tag is padded on the left to seven characters, never cut.
        {"", 0, "[   ][       ] "},
        {"PUI.CE", 0, "[   ][ PUI.CE] "},
        {"SEQ AC", 0, "[   ][ SEQ AC] "},
        {"CPINFOS", 0, "[   ][CPINFOS] "},
        {"ABCDEFGHI", 0, "[   ][ABCDEFGHI] "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE("tag '" + c.tag + "' level " + std::to_string(c.niveau));
        EXPECT_EQ(enteteLog(c.tag, c.niveau), "[05/03/2024 08:07:09]" + c.attendu);
    }
    EXPECT_EQ(std::string(" \u00b0\u00b0\u00b0 ").size(), 8u);
    EXPECT_EQ(std::string("[(\u26a1)]").size(), 7u);
}

TEST_F(LogLine, PrefixWithoutTagAndFromTheEnumerator)
{
    EXPECT_EQ(enteteLogSansTag(), "[05/03/2024 08:07:09][   ][       ] ");
    EXPECT_EQ(formaterEnteteLog("WTCHDG", NIVEAU_PROCEDURE), "[05/03/2024 08:07:09][ # ][ WTCHDG] ");
}

TEST_F(LogLine, DateFollowsLocalTimeAcrossSummerTime)
{
    horloge_.setWall(system_clock::from_time_t(1719829800));  // 1 July 2024 10:30:00 UTC
    EXPECT_EQ(enteteLogSansTag().substr(0, 21), "[01/07/2024 12:30:00]");
    horloge_.advance(hours(24 * 200));
    EXPECT_EQ(enteteLogSansTag().substr(0, 21), "[17/01/2025 11:30:00]");
}

TEST_F(LogLine, ManyThreadsFormatAtOnce)
{
    std::vector<std::thread> fils;
    std::vector<int> faux(8, 0);
    for (int t = 0; t < 8; ++t)
        fils.emplace_back([t, &faux] {
            for (int i = 0; i < 2000; ++i)
                if (enteteLog("T", t).substr(0, 21) != "[05/03/2024 08:07:09]")
                    ++faux[t];
        });
    for (auto& f : fils)
        f.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(faux[t], 0) << "thread " << t;
}

TEST_F(LogLine, OutsideTextNeverStartsALineOfItsOwn)
{
    testing::internal::CaptureStdout();
    journaliser("OCPP", NIVEAU_RECU, "idTag: A\r\nFORGED LINE\x1b[2J");
    journaliser("CTX", NIVEAU_INFO, "une ligne finie\n");
    journaliserAvecSuite("PROFIL", NIVEAU_AJOUT, "Ajout\nFORGED", "a : 1\nb : x\ry\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[05/03/2024 08:07:09][<  ][   OCPP] idTag: A??FORGED LINE?[2J\n"
              "[05/03/2024 08:07:09][   ][    CTX] une ligne finie\n\n"
              "[05/03/2024 08:07:09][ + ][ PROFIL] Ajout?FORGED\na : 1\nb : x?y\n\n");
}

TEST_F(LogLine, LinesOfManyThreadsStayWhole)
{
    constexpr int nombreFils = 8;
    constexpr int lignesParFil = 500;
    // Long texts leave room for another thread to cut in, had the line gone out in pieces.
    const std::string remplissage(150, '=');
    const auto texte = [&remplissage](int fil, int ligne) {
        return "fil " + std::to_string(fil) + " ligne " + std::to_string(ligne) + ' ' + remplissage;
    };

    const std::string chemin = (std::filesystem::temp_directory_path() /
                                ("log-lignes-" + std::to_string(::getpid()) + ".txt"))
                                   .string();
    std::cout.flush();
    std::fflush(stdout);
    const int fichier = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fichier, 0);
    const int origine = ::dup(STDOUT_FILENO);
    ASSERT_GE(origine, 0);
    ASSERT_EQ(::dup2(fichier, STDOUT_FILENO), STDOUT_FILENO);
    ::close(fichier);

    std::vector<std::thread> fils;
    for (int f = 0; f < nombreFils; ++f)
        fils.emplace_back([f, &texte] {
            for (int l = 0; l < lignesParFil; ++l)
                journaliser("LOGT", f % 2 == 0 ? NIVEAU_INFO : NIVEAU_ERREUR, texte(f, l));
        });
    for (auto& f : fils)
        f.join();

    std::cout.flush();
    std::fflush(stdout);
    ::dup2(origine, STDOUT_FILENO);
    ::close(origine);

    std::ifstream entree(chemin);
    std::set<std::string> attendues;
    for (int f = 0; f < nombreFils; ++f) {
        const std::string entete = enteteLog("LOGT", f % 2 == 0 ? NIVEAU_INFO : NIVEAU_ERREUR);
        for (int l = 0; l < lignesParFil; ++l)
            attendues.insert(entete + texte(f, l));
    }
    std::string ligne;
    int lues = 0;
    int abimees = 0;
    while (std::getline(entree, ligne)) {
        ++lues;
        if (ligne.empty() || ligne[0] != '[' || attendues.erase(ligne) != 1) {
            if (++abimees <= 5)
                ADD_FAILURE() << "line not whole: " << ligne;
        }
    }
    entree.close();
    std::filesystem::remove(chemin);
    EXPECT_EQ(abimees, 0);
    EXPECT_EQ(lues, nombreFils * lignesParFil);
    EXPECT_TRUE(attendues.empty()) << attendues.size() << " lines missing";
}

TEST(LogColumns, PaddedNeverCut)
{
    EXPECT_EQ(champLogGauche("abcdef", 3), "abcdef ");
    EXPECT_EQ(champLogDroite("ab", 4), "  ab ");
    EXPECT_EQ(champLogGauche("ab", 4), "ab   ");
    EXPECT_EQ(champLogDroite("abcd", 4), "abcd ");
    EXPECT_EQ(champLogGauche("", 0), " ");
    EXPECT_EQ(champLogDroite("x", -3), "x ");
}

struct CasPredicat {
    std::string texte;
    bool vide, vrai, faux, numerique, decimal;
};

TEST(StringPredicates, Table)
{
    const std::vector<CasPredicat> cas = {
        //  text       vide   vrai   faux   num    dec
        {"", true, false, false, true, true},
        {"true", false, true, false, false, false},
        {"TRUE", false, true, false, false, false},
        {"True", false, false, false, false, false},
        {"false", false, false, true, false, false},
        {"FALSE", false, false, true, false, false},
        {"False", false, false, false, false, false},
        {"0123456789", false, false, false, true, true},
        {"1.2.3", false, false, false, false, true},
        {".", false, false, false, false, true},
        {"-1", false, false, false, false, false},
        {"+1", false, false, false, false, false},
        {" 1", false, false, false, false, false},
        {"1e5", false, false, false, false, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE("'" + c.texte + "'");
        EXPECT_EQ(estVide(c.texte), c.vide);
        EXPECT_EQ(estVrai(c.texte), c.vrai);
        EXPECT_EQ(estFaux(c.texte), c.faux);
        EXPECT_EQ(estBooleen(c.texte), c.vrai || c.faux);
        EXPECT_EQ(estNumerique(c.texte), c.numerique);
        EXPECT_EQ(estNumeriqueDecimal(c.texte), c.decimal);
    }
    EXPECT_TRUE(estEgal("abc", "abc"));
    EXPECT_FALSE(estEgal("abc", "ABC"));
    EXPECT_FALSE(estEgal("abc", "abc "));
}

TEST(FileHelpers, ExistenceAndFlush)
{
    const auto dossier = std::filesystem::temp_directory_path();
    EXPECT_TRUE(fichierExiste(dossier.string()));  // a directory counts
    EXPECT_FALSE(fichierExiste((dossier / "absent-station-file-xyz").string()));
    EXPECT_FALSE(fichierExiste(""));
    EXPECT_TRUE(synchroniserFS());
}

}  // namespace

TEST(UrlSecrets, EveryPieceOfAPasswordIsHiddenAndTheHostShown)
{
    // Each password holds "Zq9": no piece of it may stay in the masked text.
    for (const std::string motDePasse :
         {"Zq9", "Zq9/x", "Zq9?x", "Zq9#x", "Zq9@x", "x:Zq9", "Zq9;x", "a@Zq9/b?c#d:e;f", "/Zq9@",
          "@Zq9", ":Zq9:"}) {
        for (const std::string schema : {"ftp", "http", "wss"}) {
            const std::string url = schema + "://u:" + motDePasse + "@127.0.0.1:2121/d/f?q#r";
            EXPECT_EQ(masquer_mot_de_passe_url(url), schema + "://u:***@127.0.0.1:2121/d/f?q#r")
                << url;
            EXPECT_EQ(url.substr(finIdentifiantsUrl(url) + 1), "127.0.0.1:2121/d/f?q#r") << url;
        }
    }
    // Without a password nothing is hidden.
    for (const std::string url : {"ftp://h/a:b@c", "ftp://user@host/f", "ftp://h:21/d", "pas une url",
                                  "plain:text@x", "ftp://us@er@h/f"})
        EXPECT_EQ(masquer_mot_de_passe_url(url), url);
    EXPECT_EQ(finIdentifiantsUrl("ftp://h/a@b"), std::string::npos);
    EXPECT_EQ(finIdentifiantsUrl("ftp://us@er@h/f"), 11u);
}

// A URL inside a longer text (an SMS record, a log line's details) is masked wherever it
// stands, whatever precedes it, and so is every URL of the text.
TEST(UrlSecrets, UrlsAnywhereInATextAreMasked)
{
    const struct {
        const char* texte;
        const char* masque;
    } cas[] = {
        {"SMSOPE103x;http://u:UrlPlain77@h/", "SMSOPE103x;http://u:***@h/"},
        {"nouvelle URL: wss://cp:Zq9@cs.example/ocpp", "nouvelle URL: wss://cp:***@cs.example/ocpp"},
        {"(SMS / ftp://a:Zq9@h)", "(SMS / ftp://a:***@h)"},
        {"x ftp://h/f then http://u:Zq9@h2/p end", "x ftp://h/f then http://u:***@h2/p end"},
        // A password may hold "@": the first URL's runs to the text's last "@", hiding the
        // second URL's as well.
        {"a ftp://u:Zq9@h/f b ftp://v:Zq9x@h2/g", "a ftp://u:***@h2/g"},
        {"103;http://op:pw;Zq9@h/;x", "103;http://op:***@h/;x"},
        {"://u:Zq9@h", "://u:***@h"},
        {"no url: user:Zq9@host", "no url: user:Zq9@host"},
        {"ftp://h/a:b@c and ftp://user@host/f", "ftp://h/a:b@c and ftp://user@host/f"},
        {"", ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(masquer_mot_de_passe_url(c.texte), c.masque) << c.texte;
}

// Identifiers as log lines show them: a bank card's last four characters, a one-time code's
// instructions only; a badge whole.
TEST(IdentifiersInLogs, CardsAndOneTimeCodesHidden)
{
    const struct {
        const char* id;
        const char* montre;
    } cas[] = {
        {"04A1B2C3", "04A1B2C3"},
        {"EMVCO*4970101234567890", "EMVCO*************7890"},
        {"c/046787", "c/******"},
        {"c/0467870961", "c/******0961"},
        {"c/0467", "c/****"},
        {"c/", "c/"},
        {"", ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(identifiantJournal(c.id), c.montre) << c.id;
}

// A one-time code is typed on the screen and reaches the station as "c/" and its characters: only
// an identifier that begins with "c/" is one. A badge or an id tag that holds "c/" further on is
// an identifier like any other: judged as such, refused as a badge and shown whole.
TEST(IdentifiersInLogs, OnlyAnIdentifierThatBeginsWithTheCodePrefixIsAOneTimeCode)
{
    const struct {
        const char* id;
        bool code;
        const char* montre;
    } cas[] = {
        {"c/046787", true, "c/******"},
        {"c/0467870961", true, "c/******0961"},
        {"c/", true, "c/"},
        {"c/c/0467", true, "c/******"},
        {"ABc/046787", false, "ABc/046787"},
        {"04A1c/", false, "04A1c/"},
        {"Xc/", false, "Xc/"},
        {"C/046787", false, "C/046787"},
        {"/c046787", false, "/c046787"},
        {"c", false, "c"},
        {" c/046787", false, " c/046787"},
        {"", false, ""},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(estCodeUnique(c.id), c.code) << c.id;
        EXPECT_EQ(identifiantJournal(c.id), c.montre) << c.id;
    }
}
