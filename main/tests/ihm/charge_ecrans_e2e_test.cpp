// Then a charge started by a one-time code typed on the screens, which only a stop code stops,
// whether the station judges the codes or a central system does. And a start the lane refuses,
// asked at the screens or by an SMS the screens complete: its session is closed at the service.
//
// A charge led by the screens from the connector choice to the unplug, in the composed station
// controller with its main loop, the board simulator and gridwarden as the energy-management
// service: the administrator's badge, a parking time, the plug, the session opened at the service,
// its set-point, the launch by the main loop, the StartTransaction, the charge information, the
// stop by the same badge (StopTransaction with the reason Local), the unplug screen, then
// standby once the vehicle has left. On an AC socket and on the CHAdeMO connector, whose charge
// point has OCPP disabled: its transaction requests are dropped when queued.

#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "ecrans_station.h"
#include "identification_essai.h"
#include "remote_management/commandes_sms.h"
#include "remote_management/gestion_sms.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

struct Prise {
    unsigned id;
    const char* nom;
    // The connector sees the plug itself; otherwise the user skips the plug-in wait once
    // plugged.
    bool detecteBranchement;
    // Its charge point speaks OCPP (the DC charge point of the station has it disabled: its
    // transaction requests are dropped when queued).
    bool ocpp;
};

class ChargeParLesEcrans : public EcransStation, public testing::WithParamInterface<Prise> {
protected:
    ChargeParLesEcrans() : EcransStation(true) {}

    // The transaction requests of that kind for the charge: saved, or dropped when queued.
    std::size_t transactions(const std::string& kind)
    {
        if (GetParam().ocpp)
            return requetesOCPP(kind, ADMIN).size();
        return static_cast<std::size_t>(
            compter(station.console(), "message supprimé: [" + kind + "]"));
    }
};

TEST_P(ChargeParLesEcrans, FromTheConnectorChoiceToTheUnplug)
{
    const unsigned id = GetParam().id;
    Session* session = station.connecteur(id)->get_session();
    choisirPrise(static_cast<int>(id));
    presenterBadge(ADMIN);
    // The session is opened at the service, which gives its set-point; the main loop launches
    // the charge once the screens confirmed it.
    choisirTempsEtBrancher("plug " + std::to_string(id), !GetParam().detecteBranchement);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(recus_(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                  "sigAFF_PANNEAU__BADGE__ACQUISITION",
                                  "sigAFF_PANNEAU__BADGE__VALIDATION",
                                  "sigAFF_PANNEAU__BADGE__ACCEPTE",
                                  "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION",
                                  "sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT",
                                  "sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
                                  "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT"}));
    EXPECT_TRUE(session->estConfirmee());
    EXPECT_NE(session->get_consigne(), 0);
    EXPECT_TRUE(gridwarden->attendre("Session reference is " + session->get_referenceSession()));
    EXPECT_TRUE(gridwarden->attendre("New setpoints have been sent for session (" +
                                     session->get_referenceSession() + ")"));
    ASSERT_TRUE(station.tourner([&] { return transactions("StartTransaction") == 1; }));
    if (GetParam().ocpp) {
        EXPECT_EQ(requetesOCPP("StartTransaction", ADMIN)[0].connecteur, id % 10);
    }
    ASSERT_TRUE(station.tourner([&] { return session->chargeNotifieeLancee(); }));
    const std::string console = station.console();
    EXPECT_NE(console.find("charge notifiée [en cours de lancement]"), std::string::npos);

    // Back on standby, the user picks the connector again: its charge, then the stop.
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
    choisirPrise(static_cast<int>(id));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"));
    ASSERT_TRUE(etat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    toucherGenerique(1);
    presenterBadge(ADMIN);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"));
    station.commander(("unplug " + std::to_string(id)).c_str());
    // The vehicle gone, or the unplug screen's 50 s over (a cable that stays attached to the
    // station, or a plug the connector cannot see): standby.
    ASSERT_TRUE(station.tourner([&] { return meg()->get_etat() == AFF_PANNEAU__VEILLE__B; }, 20s));
    EXPECT_EQ(recus_(),
              (Panneaux{"sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE",
                        "sigAFF_PANNEAU__PRISE__SELECTION",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS",
                        "sigAFF_PANNEAU__BADGE__ACQUISITION",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE",
                        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE",
                        "sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE"}));
    // The charge closed (an AC charge once the vehicle has left): its transaction ends Local.
    ASSERT_TRUE(station.tourner([&] { return transactions("StopTransaction") == 1; }));
    if (GetParam().ocpp) {
        EXPECT_EQ(requetesOCPP("StopTransaction", ADMIN)[0].raison, RAISON_LOCAL);
    }
    EXPECT_TRUE(station.tourner([&] { return session->estFermee(); }));
    EXPECT_TRUE(station.tourner(
        [&] { return station.contexte->get_puissance()->get_voiesEnCharge().empty(); }));
    // Launched once.
    EXPECT_EQ(transactions("StartTransaction"), 1u);
}

// The driver picks 5 minutes: the lane ends the charge when they have passed on the station
// clock, and the service was told that stay. The ended charge keeps that duration on its page
// while the vehicle stays plugged, and its billing line says the same once the vehicle leaves.
class TempsParLesEcrans : public EcransStation {
protected:
    TempsParLesEcrans() : EcransStation(true) {}
};

TEST_F(TempsParLesEcrans, ThePickedTimeEndsTheChargeWhichKeepsItsDuration)
{
    Session* session = station.connecteur(12)->get_session();
    // The session's set-point server listens (its port may be held a while by another run).
    ASSERT_TRUE(station.tourner([&] { return session->serveurEnEcoute(); }, 60s));
    choisirPrise(12);
    presenterBadge(ADMIN);
    choisirTempsEtBrancher("plug 12", false, "5 min");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(station.tourner([&] { return session->chargeNotifieeLancee(); }));
    EXPECT_NE(station.console().find("Commande start sur voie 12 -> temps: 5 min"), std::string::npos);
    EXPECT_EQ(station.voie(12)->get_tempsSelectionne(), QTime(0, 5));
    EXPECT_EQ(session->get_serveurEVSE()->get_configuration().user_parking_time, 300);

    // Five minutes of charge once its transaction has started.
    ASSERT_TRUE(station.tourner([&] { return station.voie(12)->get_infosTransaction()->get_started(); }));
    station.horloge->advance(std::chrono::minutes(5));
    ASSERT_TRUE(station.tourner([&] { return session->chargeNotifieeTerminee(); }));
    EXPECT_NE(station.console().find("voie 12 - détection temps sélectionné atteint"), std::string::npos);

    // Back on standby, the driver picks the socket again: the ended charge, its duration.
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
    choisirPrise(12);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS"));
    const QString duree = station.bridge.get_charge_temps_ecoule();
    EXPECT_TRUE(duree.startsWith("00:05:")) << duree.toStdString();
    // 20 s later on the page (within its 30 s): the same duration.
    station.horloge->advance(std::chrono::seconds(20));
    int passes = 0;
    station.tourner([&] { return ++passes > 2; });
    ASSERT_EQ(meg()->get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS);
    EXPECT_EQ(station.bridge.get_charge_temps_ecoule().toStdString(), duree.toStdString());

    station.commander("unplug 12");
    ASSERT_TRUE(station.tourner([&] { return requetesOCPP("StopTransaction", ADMIN).size() == 1; }, 20s));
    EXPECT_NE(station.console().find("Temps de facturation: " + duree.toStdString()), std::string::npos);
    EXPECT_TRUE(station.tourner([&] { return session->estFermee(); }));
}

// The codes judged by the station itself (local method), or the sample's set-up: a central
// system that accepts every identifier it is asked about (server method).
class CodeParLesEcrans : public EcransStation, public testing::WithParamInterface<bool> {
protected:
    CodeParLesEcrans() : EcransStation(true, false, GetParam()) {}
    void SetUp() override
    {
        EcransStation::SetUp();
        config->set_methodeAuthentification(GetParam() ? 0 : 1, false);
        if (!GetParam())
            return;
        // Registered at the central system: the identifiers go to it from now on.
        PDC_Infos_OCPP* infos = contexte().get_modele()->get_PDC(10)->get_infosOCPP();
        ASSERT_TRUE(station.tourner([&] { return infos->estEnLigne(); }, 20s));
    }

    // The code of that key now on the station clock (or a few steps ahead).
    std::string code(const std::string& cle, int pasEnAvance = 0)
    {
        const long maintenant =
            static_cast<long>(std::chrono::system_clock::to_time_t(station.horloge->wall()));
        return "c/" + oracle(cle, maintenant + 30L * pasEnAvance);
    }
    // Typed on the identification page once it waits for an identifier, as the page sends it.
    void taper(const std::string& saisie)
    {
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__BADGE__ACQUISITION"));
        ASSERT_TRUE(etat(TEST_ID_ACQUIS_ATTENTEAFFICHEE));
        station.bridge.set_session_saisieTOTP(QString::fromStdString(saisie));
    }
    // From standby to the identification page of the charge running on socket 12.
    void demanderArret()
    {
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
        recus_();
        choisirPrise(12);
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"));
        ASSERT_TRUE(etat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
        toucherGenerique(1);
    }
    int arrets() { return compter(station.console(), "commande stop sur voie 12"); }
    // The requests of that kind for that user: as the central system received them, or as the
    // station saved them without one.
    std::size_t requetes(const std::string& action, const std::string& idTag)
    {
        if (!GetParam())
            return requetesOCPP(action, idTag).size();
        std::size_t n = 0;
        for (const Json::Value& r : centrale->requetes(action))
            n += idTag.empty() ||
                 r["envelope"].asString().find(">" + idTag + "<") != std::string::npos;
        return n;
    }
};

TEST_P(CodeParLesEcrans, AUseCodeStartsAChargeThatOnlyAStopCodeStops)
{
    Session* session = station.connecteur(12)->get_session();
    choisirPrise(12);
    const std::string depart = code(station.infos.get_TOTP_keyB());
    taper(depart);
    choisirTempsEtBrancher("plug 12", false);
    ASSERT_FALSE(HasFatalFailure());
    // With a central system, the start code was its to judge.
    EXPECT_EQ(requetes("Authorize", depart), GetParam() ? 1u : 0u);
    ASSERT_TRUE(station.tourner([&] { return requetes("StartTransaction", depart) == 1; }));
    ASSERT_TRUE(station.tourner([&] { return session->chargeNotifieeLancee(); }));

    // The code the charge started with, typed again by anyone who saw it, a fresh use code and
    // the administrator's badge: none stops the charge, and the refusal page says why. The start
    // code has served once when the station judged it; a central system judged it without the
    // station, which sees a valid use code.
    std::vector<std::string> tapes{depart};
    struct Autre {
        const char* nom;
        std::function<void()> presenter;
        int motif;
    };
    const Autre autres[] = {
        {"the start code again", [&] { taper(depart); },
         GetParam() ? MOTIF_REFUS_PAS_CODE_ARRET : MOTIF_REFUS_CODE_DEJA_UTILISE},
        {"a fresh use code",
         [&] {
             tapes.push_back(code(station.infos.get_TOTP_keyB(), 2));
             taper(tapes.back());
         },
         MOTIF_REFUS_PAS_CODE_ARRET},
        {"the administrator's badge", [&] { presenterBadge(ADMIN); }, MOTIF_REFUS_AUTRE_ID},
    };
    for (const Autre& autre : autres) {
        SCOPED_TRACE(autre.nom);
        // The reader comes on again for this identification (a typed code did not count).
        lecteursAllumes = station.simulateur.sortie().count("reader: on");
        ASSERT_NO_FATAL_FAILURE(demanderArret());
        autre.presenter();
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__BADGE__REFUS", 30s));
        // As the refusal page reads it.
        EXPECT_EQ(station.bridge.get_motifRefus(), autre.motif);
        Panneaux vus = recus_();
        EXPECT_EQ(std::count(vus.begin(), vus.end(), "sigAFF_PANNEAU__BADGE__ACCEPTE"), 0);
        EXPECT_EQ(arrets(), 0);
        EXPECT_TRUE(session->estOuverte());
    }
    EXPECT_EQ(compter(station.console(), "Session ouverte sur le connecteur " +
                                             station.connecteur(12)->get_nom() +
                                             " mais l'ID ne correspond pas"),
              1);

    // The user's stop code stops it, judged by the station whatever the method.
    ASSERT_NO_FATAL_FAILURE(demanderArret());
    const std::string arret = code(station.infos.get_TOTP_keyA());
    tapes.push_back(arret);
    taper(arret);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE", 30s));
    EXPECT_TRUE(station.tourner([&] { return arrets() == 1; }));
    EXPECT_EQ(requetes("Authorize", arret), 0u);
    station.commander("unplug 12");
    ASSERT_TRUE(station.tourner([&] { return requetes("StopTransaction", "") == 1; }, 20s));
    if (!GetParam()) {
        EXPECT_EQ(requetesOCPP("StopTransaction", "")[0].raison, RAISON_LOCAL);
    }
    EXPECT_TRUE(station.tourner([&] { return session->estFermee(); }));

    // No line of the whole run shows a typed code, with or without its "c/": its digits are a
    // secret until they expire, and the start code is the charge's idTag, printed at every step
    // of the charge.
    const std::string console = station.console();
    const auto chiffre = [&](std::size_t p) {
        return p < console.size() && std::isdigit(static_cast<unsigned char>(console[p]));
    };
    for (const std::string& tape : tapes) {
        const std::string chiffres = tape.substr(2);
        for (std::size_t p = console.find(chiffres); p != std::string::npos;
             p = console.find(chiffres, p + 1))
            EXPECT_TRUE(chiffre(p - 1) || chiffre(p + chiffres.size()))
                << tape << " in: " << console.substr(console.rfind('\n', p) + 1, 200);
    }
    EXPECT_NE(console.find("c/******"), std::string::npos);
}

// Who asks for the charge that the screens then lead: the driver at the screens, or an SMS start
// (not an order) that the driver completes there. Either way the screens open the session.
class LancementRefuse;
struct Demande {
    const char* nom;
    void (LancementRefuse::*demander)();
    // The panels up to the parking time's.
    std::vector<std::string> panneaux;
};

// The screens' session of socket 12 is opened and waits for its set-point when its connector
// faults; the set-point then comes, the screens confirm the start, and the lane refuses it. The
// session is closed at the service and the driver sees what a start that does not come showed
// before: the launch panel, then standby. Once the fault is cleared the connector takes the next
// session.
class LancementRefuse : public EcransStation, public testing::WithParamInterface<Demande> {
public:
    void parLesEcrans()
    {
        choisirPrise(12);
        presenterBadge(ADMIN);
    }
    void parSMS()
    {
        station.infos.set_SkipUserActionsOnRemoteStartTxRequests(false, false);
        contexte().get_commandesSMS()->get_gestionSMS().nouvelle_commande(
            std::string("SMSOPE303;") + ADMIN + ";12");
        ASSERT_TRUE(etat(TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION));
        toucherGenerique(2);
    }
};

TEST_P(LancementRefuse, TheSessionIsClosedAtTheServiceAndThePanelsStay)
{
    Session* session = station.connecteur(12)->get_session();
    VoieDeCharge* voie = station.voie(12);
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().demander)());
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION"));
    ASSERT_TRUE(etat(TEST_TEMPS_SELECTIONNE));
    EXPECT_TRUE(QMetaObject::invokeMethod(meg(), "set_session_TempsSelectionne",
                                          Qt::DirectConnection, Q_ARG(QString, "30 min")));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT"));
    // In real time from here: the board's fault reaches the lane on its own time, within the
    // screens' wait for the set-point.
    station.cadenceReelle = true;
    station.commander("plug 12");
    ASSERT_TRUE(etat(TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE));
    station.commander("fault ac 0 md3 5");
    ASSERT_TRUE(station.tourner([&] { return voie->get_statutConnecteur() == STATUT_EN_DEFAUT; }));
    ServeurEVSE* serveur = session->get_serveurEVSE();
    ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 16,
                                       serveur->get_ipAddr()),
              1);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT"));
    ASSERT_TRUE(station.tourner([&] { return session->estFermee(); }));
    const std::string console = station.console();
    EXPECT_NE(console.find("Commande start sur voie 12 -> start non effectué"), std::string::npos);
    EXPECT_NE(console.find("Session reference (R1) lancement refusé par la voie 12 -> fermeture"),
              std::string::npos);
    const std::vector<Json::Value> arrets = station.service->requetes(2);
    ASSERT_EQ(arrets.size(), 1u);
    EXPECT_EQ(arrets[0]["session_ref"].asString(), "R1");
    station.cadenceReelle = false;
    ASSERT_TRUE(etat(AFF_PANNEAU__VEILLE__B));
    Panneaux attendus = GetParam().panneaux;
    for (const char* p : {"sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION",
                          "sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT",
                          "sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
                          "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT",
                          "sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE"})
        attendus.push_back(p);
    EXPECT_EQ(recus_(), attendus);

    station.commander("fault ac 0 md3 0");
    ASSERT_TRUE(station.tourner([&] { return voie->get_statutConnecteur() != STATUT_EN_DEFAUT; }));
    EXPECT_TRUE(station.ouvrirSession(12, "SUIVANT", 16));
}

INSTANTIATE_TEST_SUITE_P(
    Demandes, LancementRefuse,
    testing::Values(Demande{"Ecrans", &LancementRefuse::parLesEcrans,
                            {"sigAFF_PANNEAU__PRISE__SELECTION",
                             "sigAFF_PANNEAU__BADGE__ACQUISITION",
                             "sigAFF_PANNEAU__BADGE__VALIDATION",
                             "sigAFF_PANNEAU__BADGE__ACCEPTE"}},
                    Demande{"Sms", &LancementRefuse::parSMS,
                            {"sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION"}}),
    [](const testing::TestParamInfo<Demande>& info) { return info.param.nom; });

INSTANTIATE_TEST_SUITE_P(Methodes, CodeParLesEcrans, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "CentralSystem" : "Local";
                         });

INSTANTIATE_TEST_SUITE_P(Prises, ChargeParLesEcrans,
                         testing::Values(Prise{12, "AC", true, true}, Prise{31, "CHAdeMO", false, false}),
                         [](const testing::TestParamInfo<Prise>& info) { return info.param.nom; });

}  // namespace
