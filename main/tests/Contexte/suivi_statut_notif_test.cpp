// The lanes' status notifier: the OCPP status of each lane status, the 2 s settling of a new
// status, the immediate report, the last status kept across a restart in the lane's status
// file, the connector in use, and the Preparing of a free connector whose group is busy or
// while the station charges as many vehicles as it may.

#include "Contexte/suivi_statut_notif.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Cartes/gestion_defauts.h"
#include "journal_qt.h"
#include "suivi_essai.h"
#include "sauvegarde_essai.h"

#include <cstdio>

namespace {

const std::string FICHIER_11 = "/home/root/statut_save_11.txt";

class SuiviStatutNotifEssai : public SuiviEssai {
protected:
    // The OCPP statuses reported so far, oldest first.
    std::vector<std::string> rapports() const
    {
        std::vector<std::string> r;
        for (const RequeteSauvee& requete : requetes("StatusNotification"))
            r.push_back(requete.statut);
        return r;
    }
    std::string dernierRapport() const
    {
        const auto r = rapports();
        return r.empty() ? std::string() : r.back();
    }
    // Asks the lane for an immediate report and steps it once.
    void rapportImmediat(VoieDeCharge& voie)
    {
        voie.demanderStatusNotification(true);
        voie.actualiser_statutNotif();
    }
};

TEST(SuiviStatutNotif, EachLaneStatusHasItsOcppStatusErrorCodeAndInformation)
{
    struct Cas {
        int statut;
        std::string defauts, ocpp, code, info;
    };
    const std::vector<Cas> cas = {
        {0, "", "Available", "NoError", ""},
        {1, "", "Unavailable", "NoError", ""},
        {2, "", "Reserved", "NoError", ""},
        {3, "", "Unavailable", "NoError", ""},
        {3, "M12", "Unavailable", "OtherError", "M12"},
        {4, "", "Faulted", "NoError", ""},
        {4, "M12 M40", "Faulted", "OtherError", "M12 M40"},
        {5, "M12", "Charging", "NoError", ""},
        {6, "", "Preparing", "NoError", ""},
        {7, "", "SuspendedEVSE", "NoError", ""},
        {8, "", "SuspendedEV", "NoError", ""},
        {9, "M12", "Finishing", "NoError", ""},
        {10, "M12", "Unavailable", "NoError", ""},
        {-1, "", "Unavailable", "NoError", ""},
    };
    for (const Cas& c : cas) {
        const SuiviStatutNotif::Notification n = SuiviStatutNotif::notificationPour(c.statut, c.defauts);
        EXPECT_EQ(n.statut, c.ocpp) << c.statut << " " << c.defauts;
        EXPECT_EQ(n.codeErreur, c.code) << c.statut << " " << c.defauts;
        EXPECT_EQ(n.info, c.info) << c.statut << " " << c.defauts;
    }
}

TEST_F(SuiviStatutNotifEssai, AnImmediateReportCarriesTheLaneConnectorAndChargePoint)
{
    VoieDeCharge& voie = creerVoie(12);
    statut(12, STATUT_EN_DEFAUT);
    reprendreCapture();
    rapportImmediat(voie);

    const auto r = requetes("StatusNotification");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].connecteur, 2u);
    EXPECT_EQ(r[0].statut, "Faulted");
    // A board without fault manager has no fault text: no information, no error.
    EXPECT_EQ(r[0].codeErreur, "NoError");
    EXPECT_EQ(r[0].info, "");
    EXPECT_EQ(r[0].identite, "BORNE-A");
    EXPECT_EQ(r[0].vendeur, "Vendeur");
    EXPECT_NE(texteSauve().find(r[0].idMessage), std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/statut_save_12.txt"), "4");
    EXPECT_FALSE(voie.get_statusNotificationDemandee());
    EXPECT_NE(sortie().find("[ V   12] StatusNotification ponctuel -> demande prise en compte"),
              std::string::npos);
}

// The station's active faults go with a faulted connector, and with an unavailable one only
// while some fault is active: a connector out of service on request is not an error.
TEST_F(SuiviStatutNotifEssai, AFaultedOrUnavailableConnectorCarriesTheActiveFaults)
{
    GestionDefauts defauts(nullptr);
    reprendreCapture();
    EsclaveAC carte("ac1", 1, 200, 1, "Borne", "1", &defauts, nullptr);
    for (int g : {0, 1}) {
        carte.A().ecrire(g, 6, 1);
        carte.C().ecrire(g, 52, 1);
    }
    carte.declarerDefautsVariante(0);
    VoieDeCharge voie(1, 12, true, &carte, ocpp.get(), &modele);
    voie.set_statutsNotifDemarres(true);
    // Bit 101: digit 25 from the right, value 2.
    const std::string bit101 = std::string(14, '0') + "2" + std::string(25, '0');
    struct Cas {
        int code;  // mode-3 fault code of the lane's group
        int statut;
        const char* ocpp;
        const char* erreur;
        std::string info;
    };
    const Cas cas[] = {
        {0, STATUT_INDISPONIBLE, "Unavailable", "NoError", ""},
        {0, STATUT_EN_DEFAUT, "Faulted", "OtherError", GestionDefauts::AUCUN_DEFAUT},
        {5, STATUT_INDISPONIBLE, "Unavailable", "OtherError", bit101},
        {5, STATUT_EN_DEFAUT, "Faulted", "OtherError", bit101},
    };
    JournalQt journal;  // the fault lines
    for (const Cas& c : cas) {
        carte.C().ecrire(1, 8, c.code);
        defauts.repetable();
        statut(12, c.statut);
        rapportImmediat(voie);
        const auto r = requetes("StatusNotification");
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().statut, c.ocpp) << c.code;
        EXPECT_EQ(r.back().codeErreur, c.erreur) << c.code << " " << c.ocpp;
        EXPECT_EQ(r.back().info, c.info) << c.code << " " << c.ocpp;
    }
}

TEST_F(SuiviStatutNotifEssai, ANewStatusIsReportedOnlyOnceItHasHeldForTwoSeconds)
{
    struct Pas {
        int avance;        // ms before the step
        int statut;        // the lane's status at the step
        const char* rapport;  // the status reported at the step, or none
    };
    struct Cas {
        const char* nom;
        const char* fichier;  // the status file before the lane starts; null: none
        std::vector<Pas> pas;
    };
    const std::vector<Cas> cas = {
        {"available to charging", "0",
         {{0, 5, nullptr}, {1900, 5, nullptr}, {100, 5, "Charging"}, {100, 5, nullptr},
          {5000, 5, nullptr}}},
        {"charging and back to available within 1 s", "0",
         {{0, 5, nullptr}, {1000, 0, nullptr}, {1000, 0, nullptr}, {100, 0, nullptr},
          {3000, 0, nullptr}}},
        {"charging then suspended by the vehicle within 2 s", "0",
         {{0, 5, nullptr}, {1000, 8, nullptr}, {1000, 8, nullptr}, {100, 8, nullptr},
          {1900, 8, nullptr}, {100, 8, "SuspendedEV"}}},
        {"the status reported before the restart", "5", {{0, 5, nullptr}, {3000, 5, nullptr}}},
        {"no status file: unavailable was the last one", nullptr,
         {{0, 3, nullptr}, {3000, 3, nullptr}, {0, 0, nullptr}, {2000, 0, "Available"}}},
        {"a status file without a valid status", "12\n",
         {{0, 0, nullptr}, {2000, 0, "Available"}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.fichier != nullptr)
            racine.ecrire(FICHIER_11, c.fichier);
        statut(11, c.pas.front().statut);
        VoieDeCharge& voie = creerVoie(11);
        std::string dernier;
        for (size_t i = 0; i < c.pas.size(); ++i) {
            const Pas& p = c.pas[i];
            avancer(p.avance);
            statut(11, p.statut);
            const size_t avant = rapports().size();
            voie.actualiser_statutNotif();
            const auto apres = rapports();
            if (p.rapport == nullptr) {
                EXPECT_EQ(apres.size(), avant) << "step " << i;
            } else {
                ASSERT_EQ(apres.size(), avant + 1) << "step " << i;
                EXPECT_EQ(apres.back(), p.rapport) << "step " << i;
                dernier = p.rapport;
            }
        }
        if (!dernier.empty()) {
            EXPECT_EQ(racine.lire(FICHIER_11), dernier == "Charging"      ? "5"
                                               : dernier == "SuspendedEV" ? "8"
                                                                          : "0");
        }
        voies.clear();
        std::remove(racine.chemin(FICHIER_11).c_str());
    }
}

TEST_F(SuiviStatutNotifEssai, TheLastReportedStatusSurvivesARestart)
{
    statut(11, STATUT_EN_CHARGE);
    {
        VoieDeCharge& voie = creerVoie(11);
        voie.actualiser_statutNotif();
        avancer(2000);
        voie.actualiser_statutNotif();
        ASSERT_EQ(rapports(), std::vector<std::string>{"Charging"});
        voies.clear();
    }
    EXPECT_EQ(racine.lire(FICHIER_11), "5");

    // The same status after the restart is not reported again...
    reprendreCapture();
    VoieDeCharge& voie = creerVoie(11);
    EXPECT_NE(sortie().find("Last known status restored to 5 ( CHARGING )"), std::string::npos);
    for (int i = 0; i < 40; ++i) {
        avancer(100);
        voie.actualiser_statutNotif();
    }
    EXPECT_EQ(rapports().size(), 1u);
    // ...except for the immediate report asked when the notifications start.
    rapportImmediat(voie);
    EXPECT_EQ(rapports(), (std::vector<std::string>{"Charging", "Charging"}));
    // A new status after the restart is reported as usual.
    statut(11, STATUT_FIN_DE_CHARGE);
    voie.actualiser_statutNotif();
    avancer(2000);
    voie.actualiser_statutNotif();
    EXPECT_EQ(dernierRapport(), "Finishing");
    EXPECT_EQ(racine.lire(FICHIER_11), "9");
}

TEST_F(SuiviStatutNotifEssai, ASettingBackOfTheStationClockDoesNotHoldAReportBack)
{
    VoieDeCharge& voie = creerVoie(11);
    rapportImmediat(voie);
    statut(11, STATUT_EN_CHARGE);
    voie.actualiser_statutNotif();
    horloge.setWall(horloge.wall() - std::chrono::hours(1));
    avancer(2000);
    voie.actualiser_statutNotif();
    EXPECT_EQ(dernierRapport(), "Charging");
}

TEST_F(SuiviStatutNotifEssai, AnImmediateReportIsSentAtOnceWhateverTheWait)
{
    racine.ecrire(FICHIER_11, "0");
    VoieDeCharge& voie = creerVoie(11);
    // Equal to the last reported status: reported all the same.
    rapportImmediat(voie);
    EXPECT_EQ(rapports(), std::vector<std::string>{"Available"});
    // During the wait of a new status: that status at once.
    statut(11, STATUT_RESERVE);
    voie.actualiser_statutNotif();
    avancer(500);
    rapportImmediat(voie);
    EXPECT_EQ(rapports(), (std::vector<std::string>{"Available", "Reserved"}));
    EXPECT_EQ(racine.lire(FICHIER_11), "2");
}

TEST_F(SuiviStatutNotifEssai, TheNotifierRunsOnlyOnceTheLaneNotificationsAreOn)
{
    VoieDeCharge& voie = creerVoie(11);
    voie.set_statutsNotifDemarres(false);
    voie.demanderStatusNotification(true);
    voie.actualiser_statutNotif();
    EXPECT_TRUE(requetes("StatusNotification").empty());
    EXPECT_TRUE(voie.get_statusNotificationDemandee());
    voie.set_statutsNotifDemarres(true);
    voie.actualiser_statutNotif();
    EXPECT_EQ(requetes("StatusNotification").size(), 1u);
}

TEST_F(SuiviStatutNotifEssai, TheConnectorIsInUseForTheStatusesOfACharge)
{
    VoieDeCharge& voie = creerVoie(11);
    EXPECT_FALSE(voie.vehiculePresent());
    const std::vector<std::pair<int, bool>> cas = {
        {STATUT_OCCUPE, true},      {STATUT_RESERVE, false},   {STATUT_EN_CHARGE, true},
        {STATUT_INDISPONIBLE, false}, {STATUT_PREPARATION, true}, {STATUT_EN_DEFAUT, false},
        {STATUT_PAUSE_EVSE, true},  {STATUT_DISPONIBLE, false}, {STATUT_PAUSE_EV, true},
        {STATUT_FIN_DE_CHARGE, true},
    };
    for (const auto& [valeur, enUsage] : cas) {
        statut(11, valeur);
        rapportImmediat(voie);
        EXPECT_EQ(voie.vehiculePresent(), enUsage) << valeur;
    }
    // A lane without notifier never counts as in use.
    EXPECT_FALSE(voieEF->vehiculePresent());
}

TEST_F(SuiviStatutNotifEssai, AFreeConnectorIsPreparingWhileItsGroupIsBusyOrTheChargesAreAtTheirMaximum)
{
    ConnectorStatusGroup groupe(1);
    groupe.ajouterConnecteur(connecteur(11));
    VoieDeCharge& voie = creerVoie(11);
    struct Cas {
        uint32_t maximum;
        int enUsage;  // lanes in use, as the main loop counts them
        bool cableBranche;
        const char* rapport;
    };
    const std::vector<Cas> cas = {
        {2, 0, false, "Available"},  {2, 1, false, "Available"}, {2, 2, false, "Preparing"},
        {2, 3, false, "Preparing"},  {1, 1, false, "Preparing"}, {2, 0, true, "Preparing"},
        {2, 2, true, "Preparing"},
    };
    for (const Cas& c : cas) {
        infos.set_concurrent_charges_max(c.maximum, false);
        voie.set_nombreVehiculesPresents(c.enUsage);
        connecteur(11)->get_cables().get_cableVehicule().set_branche(c.cableBranche);
        rapportImmediat(voie);
        EXPECT_EQ(dernierRapport(), c.rapport) << c.maximum << " " << c.enUsage << " " << c.cableBranche;
        // A free connector is not in use, even when it is reported Preparing.
        EXPECT_FALSE(voie.vehiculePresent());
    }
    // The same rule through the settling: a cable plugged into a free connector.
    connecteur(11)->get_cables().get_cableVehicule().set_branche(false);
    voie.set_nombreVehiculesPresents(0);
    rapportImmediat(voie);
    connecteur(11)->get_cables().get_cableVehicule().set_branche(true);
    voie.actualiser_statutNotif();
    avancer(2000);
    voie.actualiser_statutNotif();
    EXPECT_EQ(dernierRapport(), "Preparing");
    EXPECT_EQ(racine.lire(FICHIER_11), "6");
}

TEST_F(SuiviStatutNotifEssai, WithoutOcppManagerNothingIsTakenAsReported)
{
    VoieDeCharge voie(0, 11, true, ac.get(), nullptr, &modele);
    voie.set_statutsNotifDemarres(true);
    reprendreCapture();
    rapportImmediat(voie);
    EXPECT_NE(sortie().find("[ X ][ V   11] StatusNotification -> pas de gestionnaire OCPP"),
              std::string::npos);
    EXPECT_FALSE(racine.existe(FICHIER_11));
}

}  // namespace
