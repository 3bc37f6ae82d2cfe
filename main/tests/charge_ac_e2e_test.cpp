// An AC charge end to end on the simulated CAN bus, against the board simulator playing the AC
// board: the lane's start command creates the sequence, B1 goes out in the AC command frame, the
// board starts charging, the sequence confirms the start and runs its meter-values worker; the
// charge then ends by the stop command or by the unplug, the board stops, and once the vehicle
// is gone the sequence closes and its thread is gone.
//
// This thread plays the least of the main loop: the lane's flags into the connector, the
// connector from the board, the model update, and the AC command frame when one is pending.

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "bus_can_simule.h"
#include "modele_essai.h"
#include "station_simulee.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class ChargeACBout : public testing::Test {
protected:
    void SetUp() override
    {
        plateforme::installerHorloge(nullptr);  // the CAN thread and the boards pace themselves
        razEtatGlobal();
        installerSetupEssai(racine);
        simulateur = std::make_unique<SimulateurCartes>();
        ASSERT_TRUE(simulateur->estPret());

        CaptureStdout();
        modele.construireModele();
        listeEsclaves = {&ac};
        voie = std::make_unique<VoieDeCharge>(0, 12, false, &ac, nullptr, &modele);
        listeVoies = {voie.get()};
        puissance = std::make_unique<Puissance>(nullptr, nullptr, nullptr);
        voie->set_puissance(puissance.get());
        protocole = std::make_unique<ProtocoleCartes>();
        can = protocole->get();
    }

    void TearDown() override
    {
        protocole.reset();
        simulateur.reset();
        GetCapturedStdout();
        listeVoies.clear();
        listeEsclaves.clear();
    }

    void commander(const char* commande) { simulateur->commander(commande); }

    // One pass of the main loop's lane step and model update.
    void boucle()
    {
        Connecteur* c = modele.get_connecteur(12);
        c->set_enCharge(voie->get_sequenceEnCours());
        c->set_chargeLancee(voie->get_chargeLancee());
        c->set_finSequenceEnCours(voie->get_finSequenceEnCours());
        c->actualiserDepuisCarte(ac, 0);
        modele.actualiser();
        if (voie->get_commandeACDemandee()) {
            voie->set_commandeACDemandee(false);
            QMetaObject::invokeMethod(can, "slot_CAN_commande_ac", Qt::QueuedConnection,
                                      Q_ARG(uint, voie->get_datagroup()));
        }
        QCoreApplication::processEvents();
    }

    // Runs the main loop until the condition holds; false after 20 s.
    bool jusqua(const std::function<bool()>& condition)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            boucle();
            QThread::msleep(20);
        }
        return true;
    }

    int statut() const { return voie->get_statutConnecteur(); }

    // Starts a charge with the vehicle plugged and waits for its confirmation; the thread of
    // the sequence.
    QPointer<QThread> lancerCharge()
    {
        commander("plug 12");
        EXPECT_TRUE(jusqua([&] { return modele.get_connecteur(12)->get_cables().estBranche(); }));
        EXPECT_EQ(voie->executerCommande(COMMANDE_LANCEMENT, false), 0);
        const QPointer<QThread> thread = puissance->get_threadCharge(12);
        EXPECT_FALSE(thread.isNull());
        EXPECT_EQ(ac.B().lire(0, 1), 3);
        EXPECT_TRUE(jusqua([&] { return statut() == STATUT_EN_CHARGE; }));
        EXPECT_TRUE(jusqua([&] { return voie->get_chargeLancee(); }));
        EXPECT_EQ(ac.B().lire(0, 1), 0);
        EXPECT_EQ(get_chargeEnCours(12), 0);
        return thread;
    }

    // The charge ends: the board stops, the vehicle leaves, the sequence closes and is gone.
    void finirCharge(const QPointer<QThread>& thread, bool debrancher)
    {
        EXPECT_TRUE(jusqua([&] { return voie->get_finSequenceEnCours(); }));
        EXPECT_TRUE(jusqua([&] { return statut() != STATUT_EN_CHARGE; }));
        EXPECT_EQ(ac.B().lire(0, 1), 1);
        if (debrancher)
            commander("unplug 12");
        EXPECT_TRUE(jusqua([&] { return thread.isNull(); }));
        EXPECT_TRUE(puissance->get_voiesEnCharge().empty());
        EXPECT_TRUE(voie->get_sequenceCloturee());
        EXPECT_FALSE(voie->get_sequenceEnCours());
        EXPECT_EQ(get_chargeEnCours(12), 1);
        EXPECT_TRUE(voie->get_infosTransaction()->get_cmdStop());
    }

    BusCanSimule bus;
    RacineStation racine;
    std::unique_ptr<SimulateurCartes> simulateur;
    ModeleEssai modele;
    EsclaveAC ac{"ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr};
    std::unique_ptr<VoieDeCharge> voie;
    std::unique_ptr<Puissance> puissance;
    std::unique_ptr<ProtocoleCartes> protocole;
    GestionCAN* can = nullptr;
};

TEST_F(ChargeACBout, StopCommandEndsTheChargeThenTheUnplugClosesIt)
{
    const QPointer<QThread> thread = lancerCharge();
    voie->executerCommande(COMMANDE_ARRET, false);
    finirCharge(thread, true);
    EXPECT_EQ(voie->get_etatCommande(), RAISON_LOCAL);
    const std::string s = GetCapturedStdout();
    CaptureStdout();
    EXPECT_NE(s.find("voie 12 - charge confirmée comme lancée"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - arret metervalues"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - Metervalues: terminés"), std::string::npos);
    EXPECT_NE(s.find("voie 12 - ---------- FIN DE SEQUENCE MD3 -------FIN"), std::string::npos);
}

TEST_F(ChargeACBout, UnplugDuringTheChargeStopsItWithEvDisconnected)
{
    const QPointer<QThread> thread = lancerCharge();
    commander("unplug 12");
    finirCharge(thread, false);
    EXPECT_EQ(voie->get_etatCommande(), RAISON_EV_DISCONNECTED);
    const std::string s = GetCapturedStdout();
    CaptureStdout();
    EXPECT_NE(s.find("voie 12 - unplugged cable detected"), std::string::npos);
    EXPECT_NE(s.find("raison de fin de charge: affectée à [ EVDisconnected ]"), std::string::npos);
}

}  // namespace
