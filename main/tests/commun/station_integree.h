#pragma once
// The whole station controller in one process, as the integration test and the context
// benchmark run it: a station root with the sample set-up (the product's two AC sides and its DC
// charge point), the board simulator (BOARD_SIM) on a private simulated CAN bus, a scripted
// energy-management service on loopback, the screens' bridge, and the context manager composed as
// at start-up. The caller's thread is the context thread: tourner() runs the real main-loop cycle
// (events, commands and reset, one pass, 100 ms) until a condition holds. On a manual station clock
// each cycle moves the clock by its 100 ms instead and pauses 10 ms of real time for the simulator
// and the workers, so that the station's delays pass ten times faster than real time.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/evse.h"
#include "Sessions/session.h"
#include "bus_can_simule.h"
#include "console_fichier.h"
#include "Bancaire/nfc_io_gateway.h"
#include "Cartes/gestion_aru.h"
#include "Cartes/gestion_can.h"
#include "gestion_contexte.h"
#include "identification/gestion_id_validation.h"
#include "ihm/interactions_qml_cpp.h"
#include "Cartes/gestion_defauts.h"
#include "modele_essai.h"
#include "service_ems_essai.h"
#include "station_simulee.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

class StationIntegree {
public:
    // Standard output goes to console.txt in the root meanwhile; a test that fails shows it on
    // standard error at the end. avantComposition runs once the root, the boards and the station
    // information are ready, just before the context is composed (to start a peer and point the
    // station at it). With horlogeManuelle every thread paces itself on a manual clock that each
    // loop cycle moves 100 ms.
    // racineExistante: the station root of an earlier run, used as it is and kept (a controller
    // started again after it was killed); none: a fresh temporary root.
    explicit StationIntegree(const std::function<void(StationIntegree&)>& avantComposition = {},
                             bool horlogeManuelle = false, const std::string& racineExistante = {})
        : racine(racineExistante), horloge(horlogeManuelle ? &bus.horloge : nullptr)
    {
        // Every thread paces itself on the station clock: the real one unless asked otherwise.
        plateforme::installerHorloge(horloge);
        razEtatGlobal();
        installerSetupEssai(racine);
        racine.ecrire("/home/root/BornePrincipale.txt",
                      "identity\nBORNE\nmaxCurrentDC\n30000\nmaxCurrentAC\n32000\n");
        if (!simulateur.estPret())
            throw std::runtime_error("board simulator not started");
        console_.capturer(racine.chemin("/console.txt"));
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        // Started after the simulator: no thread runs when the simulator is forked.
        service = std::make_unique<ServiceEMSEssai>();
        ::setenv("GRIDWARDEN_PORT", std::to_string(service->port()).c_str(), 1);
        infos.importer("BornePrincipale.txt", "/home/root/");
        set_infosBorne(&infos);
        if (avantComposition)
            avantComposition(*this);
        contexte = std::make_unique<GestionContexte>(&bridge);
        contexte->composer();
    }

    ~StationIntegree()
    {
        // A charge a failed test left running is stopped and its vehicle leaves, so that no
        // sequence outlives its lane.
        Puissance* puissance = contexte->get_puissance();
        if (!puissance->get_voiesEnCharge().empty()) {
            for (VoieDeCharge* voie : listeVoies) {
                voie->set_commande(COMMANDE_ARRET);
                simulateur.commander(("unplug " + std::to_string(voie->get_id())).c_str());
            }
            tourner([&] { return puissance->get_voiesEnCharge().empty(); });
        }
        // The workers end their loops; their threads then quit and each is deleted with its
        // manager, before the boards they read go.
        arreterTravailleur(contexte->get_gestionDefauts());
        arreterTravailleur(contexte->get_gestionARU());
        arreterTravailleur(contexte->get_gestionIDValidation());
        arreterTravailleur(contexte->get_gestionCAN());
        arreterTravailleur(contexte->get_gatewayNFC());
        delete contexte->get_gestionModbus();
        // The context's end joins the OCPP threads, which reach the lanes (a StartTransaction's
        // answer, a charge file emptied once its StopTransaction is saved): the lanes go after.
        contexte.reset();
        for (VoieDeCharge* voie : listeVoies)
            delete voie;
        listeVoies.clear();
        for (Esclave* carte : listeEsclaves)
            delete carte;
        listeEsclaves.clear();
        console_.rendre();
        // A failed test shows what the station said: its console goes with the root.
        if (testing::Test::HasFailure())
            std::cerr << "--- console of the station ---\n" << console() << std::flush;
        ::unsetenv("GRIDWARDEN_PORT");
        set_infosBorne(nullptr);
        razEtatGlobal();
        plateforme::installerHorloge(nullptr);
    }

    // Main-loop cycles until the condition holds; false once the limit has passed. On the manual
    // station clock the limit must have passed on both clocks: the station's (cycles of 100 ms,
    // however slowly a loaded machine runs them), for what the station does in its own time, and
    // the real one, for what peers do in theirs.
    bool tourner(const std::function<bool()>& condition,
                 std::chrono::milliseconds limite = std::chrono::seconds(30))
    {
        const auto fin = std::chrono::steady_clock::now() + limite;
        std::chrono::milliseconds tempsStation{0};
        while (!condition()) {
            if (std::chrono::steady_clock::now() > fin && (!horloge || tempsStation > limite))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            contexte->executerCommandesEtReset();
            contexte->boucle();
            if (horloge) {
                horloge->advance(std::chrono::milliseconds(100));
                tempsStation += std::chrono::milliseconds(100);
                ::usleep(cadenceReelle ? 100000 : 10000);
            } else {
                ::usleep(100000);
            }
        }
        return true;
    }

    void commander(const char* commande) { simulateur.commander(commande); }

    VoieDeCharge* voie(unsigned id) const
    {
        for (VoieDeCharge* v : listeVoies)
            if (v->get_id() == id)
                return v;
        return nullptr;
    }
    Connecteur* connecteur(unsigned id) const { return contexte->get_modele()->get_connecteur(id); }

    // Opens the user's session of the connector and has the service give it its set-point. A
    // live energy-management service may push set-points of its own at any time: once one set-point
    // that is not zero has reached the session, it can start, whichever source gave it.
    bool ouvrirSession(unsigned id, const std::string& badge, int consigne)
    {
        Session* session = connecteur(id)->get_session();
        if (!session->ouvrir(badge, 0, false, false))
            return false;
        ServeurEVSE* serveur = session->get_serveurEVSE();
        if (!tourner([&] { return serveur->get_port() != 0; }))
            return false;
        if (ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), consigne,
                                     serveur->get_ipAddr()) != 1)
            return false;
        return tourner([&] {
            const auto courant = serveur->get_max_current_setpoint();
            const auto puissance = serveur->get_max_power_setpoint();
            return courant == consigne || puissance == consigne ||
                   (consigne != 0 && (courant != 0 || puissance != 0));
        });
    }

    std::string console() { return console_.lire(); }

    template <class Travailleur>
    static void arreterTravailleur(Travailleur* travailleur)
    {
        const QPointer<QThread> fil = travailleur->thread();
        travailleur->arreter();
        for (int i = 0; i < 500 && !fil.isNull(); ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(10);
        }
    }

    RacineStation racine;
    BusCanSimule bus;
    plateforme::ManualClock* const horloge;  // null: the real clock
    // On the manual clock, each cycle lasts its 100 ms of real time too: while a peer that runs
    // on its own real time (the energy-management service) must answer within a station delay.
    bool cadenceReelle = false;
    SimulateurCartes simulateur;
    ChargePointInfos infos;
    std::unique_ptr<ServiceEMSEssai> service;
    // The screens' bridge, which the screen state machine's panel signals reach.
    InteractionsQMLCPP bridge{nullptr};
    std::unique_ptr<GestionContexte> contexte;

private:
    ConsoleFichier console_;
};
