// canpatch as a process on the simulated bus, with the test playing the DC board and the power
// unit through its own endpoint.

#include "bus_test.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

class Processus {
public:
    Processus(const std::vector<std::string>& arguments, const std::string& sortie)
        : sortie_(sortie)
    {
        std::vector<char*> argv;
        std::string binaire = CANPATCH_BINAIRE;
        argv.push_back(binaire.data());
        std::vector<std::string> copie = arguments;
        for (std::string& a : copie)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, binaire.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Processus()
    {
        if (pid_ > 0 && statut_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string texte() const
    {
        std::ifstream fichier(sortie_);
        std::ostringstream contenu;
        contenu << fichier.rdbuf();
        return contenu.str();
    }
    bool attendreTexte(const std::string& morceau, int delaiMs = 10000) const
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
        while (texte().find(morceau) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= fin)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Exit status, or -1 when the process still runs after the delay.
    int attendreFin(int delaiMs = 10000)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
        int statut = 0;
        while (::waitpid(pid_, &statut, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= fin)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        statut_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
        return statut_;
    }

private:
    pid_t pid_ = -1;
    int statut_ = -1;
    std::string sortie_;
};

class Programme : public BusSimule {
protected:
    void TearDown() override
    {
        ::unsetenv("CANPATCH_PERIODE_MS");
        BusSimule::TearDown();
    }
    std::unique_ptr<Processus> lancer(const std::vector<std::string>& arguments)
    {
        return std::make_unique<Processus>(arguments, racine_ + "/sortie.txt");
    }
};

TEST_F(Programme, VersionOptionPrintsTheBannerAndStops)
{
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-v"}, {"-v", "-x"}, {"-r", "-v"}}) {
        auto canpatch = lancer(arguments);
        EXPECT_EQ(canpatch->attendreFin(), 1);
        std::istringstream texte(canpatch->texte());
        // "-v" is answered before the other words are looked at.
        std::vector<std::string> lignes;
        for (std::string ligne; std::getline(texte, ligne);)
            lignes.push_back(ligne);
        ASSERT_EQ(lignes.size(), 3u);
        EXPECT_EQ(lignes[0], "");
        EXPECT_EQ(lignes[1].substr(21), "[   ][       ] [KORVALEN] PATCH gestion P12V");
        EXPECT_EQ(lignes[2].substr(21), "[   ][       ] [KORVALEN] Version: Z000341QH0");
    }
}

// A word that is no option is a usage error: said, with the usage, before anything is opened.
TEST_F(Programme, UnknownOptionIsAUsageError)
{
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"-x"}, {"-r", "--reset"}, {"can0"}}) {
        auto canpatch = lancer(arguments);
        EXPECT_EQ(canpatch->attendreFin(), 1);
        const std::string texte = canpatch->texte();
        EXPECT_NE(texte.find("[ X ][       ] option inconnue: " + arguments.back() +
                             " - usage: canpatch [-v] [-r | --resetcan]\n"),
                  std::string::npos)
            << texte;
        EXPECT_EQ(texte.find("[   can0]"), std::string::npos) << texte;
    }
}

TEST_F(Programme, ConfigurationFailureEndsWith255)
{
    const std::string fichier = racine_ + "/pas-un-dossier";
    std::ofstream(fichier) << "x";
    ::setenv("CAN_SIM_DIR", fichier.c_str(), 1);
    auto canpatch = lancer({});
    EXPECT_EQ(canpatch->attendreFin(), 255);
    const std::string texte = canpatch->texte();
    // Retried for the whole start wait, the failure is written once, with the system's reason.
    const std::string echec = "[ X ][   can0] can0: error while opening socket - simulated bus " +
                              fichier + "/can0: Not a directory\n";
    ASSERT_NE(texte.find(echec), std::string::npos);
    EXPECT_EQ(texte.find(echec), texte.rfind(echec));
    EXPECT_NE(texte.find("bus not open: CAN_SIM_DIR=" + fichier +
                         " must be a folder for the simulated bus\n"),
              std::string::npos)
        << texte;
    const std::string fin = "[ X ][       ] Configuration: échec\n";
    ASSERT_GE(texte.size(), fin.size());
    EXPECT_EQ(texte.substr(texte.size() - fin.size()), fin);
}

TEST_F(Programme, HotBoardWithFansAtTheirLimitIsStopped)
{
    auto canpatch = lancer({});
    ASSERT_TRUE(canpatch->attendreTexte("[  GUARD] Mappage IO/CAN GPU associé"));
    envoyer(0x1400700, {0, 1, 0, 0, 0, 0, 0, 0});        // global state 0
    envoyer(0x1400100, {5, 6, 0, 0, 0, 0, 0, 0});        // CHAdeMO: no charge
    envoyer(0x1400300, {2, 6, 0, 0, 0, 0, 0, 0});        // Combo charge state 2
    envoyer(0x1400500, {0, 12, 0, 24, 0x00, 0x32, 0, 0});  // 50 °C
    envoyer(0x1800700, {0, 0, 0, 40, 80, 0, 0, 0});       // fan duty 80 %
    // Each lane's stop (CHAdeMO's, then Combo's) and the guardian's own request queue a command
    // frame, encoded when it goes out: a frame may leave between the two stops, with only the
    // first. What the board must get is a command with both stops (2 in bytes 1 and 2) and the
    // fans at 100 %; a command with a single stop may come before it, and nothing else.
    const std::string arret = "01600100#0002020064000000";
    const std::string seulsArrets[] = {"01600100#0002000064000000", "01600100#0000020064000000"};
    std::string vues;  // the commands passed over
    const auto deuxArrets = [&](const can_frame& f) {
        const std::string texte = plateforme::can::formatFrame(f);
        if (texte == arret)
            return true;
        EXPECT_NE(std::find(std::begin(seulsArrets), std::end(seulsArrets), texte),
                  std::end(seulsArrets))
            << "a DC command before both stops that is not a single stop: " << texte;
        vues += " " + texte;
        return false;
    };
    can_frame frame{};
    ASSERT_TRUE(recevoir(0x1600100, frame, deuxArrets))
        << "the DC board never got both stops with the fans at 100 % (" << arret
        << "); commands seen:" << (vues.empty() ? " none" : vues);
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[  GUARD] nouvel état: SECURITY_ON\n"));

    // The fans slow down: back to monitoring.
    envoyer(0x1800700, {0, 0, 0, 40, 70, 0, 0, 0});
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[  GUARD] nouvel état: MONITORING\n"));
}

TEST_F(Programme, GenericFrameOnceASecondWithItsCounter)
{
    auto canpatch = lancer({});
    can_frame premiere{}, seconde{};
    ASSERT_TRUE(recevoir(0x1A00000, premiere));
    ASSERT_TRUE(recevoir(0x1A00000, seconde));
    EXPECT_EQ(seconde.data[7], static_cast<uint8_t>(premiere.data[7] + 1));
    EXPECT_EQ(seconde.data[0], 0);
    const std::string texte = canpatch->texte();
    EXPECT_EQ(texte.find("raz interface"), std::string::npos);
    EXPECT_EQ(texte.find("timeout: réceptions"), std::string::npos);
}

TEST_F(Programme, SilentBoardsAreReportedAndHeardAgain)
{
    // Shortened main-loop period: the 500-cycle liveness limit passes in about a second.
    ::setenv("CANPATCH_PERIODE_MS", "2", 1);
    auto canpatch = lancer({});
    EXPECT_TRUE(canpatch->attendreTexte("[ X ][    dc0] ne communique plus\n"));
    EXPECT_TRUE(canpatch->attendreTexte("[ X ][   gpu0] ne communique plus\n"));
    envoyer(0x1400700, {2, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[    dc0] communique de nouveau\n"));
}

TEST_F(Programme, ResetOptionRestartsASilentInterface)
{
    auto canpatch = lancer({"--resetcan"});
    ASSERT_TRUE(canpatch->attendreTexte("( ! )[   can0] raz interface gérée\n"));
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[   can0] timeout: réceptions\n"));
    EXPECT_TRUE(redemarrage_vu(3000));
    EXPECT_TRUE(attendre([] { return plateforme::can::interfaceUp("can0"); }));
}

}  // namespace
