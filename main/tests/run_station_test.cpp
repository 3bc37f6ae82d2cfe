// The run command as a new user types it: scripts/run-station.sh on this build, the board
// simulator's commands typed on the script's standard input (here a pipe), then Ctrl-C, which
// stops every process of the run and removes the station root unless --keep was given.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Cas {
    const char* nom;
    bool garder;
};

class LancementStation : public testing::TestWithParam<Cas> {
protected:
    void SetUp() override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STATION_BUILD", BUILD_DIR);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        script.setProcessEnvironment(env);
        script.setProgram("bash");
        QStringList arguments{RUN_STATION};
        if (GetParam().garder)
            arguments << "--keep";
        script.setArguments(arguments);
        script.start();
        ASSERT_TRUE(script.waitForStarted(5000));
    }
    void TearDown() override
    {
        if (script.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(script.processId()), SIGTERM);
            if (!script.waitForFinished(30000))
                script.kill();
        }
        if (!racine.isEmpty())
            QDir(racine).removeRecursively();
    }

    // What the script printed so far.
    const QByteArray& sortie()
    {
        texte += script.readAllStandardOutput();
        return texte;
    }
    // Waits until the condition holds, reading the script's output meanwhile (the run starts the
    // energy-management service and the simulator first; the bound is for a hang only).
    bool attendreQue(const std::function<bool()>& condition)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite || script.state() == QProcess::NotRunning)
                return condition();
            script.waitForReadyRead(100);
            sortie();
        }
        return true;
    }
    bool simulateurDit(const QByteArray& ligne)
    {
        return attendreQue([&] {
            QFile journal(racine + "/board_sim.log");
            return journal.open(QIODevice::ReadOnly) && journal.readAll().contains(ligne);
        });
    }

    // Whether something takes a connection on that loopback port.
    static bool accepteConnexion(uint16_t port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons(port);
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepte = ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
        ::close(s);
        return accepte;
    }

    QProcess script;
    QByteArray texte;
    QString racine;
};

TEST_P(LancementStation, CommandsTypedInTheTerminalReachTheSimulatorAndCtrlCEndsTheRun)
{
    // The folder the run announces, once the simulator takes its commands.
    ASSERT_TRUE(attendreQue([&] { return sortie().contains("board simulator events in"); }))
        << sortie().toStdString() << script.readAllStandardError().toStdString();
    const QRegularExpressionMatch trouve =
        QRegularExpression("run-station: station root (\\S+)\n").match(QString::fromUtf8(sortie()));
    ASSERT_TRUE(trouve.hasMatch()) << sortie().toStdString();
    racine = trouve.captured(1);
    // The station's SOAP server on the free port the run printed, whatever holds the sample's
    // 8080 (the other case of this test runs beside it): it takes connections there.
    ASSERT_TRUE(attendreQue([&] { return sortie().contains("run-station: the station's SOAP server"); }))
        << sortie().toStdString();
    const QRegularExpressionMatch port =
        QRegularExpression("run-station: the station's SOAP server \\(the central system's calls\\) "
                           "on port (\\d+)\n")
            .match(QString::fromUtf8(sortie()));
    ASSERT_TRUE(port.hasMatch()) << sortie().toStdString();
    QFile setup(racine + "/home/root/setup.xml");
    ASSERT_TRUE(setup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(setup.readAll().contains(("<portEcoute>" + port.captured(1) + "</portEcoute>").toUtf8()));
    EXPECT_TRUE(attendreQue([&] { return accepteConnexion(port.captured(1).toUShort()); }))
        << sortie().toStdString();
    EXPECT_FALSE(sortie().contains("[Ecoute] - erreur"));

    script.write("plug 12\nstatus\n");
    EXPECT_TRUE(simulateurDit("connector 12 plugged"));
    EXPECT_TRUE(simulateurDit(" md3 1 led "));  // side 1's mode-3 socket, in the status line
    script.write("unplug 12\n");
    EXPECT_TRUE(simulateurDit("connector 12 unplugged"));

    // Ctrl-C in the terminal reaches the script: its clean-up ends the run.
    ::kill(static_cast<pid_t>(script.processId()), SIGINT);
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.exitCode(), 130);
    sortie();
    if (GetParam().garder) {
        EXPECT_TRUE(texte.contains(("run-station: station root kept in " + racine).toUtf8()));
        EXPECT_TRUE(QDir(racine).exists());
    } else {
        EXPECT_TRUE(texte.contains(("run-station: station root " + racine + " removed").toUtf8()))
            << texte.toStdString();
        EXPECT_FALSE(QDir(racine).exists());
    }
}

INSTANTIATE_TEST_SUITE_P(Options, LancementStation,
                         testing::Values(Cas{"RootRemoved", false}, Cas{"Keep", true}),
                         [](const testing::TestParamInfo<Cas>& info) { return info.param.nom; });

}  // namespace
