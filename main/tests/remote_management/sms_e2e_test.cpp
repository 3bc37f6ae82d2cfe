// Proof of the SMS command path: messages built by the decoder's test oracle
// (smsunpack/tests/sms_encoder.py), decoded by the real smsunpack into the shared-memory segment
// that the composed station controller reads, with the board simulator on the simulated bus.

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "contexte_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "outils_test.h"
#include "remote_management/commandes_sms.h"
#include "sms_essai.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// The message of that JSON object (sms_encoder.py) decoded by smsunpack into the segment.
void envoyerSMS(const std::string& segment, const std::string& verrou, const std::string& objet)
{
    const test_sms::MessageOracle message = test_sms::encoder(objet);
    const test_sms::Execution e =
        test_sms::executer({"-m", segment, "-l", verrou, "-i", message.hexa});
    EXPECT_EQ(e.statut, 0) << e.sortie;
    EXPECT_EQ(e.sortie.find("s3cret"), std::string::npos) << e.sortie;
}

class PreuveSms : public testing::Test {
protected:
    void envoyer(const std::string& objet) { envoyerSMS(nom.nom(), verrou, objet); }

    // The sessions' set-point servers on free ports, whatever else runs on the machine.
    struct PortsLibres {
        PortsLibres() { ::setenv("STATION_EVSE_PORT_BASE", "0", 1); }
        ~PortsLibres() { ::unsetenv("STATION_EVSE_PORT_BASE"); }
    } portsLibres;
    test_sms::NomSegment nom;
    test_sms::DossierTemporaire dossier;
    const std::string verrou = dossier / "lock";
    StationIntegree station{[this](StationIntegree& s) {
        installerCommandesSMS(s.racine);
        activerCommandesSMS(s.infos, nom.nom(), verrou);
    }};
};

TEST_F(PreuveSms, ApnSettingsRunTheConnectivityScriptAndNoSecretIsLogged)
{
    ASSERT_TRUE(station.contexte->get_commandesSMS()->lecteurActif());
    envoyer(R"({"type":100,"variables":["apn.example","jean","s3cret"]})");
    ASSERT_TRUE(station.tourner(
        [&] { return station.racine.existe("/sbin/kill.log") || station.racine.existe("/sbin/pidof.log"); }));
    EXPECT_EQ(station.racine.lire("/home/root/connectivity.sh.log"),
              "cwd: " + station.racine.chemin("/home/root") +
                  "\n-w\n--apn\napn.example\n--login\njean\n--password\ns3cret\n--\n");
    EXPECT_EQ(station.racine.lire("/sbin/ifdown.log"), "wwan0\n");
    const std::string console = station.console();
    EXPECT_NE(console.find("Nouvelle commande: SMSOPE100;apn.example;***;***"), std::string::npos)
        << console;
    EXPECT_NE(console.find("[ACTION][SETAPNLOGINPASS]  PASS: ***"), std::string::npos) << console;
    EXPECT_EQ(console.find("s3cret"), std::string::npos);
    EXPECT_EQ(console.find("jean"), std::string::npos);
}

TEST_F(PreuveSms, StopAllTransactionsEndsARunningCharge)
{
    ASSERT_TRUE(station.ouvrirSession(12, "BADGE-SMS", 20));
    station.commander("plug 12");
    Connecteur* c = station.connecteur(12);
    ASSERT_TRUE(station.tourner([&] { return c->get_cables().estBranche(); }));
    VoieDeCharge* voie = station.voie(12);
    voie->get_infosCharge()->set_idTag("BADGE-SMS");
    voie->set_commande(COMMANDE_LANCEMENT);
    ASSERT_TRUE(station.tourner([&] { return voie->get_chargeLancee(); }));

    envoyer(R"({"type":207})");
    ASSERT_TRUE(station.tourner([&] { return voie->get_finSequenceEnCours(); }));
    EXPECT_EQ(voie->get_etatCommande(), RAISON_REMOTE);
    station.commander("unplug 12");
    Puissance* puissance = station.contexte->get_puissance();
    EXPECT_TRUE(station.tourner([&] { return puissance->get_voiesEnCharge().empty(); }));
    EXPECT_NE(station.console().find("[ACTION][STOPALLTRANSACTIONS] "), std::string::npos);
}

TEST_F(PreuveSms, ReserveNowMakesAConnectorReservedUntilAllReservationsAreCancelled)
{
    envoyer(R"({"type":302,"variables":["11","3600","TAG-R","7"]})");
    ASSERT_TRUE(station.tourner([&] { return station.voie(11)->get_statutConnecteur() == STATUT_RESERVE; }));
    // The SMS commands' own thread says so after the reservation, which the loop may show first.
    EXPECT_TRUE(station.tourner([&] {
        return station.console().find("[ACTION][RESERVENOW] -> Accepted") != std::string::npos;
    }));
    envoyer(R"({"type":206})");
    EXPECT_TRUE(station.tourner([&] { return station.voie(11)->get_statutConnecteur() == STATUT_DISPONIBLE; }));
}

// The reset never returns: the station's context runs in a child process whose reboot command
// (the machine-command stub) ends it as a reboot ends the program.
TEST(PreuveSmsReset, SoftResetReachesTheRebootCommand)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    assurerAppliQt();
    RacineStation racine;
    installerCommandesSMS(racine);
    test_sms::NomSegment nom;
    test_sms::DossierTemporaire dossier;
    const std::string journal = racine.chemin() + "/contexte.log";
    EXPECT_EXIT(
        {
            ::alarm(60);  // never a hung test: SIGALRM is not the signal expected
            std::freopen(journal.c_str(), "w", stdout);
            razEtatGlobal();
            racine.ecrire("/home/root/BornePrincipale.txt", "identity\nST-1\n");
            ChargePointInfos infos;
            infos.importer("BornePrincipale.txt", "/home/root/");
            activerCommandesSMS(infos, nom.nom(), dossier / "lock");
            set_infosBorne(&infos);
            HorlogeRapide horloge;
            plateforme::installerHorloge(&horloge);
            GestionContexte contexte{nullptr};
            GestionContexteEssai essai{contexte};
            essai.preparerBoucle();
            essai.creerOCPP();
            envoyerSMS(nom.nom(), dossier / "lock", R"({"type":200})");
            ::setenv("STUB_COMMANDE_SIGNAL_PARENT", "1", 1);
            for (;;) {
                contexte.executerCommandesEtReset();
                ::usleep(10000);
            }
        },
        testing::KilledBySignal(SIGTERM), "");
    const std::string sortie = racine.lire("/contexte.log");
    EXPECT_NE(sortie.find("[ACTION][SOFTRESET] "), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("************ RESET ************* "), std::string::npos) << sortie;
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

}  // namespace
