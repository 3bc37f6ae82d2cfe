#pragma once
// The screens' flows end to end, as their tests share them: the station controller composed as
// at start-up with its main loop on the manual station clock, the board simulator on the
// simulated CAN bus, the identification worker on a real users.xml with one administrator badge,
// and the screens' bridge whose panel signals are recorded in order. The user's touches reach
// the screen state machine by name, as the bridge calls it.

#include "centrale_ocpp.h"
#include "enregistreur_panneaux.h"
#include "gridwarden_essai.h"
#include "ihm/config_ihm.h"
#include "ihm/meg.h"
#include "ocpp/gestion_ocpp.h"
#include "station_integree.h"
#include "terminal_essai.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Panneaux = std::vector<std::string>;

constexpr const char* ADMIN = "04A1B2C3";

class EcransStation : public testing::Test {
protected:
    // With avecGridwarden the sessions open on gridwarden, started on a free port with the grid
    // and the station's limits of a small site; otherwise on the scripted service. With
    // avecTerminal the payment gateway links the stand-in payment terminal. With avecCentrale
    // the station talks to the scripted central system (which accepts every identifier).
    explicit EcransStation(bool avecGridwarden = false, bool avecTerminal = false,
                           bool avecCentrale = false)
        : station(
              [this, avecGridwarden, avecTerminal, avecCentrale](StationIntegree& s) {
                  if (avecGridwarden)
                      demarrerGridwarden(s);
                  if (avecTerminal)
                      terminal = std::make_unique<TerminalEssai>();
                  if (avecCentrale) {
                      centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
                      s.infos.set_url_OCPP(centrale->url(), false);
                  }
              },
              true)
    {
    }

    void SetUp() override
    {
        station.infos.set_delayed_charges_enable(true, false);
        station.infos.set_AuthorizeRemoteTxRequests(false, false);
        config = std::make_unique<ConfigIHM>(station.racine.chemin("/home/root/setup.xml"));
        set_configIHM(config.get());
        station.racine.ecrire("/home/root/users.xml",
                              std::string("<USERS><list type=\"admin\" version=\"0\"><user UID=\"") +
                                  ADMIN + "\"/></list></USERS>");
        panneaux.ecouter(&station.bridge);
        // The boot panel its five seconds, then standby.
        EXPECT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
        EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__BOOT", "sigAFF_PANNEAU__VIERGE",
                                      "sigAFF_PANNEAU__VEILLE"}));
    }
    void TearDown() override
    {
        if (HasFailure() && gridwarden)
            std::cerr << "--- gridwarden ---\n" << gridwarden->sortie() << std::flush;
    }

    GestionContexte& contexte() { return *station.contexte; }
    MEG* meg() { return contexte().get_meg(); }
    // Main-loop passes until that panel signal has come (given up once 8 s, unless said
    // otherwise, have passed on the station clock and in real time); the signals stay recorded.
    bool attendrePanneau(const std::string& signal, std::chrono::milliseconds limite = 8s)
    {
        return station.tourner(
            [&] {
                const Panneaux nouveaux = panneaux.prendre();
                recus.insert(recus.end(), nouveaux.begin(), nouveaux.end());
                for (const std::string& s : recus)
                    if (s == signal)
                        return true;
                return false;
            },
            limite);
    }
    // What arrived since the last call, in order.
    Panneaux recus_()
    {
        const std::vector<std::string> reste = panneaux.prendre();
        recus.insert(recus.end(), reste.begin(), reste.end());
        Panneaux pris;
        pris.swap(recus);
        return pris;
    }
    bool etat(int n)
    {
        return station.tourner([&] { return meg()->get_etat() == n; }, 8s);
    }
    // A touch of the screens, as the bridge calls the machine.
    void toucher(const char* methode)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(meg(), methode, Qt::DirectConnection,
                                              Q_ARG(bool, true)));
    }
    // On the parking-time panel: that time ("30 min" unless said otherwise), then the vehicle
    // plugged (the user skipping the wait when the connector cannot see the plug itself), up to
    // the launch panel once the session is open and has its set-point. Meanwhile the station runs
    // in real time: the energy-management service gives its set-point on its own time.
    void choisirTempsEtBrancher(const std::string& branchement, bool passerAttente,
                                const char* temps = "30 min")
    {
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"));
        ASSERT_TRUE(etat(TEST_TEMPS_SELECTIONNE));
        EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_TempsSelectionne",
                                              Qt::DirectConnection, Q_ARG(QString, temps)));
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT"));
        station.cadenceReelle = true;
        station.commander(branchement.c_str());
        if (passerAttente) {
            ASSERT_TRUE(etat(TEST_VE_BRANCHE_CONNECTEUR_CONNU));
            toucherGenerique(1);
        }
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT", 30s))
            << meg()->get_etat();
        station.cadenceReelle = false;
    }
    // Generic button i of the screens.
    void toucherGenerique(int i)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_BoutonGENERIQUE_appuye",
                                              Qt::DirectConnection, Q_ARG(int, i),
                                              Q_ARG(bool, true)));
    }
    // The OCPP requests of that action for that user, as the OCPP manager took them (the one
    // place the tests read the station's OCPP outcomes).
    std::vector<RequeteSauvee> requetesOCPP(const std::string& action,
                                                   const std::string& idTag)
    {
        std::vector<RequeteSauvee> choisies;
        for (const auto& r : requetesSauvees(action))
            if (r.idTag == idTag || idTag.empty())
                choisies.push_back(r);
        return choisies;
    }
    void choisirPrise(int prise)
    {
        toucher("set_session_BoutonRETOUR_appuye");
        ASSERT_TRUE(etat(TEST__PRISE__SELECTIONNEE));
        EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_VoieSelectionnee",
                                              Qt::DirectConnection, Q_ARG(int, prise)));
    }
    // The badge shown to the reader once the reader is on.
    void presenterBadge(const char* badge)
    {
        ASSERT_TRUE(station.tourner(
            [&] { return station.simulateur.sortie().count("reader: on") > lecteursAllumes; },
            8s));
        lecteursAllumes = station.simulateur.sortie().count("reader: on");
        station.commander((std::string("badge ") + badge).c_str());
    }

    void demarrerGridwarden(StationIntegree& s)
    {
        s.infos.set_MODE3_max_current(32, false);
        s.infos.set_MODE3_min_current(6, false);
        s.infos.set_ChaDeMo_max_current(60, false);
        s.infos.set_ChaDeMo_min_current(10, false);
        gridwarden = std::make_unique<GridwardenEssai>("max_current=32\nems_strategy=1\n",
                                                       connectiviteEssai());
        ::setenv("GRIDWARDEN_PORT", std::to_string(gridwarden->port()).c_str(), 1);
    }

    // Times the reader was seen commanded on, up to the last badge shown.
    qsizetype lecteursAllumes = 0;
    std::unique_ptr<GridwardenEssai> gridwarden;
    std::unique_ptr<TerminalEssai> terminal;
    // Declared before the station: the station and its link go first.
    std::unique_ptr<CentraleOCPP> centrale;
    // The interface configuration, published to the station's threads (the OCPP pump reads it
    // for each request's header): declared before the station, so that it outlives them; the
    // station's end withdraws it once its threads are gone.
    std::unique_ptr<ConfigIHM> config;
    // On the manual station clock: the panels' fixed waits pass ten times faster.
    StationIntegree station;
    EnregistreurPanneaux panneaux;
    Panneaux recus;
};
