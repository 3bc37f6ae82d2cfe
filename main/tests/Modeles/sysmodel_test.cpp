// The station model: build, lookups, forcing and its propagation, reservations through the
// model update, the dumps, and reservations made from other threads while the update runs.

#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A model with the chosen number of charge points of two EF connectors each, under a station
// root and a manual clock.
class Modele : public testing::Test {
protected:
    // Model whose build step creates the requested number of charge points, each with two EF
    // connectors. construireModele calls the build step.
    class ModeleEF : public SysModel {
    public:
        explicit ModeleEF(int pdcs) : nombre(pdcs) {}

    protected:
        void construire() override
        {
            for (int i = 0; i < nombre; ++i) {
                // Charge points are numbered 10, 20, 30, and so on, so the connectors are 11, 12,
                // 21, 22, and so on.
                PDC* pdc = creerPDC();
                pdc->creerConnecteurEF();
                pdc->creerConnecteurEF();
            }
        }
        const int nombre;
    };

    // The manual clock replaces the platform clock for each test and is removed afterwards.
    // Reservation expiry therefore follows horloge.advance, not real time.
    void SetUp() override { plateforme::installerHorloge(&horloge); }
    void TearDown() override { plateforme::installerHorloge(nullptr); }

    void construire(int pdcs)
    {
        assurerAppliQt();
        CaptureStdout();
        modele = std::make_unique<ModeleEF>(pdcs);
        modele->construireModele();
        GetCapturedStdout();
    }
    // One model update; its log lines.
    std::string actualiser()
    {
        CaptureStdout();
        modele->actualiser();
        return GetCapturedStdout();
    }
    // Wraps the model's reserver with defaults of 600 s and tag "TAG". It keeps the log in
    // sortieReservation and returns 1 when placed and 0 when refused.
    int reserver(const std::string& id, unsigned connecteur, int64_t duree = 600,
                 const std::string& tag = "TAG", const std::string& parent = "")
    {
        CaptureStdout();
        const int resultat =
            modele->reserver(std::make_unique<Reservation>(id, tag, parent, duree, connecteur));
        sortieReservation = GetCapturedStdout();
        return resultat;
    }
    // Id 0 is the station model itself; otherwise a charge point with that id, else the connector.
    // The id must exist.
    bool reserve(unsigned id) const
    {
        const UniteDeControle* u = id == 0 ? static_cast<UniteDeControle*>(modele.get())
                                   : modele->get_PDC(id) ? static_cast<UniteDeControle*>(modele->get_PDC(id))
                                                         : modele->get_connecteur(id);
        return u->get_reservationUnite()->estActive();
    }
    // Same lookup without the station case, returning the unit's current status value.
    int statut(unsigned id) const
    {
        const UniteDeControle* u = modele->get_PDC(id) ? static_cast<UniteDeControle*>(modele->get_PDC(id))
                                                       : modele->get_connecteur(id);
        return u->get_etat()->get_statut().get_valeur();
    }

    RacineStation racine;
    // A fixed starting instant makes runs repeatable.
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1700000000)};
    std::unique_ptr<SysModel> modele;
    std::string sortieReservation;
};

TEST_F(Modele, BuildNumbersChargePointsAndLooksUpConnectors)
{
    assurerAppliQt();
    // A model that was never built has no operative charge point, and its displayed connectors
    // count as unavailable.
    SysModel vide;
    EXPECT_TRUE(vide.aucunPDCOperatif());
    EXPECT_TRUE(vide.connecteursAffichesIndisponibles());
    CaptureStdout();
    vide.creerPDC();
    vide.creerPDC();
    vide.creerPDC();
    const std::string sortie = GetCapturedStdout();
    for (const char* ligne : {"[       ] new PDC 10", "[       ] new PDC 20", "[       ] new PDC 30"})
        EXPECT_NE(sortie.find(ligne), std::string::npos) << ligne;

    construire(2);
    EXPECT_EQ(modele->get_nombrePDC(), 2u);
    EXPECT_EQ(modele->get_nombreConnecteurs(), 4u);
    // Ranks start at 1 over all connectors in build order. With four connectors, ranks 0 and 5
    // give null.
    EXPECT_EQ(modele->get_connecteurParRang(1)->get_id(), 11u);
    EXPECT_EQ(modele->get_connecteurParRang(3)->get_id(), 21u);
    EXPECT_EQ(modele->get_connecteurParRang(0), nullptr);
    EXPECT_EQ(modele->get_connecteurParRang(5), nullptr);
    EXPECT_EQ(modele->get_connecteur(22), modele->get_PDC(20)->get_connecteur(22));
    EXPECT_EQ(modele->get_PDC(30), nullptr);
    EXPECT_EQ(modele->get_PDCParIdentite("BB"), nullptr);
    EXPECT_EQ(modele->get_PDCParIdentite(modele->get_PDC(20)->get_infosOCPP()->get_identity()),
              modele->get_PDC(20));
    // Hiding connector 12 removes it from the displayed ids.
    modele->get_connecteur(12)->get_infosEcran().set_affiche(false);
    EXPECT_EQ(modele->get_idsConnecteursAffiches(), (std::vector<unsigned>{11, 21, 22}));
    // One update brings the new connectors into service.
    actualiser();
    EXPECT_FALSE(modele->aucunPDCOperatif());
    EXPECT_FALSE(modele->connecteursAffichesIndisponibles());
}

TEST_F(Modele, ForcingRefusals)
{
    construire(2);
    actualiser();
    bool refus = false;
    CaptureStdout();
    // Forcing charge point 10 returns 1 and writes "true" to its availability_save file, as the
    // last argument is true here.
    EXPECT_EQ(modele->forcerIndisponibilite(10, true, refus, true), 1);
    EXPECT_FALSE(refus);
    EXPECT_EQ(modele->forcerIndisponibilite(99, true, refus, true), 0);
    EXPECT_TRUE(refus);
    // refus is reset by hand because a later call that is not refused does not clear it.
    refus = false;
    std::string sortie = GetCapturedStdout();
    EXPECT_TRUE(modele->get_PDC(10)->get_etat()->get_disponibilite().estForcee());
    EXPECT_EQ(racine.lire("/home/root/availability_save_10.txt"), "true");
    EXPECT_NE(sortie.find("[ X ][       ] Forçage de l'indisponibilité: con.id 99 inconnu -> annulé "),
              std::string::npos);

    // An update first spreads the charge point's forcing to connector 11. Releasing 11 is then
    // refused because its parent is forced, while forcing it again is not refused.
    actualiser();
    CaptureStdout();
    EXPECT_EQ(modele->forcerIndisponibilite(11, false, refus, true), 0);
    EXPECT_TRUE(refus);
    refus = false;
    EXPECT_EQ(modele->forcerIndisponibilite(11, true, refus, true), 0);
    EXPECT_FALSE(refus);
    EXPECT_EQ(modele->forcerIndisponibilite(21, false, refus, true), 0);
    sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find(" con.id 11 a son parent forcé à inoperative"), std::string::npos);
    EXPECT_NE(sortie.find(" con.id 11 déjà forcé à inoperative"), std::string::npos);
    EXPECT_NE(sortie.find(" con.id 21 n'est déjà plus forcé à inoperative"), std::string::npos);

    // A forced connector in fault stays forced until the fault clears.
    CaptureStdout();
    modele->forcerIndisponibilite(21, true, refus, false);
    GetCapturedStdout();
    // Muting connector 21's card puts it in fault once updated. Releasing its forcing is then
    // refused.
    modele->get_connecteur(21)->set_carteMuette(true);
    actualiser();
    CaptureStdout();
    EXPECT_EQ(modele->forcerIndisponibilite(21, false, refus, false), 0);
    sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find(" con.id 21 est en défaut"), std::string::npos);
}

TEST_F(Modele, StationForcingPropagatesAndReleaseCascades)
{
    construire(2);
    actualiser();
    bool refus = false;
    CaptureStdout();
    modele->forcerIndisponibilite(10, true, refus, true);
    // The station is id 0. Its forcing reaches the charge points and connectors as
    // forced-by-parent in one update.
    modele->forcerIndisponibilite(0, true, refus, true);
    GetCapturedStdout();
    actualiser();
    for (unsigned id : {10u, 20u})
        EXPECT_TRUE(modele->get_PDC(id)->get_etat()->get_disponibilite().estForceeParParent());
    // The connector statuses lag one update: still available here, and unavailable after the next
    // one.
    for (unsigned id : {11u, 12u, 21u, 22u}) {
        EXPECT_TRUE(modele->get_connecteur(id)->get_etat()->get_disponibilite().estForceeParParent());
        EXPECT_EQ(statut(id), STATUT_DISPONIBLE);
    }
    actualiser();
    for (unsigned id : {11u, 12u, 21u, 22u})
        EXPECT_EQ(statut(id), STATUT_INDISPONIBLE);
    EXPECT_TRUE(modele->aucunPDCOperatif());
    EXPECT_TRUE(modele->connecteursAffichesIndisponibles());

    // Connector 21 forced on its own as well; then the station is released.
    CaptureStdout();
    modele->get_connecteur(21)->get_etat()->forcer(true, true);
    // Releasing the station unwinds one level per update. First the charge points with their saved
    // file, then the connectors, including 21, which had also been forced on its own.
    modele->forcerIndisponibilite(0, false, refus, true);
    GetCapturedStdout();
    std::string sortie = actualiser();
    EXPECT_NE(sortie.find("[ PDC 10] disponibilité: parent n'est plus en INOPERATIVE / FORCED"),
              std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/availability_save_10.txt"), "false");
    EXPECT_TRUE(modele->get_connecteur(21)->get_etat()->get_disponibilite().estForcee());
    sortie = actualiser();
    EXPECT_NE(sortie.find("[ CON 21] disponibilité: parent n'est plus en INOPERATIVE / FORCED"),
              std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/availability_save_21.txt"), "false");
    actualiser();
    for (unsigned id : {11u, 12u, 21u, 22u})
        EXPECT_EQ(statut(id), STATUT_DISPONIBLE);
}

TEST_F(Modele, MaintenanceRestoredInTreeOrder)
{
    racine.ecrire("/home/root/availability_save_20.txt", "true");
    // The leading newline keeps connector 12's file from restoring a forcing. Restoration rewrites
    // it as "false" and writes "false" for the station too.
    racine.ecrire("/home/root/availability_save_12.txt", "\ntrue");
    construire(2);
    CaptureStdout();
    modele->restaurerMaintenance();
    const std::string sortie = GetCapturedStdout();
    EXPECT_TRUE(modele->get_PDC(20)->get_etat()->get_disponibilite().estForcee());
    EXPECT_FALSE(modele->get_connecteur(12)->get_etat()->get_disponibilite().estForcee());
    EXPECT_EQ(racine.lire("/home/root/availability_save_0.txt"), "false");
    EXPECT_EQ(racine.lire("/home/root/availability_save_12.txt"), "false");
    EXPECT_EQ(racine.lire("/home/root/availability_save_20.txt"), "true");
    const auto station = sortie.find("[ ALL  0] Maintenance mode : restoration");
    const auto pdc10 = sortie.find("[ PDC 10] Maintenance mode : restoration");
    const auto con11 = sortie.find("[ CON 11] Maintenance mode : restoration");
    const auto pdc20 = sortie.find("[ PDC 20] Maintenance mode : restoration");
    // Restoration runs depth-first: station, charge point 10, its connector 11, and then charge
    // point 20.
    EXPECT_LT(station, pdc10);
    EXPECT_LT(pdc10, con11);
    EXPECT_LT(con11, pdc20);
}

TEST_F(Modele, ConnectorReservationSpreadsOverItsChargePoint)
{
    construire(2);
    actualiser();
    // One update spreads a reservation on connector 11 to its charge point and to sibling 12.
    // Neither charge point 20 nor the station is touched.
    EXPECT_EQ(reserver("7", 11), 1);
    const std::string sortie = actualiser();
    EXPECT_TRUE(reserve(11) && reserve(10) && reserve(12));
    EXPECT_FALSE(reserve(20) || reserve(0));
    EXPECT_NE(sortie.find("[ PDC 10] Réservation: report de CON 11 sur PDC 10"), std::string::npos);
    EXPECT_NE(sortie.find("[ PDC 10] Réservation: report de PDC 10 sur CON 12"), std::string::npos);
    // A single StatusNotification is sent, for charge point 10.
    EXPECT_EQ(compter(sortie, "STATUSNOTIFICATION RESERVED -> PDC 10"), 1);
    EXPECT_EQ(statut(10), STATUT_RESERVE);
    EXPECT_EQ(statut(12), STATUT_RESERVE);

    std::array<bool, NOMBRE_VOIES_MAX> table{};
    // The table is indexed by unit id and marks every unit holding a reservation for that tag.
    modele->get_reservationsPourID(table, "TAG", "");
    EXPECT_TRUE(table[10] && table[11] && table[12]);
    EXPECT_FALSE(table[0] || table[20]);

    CaptureStdout();
    // Cancelling ends all three copies; an unknown id returns false.
    EXPECT_TRUE(modele->annulerReservation("7"));
    EXPECT_FALSE(modele->annulerReservation("8"));
    const std::string fin = GetCapturedStdout();
    EXPECT_EQ(compter(fin, "[ ID( 7   ) CON.ID(11) ] terminée"), 3);
    EXPECT_FALSE(reserve(10) || reserve(11) || reserve(12));
    // Announced once per holder, never again.
    reserver("9", 11);
    EXPECT_EQ(compter(actualiser(), "STATUSNOTIFICATION RESERVED"), 0);
}

TEST_F(Modele, ReservationEndsEverywhereWhenItsConnectorGoesOutOfService)
{
    construire(1);
    actualiser();
    reserver("7", 11);
    actualiser();
    bool refus = false;
    CaptureStdout();
    // Forcing connector 11 out of service ends the reservation on all three units within two
    // updates.
    modele->forcerIndisponibilite(11, true, refus, false);
    GetCapturedStdout();
    actualiser();
    actualiser();
    EXPECT_FALSE(reserve(11) || reserve(10) || reserve(12));
}

TEST_F(Modele, ExpiryEndsEveryCopyInOneUpdate)
{
    construire(1);
    actualiser();
    // The reservation lasts 60 s: it is still active at 59 s and ends on every unit in the update
    // at 60 s.
    reserver("7", 11, 60);
    actualiser();
    horloge.advance(std::chrono::seconds(59));
    actualiser();
    EXPECT_TRUE(reserve(11) && reserve(10) && reserve(12));
    // Expired at the very second of its expiry.
    horloge.advance(std::chrono::seconds(1));
    const std::string sortie = actualiser();
    EXPECT_EQ(compter(sortie, "(expirée) terminée"), 3);
    EXPECT_FALSE(reserve(11) || reserve(10) || reserve(12));
}

TEST_F(Modele, ChargeStartedUsesTheReservationUp)
{
    construire(1);
    actualiser();
    reserver("7", 11);
    actualiser();
    // A charge starting on sibling 12, not on reserved connector 11, also uses up the reservation
    // on every copy.
    modele->get_connecteur(12)->set_enCharge(true);
    actualiser();
    EXPECT_FALSE(reserve(11) || reserve(10) || reserve(12));
}

TEST_F(Modele, RefusedAndPlacedReservations)
{
    construire(1);
    actualiser();
    EXPECT_EQ(reserver("5", 99), 0);
    EXPECT_NE(sortieReservation.find(" - con.id 99 inconnu -> annulée "), std::string::npos);
    // Reserving the charge point itself is placed, and the reservation is named after the unit
    // that holds it.
    EXPECT_EQ(reserver("5", 10), 1);
    EXPECT_TRUE(reserve(10));
    EXPECT_EQ(modele->get_PDC(10)->get_reservationUnite()->get_reservation()->get_nomUnite(), "PDC 10");
    bool refus = false;
    CaptureStdout();
    modele->annulerToutesReservations();
    modele->forcerIndisponibilite(12, true, refus, false);
    GetCapturedStdout();
    // A reservation on a connector forced out of service is refused, as is a null reservation.
    EXPECT_EQ(reserver("6", 12), 0);
    EXPECT_NE(sortieReservation.find(" - con.id 12 n'est pas disponible -> annulée"), std::string::npos);
    CaptureStdout();
    EXPECT_EQ(modele->reserver(nullptr), 0);
    EXPECT_NE(GetCapturedStdout().find("Réservation: informations manquantes, annulée "), std::string::npos);
}

TEST_F(Modele, ReusedIdReplacesEveryCopy)
{
    construire(1);
    actualiser();
    reserver("7", 11, 600, "A");
    actualiser();
    // The reused id is reported as already in use on each of its three copies, then replaced.
    // After an update, connector 11 carries the new tag "B" even though the new request named 12.
    EXPECT_EQ(reserver("7", 12, 600, "B"), 1);
    EXPECT_EQ(compter(sortieReservation, "( ! )[       ] l'ID de réservation 7 est déjà utilisé sur "), 3);
    actualiser();
    EXPECT_EQ(modele->get_connecteur(11)->get_reservationUnite()->get_reservation()->get_idTag(), "B");
}

TEST_F(Modele, StationWideReservationMovesToTheLastFreeChargePoint)
{
    construire(3);
    actualiser();
    // A station-wide reservation stays on the station and is also matched by its parent id under
    // another tag.
    EXPECT_EQ(reserver("G", 0, 600, "TAG", "PARENT"), 1);
    actualiser();
    EXPECT_TRUE(reserve(0));
    EXPECT_FALSE(reserve(10) || reserve(20) || reserve(30));
    std::array<bool, NOMBRE_VOIES_MAX> table{};
    modele->get_reservationsPourID(table, "AUTRE", "PARENT");
    EXPECT_TRUE(table[0]);

    // With 11 and 21 charging, charge point 30 is the only free one. The second update moves the
    // reservation there, and a third spreads it to 31 and 32.
    modele->get_connecteur(11)->set_enCharge(true);
    modele->get_connecteur(21)->set_enCharge(true);
    actualiser();
    std::string sortie = actualiser();
    EXPECT_NE(sortie.find("Réservation globale: report sur PDC 30"), std::string::npos);
    actualiser();
    EXPECT_TRUE(reserve(30) && reserve(31) && reserve(32));

    // When 21 stops charging, two updates cancel the move and bring the reservation back to the
    // station.
    modele->get_connecteur(21)->set_enCharge(false);
    actualiser();
    sortie = actualiser();
    EXPECT_NE(sortie.find("Réservation globale: report sur PDC 30 annulé "), std::string::npos);
    EXPECT_TRUE(reserve(0));
    EXPECT_FALSE(reserve(30));
}

TEST_F(Modele, DumpsMatchTheGoldenText)
{
    installerSetupEssai(racine);
    assurerAppliQt();
    CaptureStdout();
    ModeleEssai essai;
    essai.construireModele();
    GetCapturedStdout();
    EXPECT_EQ(essai.get_PDC(10)->get_infosOCPP()->get_identity(), "BORNE-A");
    CaptureStdout();
    essai.afficherArmature();
    essai.afficherModele();
    // sansDates strips the timestamps so the dumps can be compared with the golden text.
    EXPECT_EQ(sansDates(GetCapturedStdout()), lireFichierTexte(GOLDEN_DIR "/modele_dumps.txt"));
}

TEST_F(Modele, ReservationsFromTwoThreadsWhileTheUpdateRuns)
{
    construire(2);
    actualiser();
    std::atomic<bool> fin{false};
    CaptureStdout();
    // The update loop runs continuously on its own thread until fin is set after both clients have
    // finished.
    std::thread miseAJour([&] {
        while (!fin)
            modele->actualiser();
    });
    auto client = [&](unsigned connecteur, const char* prefixe) {
        for (int i = 0; i < 200; ++i) {
            // Each client cycles through five ids (a0 to a4, or b0 to b4), reserving, updating,
            // querying and cancelling each time.
            const std::string id = prefixe + std::to_string(i % 5);
            modele->reserver(std::make_unique<Reservation>(id, "T", "", 600, connecteur));
            modele->actualiser();
            std::array<bool, NOMBRE_VOIES_MAX> table{};
            modele->get_reservationsPourID(table, "T", "");
            modele->annulerReservation(id);
        }
    };
    std::thread premier(client, 11, "a");
    std::thread second(client, 22, "b");
    premier.join();
    second.join();
    fin = true;
    miseAJour.join();
    // After a final cancel-all and update, no unit, the station included, may keep a reservation.
    modele->annulerToutesReservations();
    modele->actualiser();
    GetCapturedStdout();
    for (unsigned id : {0u, 10u, 11u, 12u, 20u, 21u, 22u})
        EXPECT_FALSE(reserve(id)) << id;
}

}  // namespace
