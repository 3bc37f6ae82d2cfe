// Faults and emergency stops end to end: the station controller composed as at start-up, its
// main loop running, against the board simulator on the simulated CAN bus; without a central
// system, the status notifications stay in the saved-request file, where the test reads them. Fault lines, status notifications with their master-code
// text, the coil command frame, the emergency-stop mode of the all-boards frame, the doors and
// a board that falls silent.

#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "gestion_contexte.h"
#include "modele_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "Cartes/screen_buffer.h"
#include "station_integree.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Qt's debug output of every thread, appended to a temporary file with one write per message:
// the fault and supervision threads write their lines there while the test reads them.
class JournalQtFichier {
public:
    JournalQtFichier()
    {
        char modele[] = "/tmp/journal-qt-XXXXXX";
        descripteur() = ::mkstemp(modele);
        chemin = modele;
        precedent = qInstallMessageHandler(&JournalQtFichier::recevoir);
    }
    ~JournalQtFichier()
    {
        qInstallMessageHandler(precedent);
        ::close(descripteur());
        ::unlink(chemin.c_str());
    }
    JournalQtFichier(const JournalQtFichier&) = delete;
    JournalQtFichier& operator=(const JournalQtFichier&) = delete;

    std::string texte() const
    {
        std::ifstream f(chemin);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    int compter(const std::string& motif) const
    {
        const std::string t = texte();
        int n = 0;
        for (std::size_t p = t.find(motif); p != std::string::npos; p = t.find(motif, p + 1))
            ++n;
        return n;
    }

private:
    static std::atomic<int>& descripteur()
    {
        static std::atomic<int> fd{-1};
        return fd;
    }
    static void recevoir(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const std::string ligne = message.toStdString() + "\n";
        if (::write(descripteur(), ligne.data(), ligne.size()) < 0)
            std::abort();
    }

    std::string chemin;
    QtMessageHandler precedent = nullptr;
};

// The master-code text with bit n set, whatever the other bits.
bool porteBit(const std::string& texte, int n)
{
    if (texte.size() != 40)
        return false;
    const char chiffre = texte[39 - static_cast<std::size_t>(n / 4)];
    const int valeur = std::stoi(std::string(1, chiffre), nullptr, 16);
    return (valeur >> (n % 4)) & 1;
}

class DefautsStation : public testing::Test {
protected:
    explicit DefautsStation(const std::function<void(StationIntegree&)>& preparer = {})
        : station(preparer)
    {
        // The charge points are online and booted, their start-up notifications due: the step
        // that the loop runs after its 10 s start-up delay switches every lane's reports on now,
        // and the first pass sends them.
        station.contexte->get_gestionOCPP()->tracer_etat_service(1);
        for (PDC* pdc : station.contexte->get_modele()->get_PDCs()) {
            pdc->get_infosOCPP()->set_serveur_joignable(true);
            pdc->get_infosOCPP()->set_boot_accepte(true);
            pdc->get_infosOCPP()->set_statutsDemarrageEnvoyes(true);
        }
        station.contexte->activerStatusNotifications();
        station.tourner([] {
            for (VoieDeCharge* voie : listeVoies)
                if (voie->get_statusNotificationDemandee())
                    return false;
            return true;
        });
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- Qt debug output ---\n" << journal.texte() << std::flush;
    }

    // Main-loop cycles until the condition holds.
    bool tourner(const std::function<bool()>& condition) { return station.tourner(condition); }
    bool ligne(const std::string& texte) { return journal.compter(texte) > 0; }

    // The lane's StatusNotification requests so far.
    std::vector<RequeteSauvee> statuts(unsigned idVoie)
    {
        std::vector<RequeteSauvee> liste;
        for (const auto& r : requetesSauvees("StatusNotification"))
            if (r.connecteur == station.voie(idVoie)->get_connecteurOCPP() &&
                r.identite == station.voie(idVoie)->get_identitePDC())
                liste.push_back(r);
        return liste;
    }
    // The lane's last StatusNotification of that status; false until there is one.
    bool statut(unsigned idVoie, const std::string& ocpp, RequeteSauvee& trouve)
    {
        for (const auto& r : statuts(idVoie))
            if (r.statut == ocpp)
                trouve = r;
        return trouve.statut == ocpp;
    }

    // The frames the station sent, as the simulator recorded them.
    std::string trames() { return station.racine.lire("/trames.log"); }

    JournalQtFichier journal;
    StationIntegree station;
};

TEST_F(DefautsStation, AModeThreeFaultIsRaisedSentWithItsBitAndCleared)
{
    station.commander("fault ac 0 md3 5");
    ASSERT_TRUE(tourner([&] { return ligne("| ON  | AC  | xc8 | ACTUAL_MD3_DEF (OVER_CURRENT_H)"); }));
    RequeteSauvee faute;
    ASSERT_TRUE(tourner([&] { return statut(12, "Faulted", faute); }));
    EXPECT_EQ(faute.codeErreur, "OtherError");
    EXPECT_EQ(faute.info, std::string(14, '0') + "2" + std::string(25, '0'));  // bit 101 alone
    station.commander("fault ac 0 md3 0");
    EXPECT_TRUE(tourner([&] { return ligne("| OFF | AC  | xc8 | ACTUAL_MD3_DEF"); }));
    EXPECT_EQ(station.contexte->get_gestionDefauts()->getMasterCode_pourDefautsActifs(),
              GestionDefauts::AUCUN_DEFAUT);
}

TEST_F(DefautsStation, ABlockedContactorCommandsTheCoil)
{
    station.commander(("record " + station.racine.chemin("/trames.log")).c_str());
    station.commander("fault ac 0 md3 1");
    ASSERT_TRUE(
        tourner([&] { return ligne("| ON  | AC  | xc8 | ACTUAL_MD3_DEF (CONTACTOR_BLOCKED)"); }));
    ASSERT_TRUE(tourner([&] { return ligne("Commande Bobine a minima - demandée"); }));
    EXPECT_EQ(journal.compter("COMMANDE BOBINE A MINIMA"), 1);
    // The AC board's coil frame carries the command in its byte 0.
    EXPECT_TRUE(tourner([&] { return trames().find(" 004005C8#01") != std::string::npos; }));
    EXPECT_TRUE(station.simulateur.attendre("ac: coil 1"));
}

TEST_F(DefautsStation, TheButtonAndTheDoorsPutTheBoardsInEmergencyStop)
{
    station.commander(("record " + station.racine.chemin("/trames.log")).c_str());
    GestionCAN* can = station.contexte->get_gestionCAN();
    ScreenBuffer* ecran = station.contexte->get_screenBuffer();
    EXPECT_TRUE(ecran->get_boot_termine());

    station.commander("estop on");
    ASSERT_TRUE(tourner([&] { return ligne("BOUTON ARRET D'URGENCE - resetable -> activé"); }));
    EXPECT_TRUE(tourner([&] {
        return station.contexte->get_aruResetableDetecte() && ecran->get_etatARU() == 2 &&
               can->get_modeAru() == 1;
    }));
    EXPECT_TRUE(tourner([&] { return trames().find(" 01E00000#02") != std::string::npos; }));

    station.commander("estop off");
    ASSERT_TRUE(tourner([&] { return ligne("BOUTON ARRET D'URGENCE - resetable -> annulé"); }));
    EXPECT_TRUE(tourner([&] { return ecran->get_etatARU() == 0 && can->get_modeAru() == 0; }));

    station.commander("door on");
    ASSERT_TRUE(tourner([&] { return ligne("PORTE(s) OUVERTE(s)"); }));
    EXPECT_TRUE(tourner([&] { return get_porteOuverte() && can->get_modeAru() == 1; }));
    station.commander("door off");
    ASSERT_TRUE(tourner([&] { return ligne("PORTE(s) FERMEE(s)"); }));
    EXPECT_TRUE(tourner([&] { return !get_porteOuverte() && can->get_modeAru() == 0; }));
    // The all-boards frame went out with the mode, then without it.
    const std::string t = trames();
    const std::size_t avec = t.find(" 01E00000#02");
    ASSERT_NE(avec, std::string::npos);
    EXPECT_NE(t.find(" 01E00000#00", avec), std::string::npos);
}

TEST_F(DefautsStation, ASilentDCBoardIsAFaultOfTheWholeStation)
{
    station.commander("silence dc on");
    // 150 passes without a frame: a quicker loop than the station's own, same steps.
    auto tournerVite = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            station.contexte->boucle();
            QThread::msleep(5);
        }
        return condition();
    };
    ASSERT_TRUE(tournerVite(
        [&] { return ligne("| ON  | ORVANTA  | MISSING_CARD_COMMUNICATION_DETECTED"); }));
    // The DC lanes report it. Their charge point has OCPP disabled: each report is built (its
    // creation line) and dropped when queued, and nothing of theirs is saved.
    for (int conID : {1, 2}) {
        const std::string debut = "[PDC 3][StatusNotification] - NEW - conID(" +
                                  std::to_string(conID) +
                                  ") status(Faulted) errorCode(OtherError) infos(";
        std::size_t p = std::string::npos;
        ASSERT_TRUE(tourner([&] { return (p = station.console().find(debut)) != std::string::npos; }))
            << conID;
        const std::string suite = station.console().substr(p + debut.size());
        EXPECT_TRUE(porteBit(suite.substr(0, 40), 12)) << conID << " " << suite.substr(0, 40);
        // The line that follows it.
        const std::size_t fin = suite.find('\n');
        ASSERT_NE(fin, std::string::npos);
        EXPECT_NE(suite.substr(fin + 1, suite.find('\n', fin + 1) - fin - 1)
                      .find("message supprimé: [StatusNotification]"),
                  std::string::npos)
            << suite;
    }
    for (const RequeteSauvee& r : requetesSauvees("StatusNotification"))
        EXPECT_TRUE(r.identite == "BORNE-A" || r.identite == "BORNE-B") << r.identite;
    station.commander("silence dc off");
    EXPECT_TRUE(
        tourner([&] { return ligne("| OFF | ORVANTA  | MISSING_CARD_COMMUNICATION_DETECTED"); }));
}

// Connector 21 kept out of service by its saved availability.
class StationInoperative : public DefautsStation {
protected:
    StationInoperative()
        : DefautsStation([](StationIntegree& s) {
              s.racine.ecrire("/home/root/availability_save_21.txt", "true");
          })
    {
    }
};

TEST_F(StationInoperative, AnUnavailableConnectorWithoutFaultIsNoError)
{
    RequeteSauvee indisponible;
    ASSERT_TRUE(tourner([&] { return statut(21, "Unavailable", indisponible); }));
    EXPECT_EQ(indisponible.codeErreur, "NoError");
    EXPECT_EQ(indisponible.info, "");
}

}  // namespace
