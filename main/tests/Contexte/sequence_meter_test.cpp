// The meter-values worker: the MeterValues cadence at the charge point's sample
// interval (0 disables them), the saves of the charge file at each MeterValues, when the
// transaction id first arrives and 16 passes after the last save, the end on the stop byte, the
// worker on its own thread paced by the test clock, and neither its saves nor its MeterValues
// once the charge is closed.
//
// To see at which pass the charge file was last written, the test gives the charge an energy of
// 1000 Wh times the pass number before each pass: the file's meterStop tells the pass.

#include "Contexte/fil_meter.h"
#include "Contexte/sequence_meter.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "voies_essai.h"
#include "sauvegarde_essai.h"

#include <QPointer>

#include <cstdlib>

namespace {

class MeterEssai : public VoiesEssai {
protected:
    void SetUp() override
    {
        VoiesEssai::SetUp();
        ocpp = std::make_unique<GestionOCPP>(nullptr, nullptr);
        voie = std::make_unique<VoieDeCharge>(1, 12, false, ac.get(), ocpp.get(), &modele);
        voie->set_puissance(puissance.get());
        voie->get_infosCharge()->set_idTag("ABC");
        listeVoies = {voie.get()};
        set_chargeEnCours(12, 0);
    }

    void TearDown() override
    {
        listeVoies.clear();
        voie.reset();
        ocpp.reset();
        VoiesEssai::TearDown();
    }

    void intervalle(int secondes)
    {
        modele.get_PDC(10)->get_infosOCPP()->set_meterValueSampleInterval(secondes, false);
    }

    // The pass whose energy the charge file holds; 0 when the file is empty or absent.
    int passeSauvee()
    {
        const std::string ligne = racine.lire("/home/root/charge_save_12.txt");
        const auto p = ligne.find(" meterStop ");
        return p == std::string::npos ? 0 : std::atoi(ligne.c_str() + p + 11) / 1000;
    }

    struct Journal {
        std::vector<int> mesures;  // passes that sent MeterValues
        std::vector<int> sauvegardes;  // passes that wrote the charge file
    };
    // Runs the passes first to last of the worker, the charge's energy telling the pass.
    Journal passes(Sequence_Meter& meter, int premiere, int derniere,
                   const std::function<void(int)>& avant = {})
    {
        Journal j;
        for (int p = premiere; p <= derniere; ++p) {
            if (avant)
                avant(p);
            voie->get_infosCharge()->set_energie(static_cast<float>(p * 1000));
            const std::size_t envoyees = requetesSauvees("MeterValues").size();
            meter.passe();
            if (requetesSauvees("MeterValues").size() != envoyees)
                j.mesures.push_back(p);
            if (passeSauvee() == p)
                j.sauvegardes.push_back(p);
        }
        return j;
    }

    std::unique_ptr<GestionOCPP> ocpp;
    std::unique_ptr<VoieDeCharge> voie;
};

using Passes = std::vector<int>;

TEST_F(MeterEssai, MeterValuesEveryIntervalPlusOnePassesWithASaveEachTime)
{
    Sequence_Meter meter(voie.get(), 60);  // the charge point's interval is 60 as well
    const Journal j = passes(meter, 1, 130);
    EXPECT_EQ(j.mesures, (Passes{61, 122}));
    // Saves: at each MeterValues, and whenever the save counter has reached 15: 16 passes
    // after the start or a save of the counter's own, 15 after any other save (the counter
    // counts the pass of that save).
    EXPECT_EQ(j.sauvegardes, (Passes{16, 32, 48, 61, 76, 92, 108, 122}));

    const auto mesures = requetesSauvees("MeterValues");
    EXPECT_EQ(mesures[0].connecteur, 2u);
    EXPECT_EQ(mesures[0].transactionId, 0);
    EXPECT_EQ(mesures[0].valeur, "61000");
    EXPECT_EQ(mesures[0].identite, "BORNE-A");
    EXPECT_EQ(mesures[1].valeur, "122000");
}

TEST_F(MeterEssai, TheChargePointsIntervalIsReadAtEachPass)
{
    intervalle(30);
    Sequence_Meter meter(voie.get(), 60);
    Journal j = passes(meter, 1, 10);
    EXPECT_EQ(meter.get_intervalle(), 30);
    EXPECT_TRUE(j.mesures.empty());
    // A shorter interval set by the central system: the counter has already reached it.
    intervalle(2);
    j = passes(meter, 11, 20);
    EXPECT_EQ(j.mesures, (Passes{11, 14, 17, 20}));
}

TEST_F(MeterEssai, AnIntervalOfZeroSendsNoMeterValuesButTheSavesGoOn)
{
    intervalle(0);
    Sequence_Meter meter(voie.get(), 60);
    const Journal j = passes(meter, 1, 50);
    EXPECT_TRUE(j.mesures.empty());
    EXPECT_TRUE(requetesSauvees().empty());
    EXPECT_EQ(j.sauvegardes, (Passes{16, 32, 48}));
}

TEST_F(MeterEssai, TheFirstTransactionIdIsSavedAtOnce)
{
    intervalle(0);
    Sequence_Meter meter(voie.get(), 60);
    const Journal j = passes(meter, 1, 40, [this](int p) {
        if (p == 5)
            voie->get_infosTransaction()->set_transactionId(77);
    });
    // At the 5th pass, then 15 passes later (the save counter restarts), once only.
    EXPECT_EQ(j.sauvegardes, (Passes{5, 20, 36}));
    EXPECT_NE(racine.lire("/home/root/charge_save_12.txt").find(" tid 77 "), std::string::npos);
}

TEST_F(MeterEssai, EachMeterValuesCarriesTheTransactionIdAndSavesTheCharge)
{
    intervalle(3);
    Sequence_Meter meter(voie.get(), 60);
    voie->get_infosTransaction()->set_transactionId(9);
    const Journal j = passes(meter, 1, 20);
    EXPECT_EQ(j.mesures, (Passes{4, 8, 12, 16, 20}));
    // The first pass sees the transaction id; then only the MeterValues save, since each
    // comes before the 16 passes are reached.
    EXPECT_EQ(j.sauvegardes, (Passes{1, 4, 8, 12, 16, 20}));
    for (const RequeteSauvee& r : requetesSauvees("MeterValues"))
        EXPECT_EQ(r.transactionId, 9);
}

TEST_F(MeterEssai, ALargeEnergyGoesOutInFixedNotation)
{
    intervalle(1);
    Sequence_Meter meter(voie.get(), 60);
    voie->get_infosCharge()->set_energie(1234567.0f);
    meter.passe();
    meter.passe();
    ASSERT_EQ(requetesSauvees("MeterValues").size(), 1u);
    EXPECT_EQ(requetesSauvees("MeterValues")[0].valeur, "1234567");
    EXPECT_NE(racine.lire("/home/root/charge_save_12.txt").find(" meterStop 1234567 "),
              std::string::npos);
}

TEST_F(MeterEssai, AStopByteAlreadyUpEndsTheWorkerAtOnce)
{
    set_chargeEnCours(12, 1);
    Sequence_Meter meter(voie.get(), 0);
    int fins = 0;
    QObject::connect(&meter, &Sequence_Meter::finished, [&fins] { ++fins; });
    reprendreCapture();
    meter.process();
    EXPECT_EQ(fins, 1);
    EXPECT_EQ(meter.get_passes(), 0);
    EXPECT_TRUE(requetesSauvees().empty());
    EXPECT_NE(sortie().find("[  METER] voie 12 - Metervalues: terminés"), std::string::npos);
}

TEST_F(MeterEssai, OnItsThreadTheWorkerFollowsTheTestClockAndEndsOnTheStopByte)
{
    intervalle(1);
    auto* thread = new QThread;
    auto* meter = new Sequence_Meter(voie.get(), 60);
    meter->moveToThread(thread);
    QObject::connect(meter, &Sequence_Meter::finished, thread, &QThread::quit,
                     Qt::DirectConnection);
    QObject::connect(thread, &QThread::started, meter, &Sequence_Meter::process);
    thread->start();

    ASSERT_TRUE(attendre([&] { return meter->get_passes() == 1; }));
    // No second pass while the station clock stands still.
    QThread::msleep(150);
    EXPECT_EQ(meter->get_passes(), 1);
    for (int p = 2; p <= 6; ++p) {
        horloge.advance(std::chrono::seconds(1));
        ASSERT_TRUE(attendre([&] { return meter->get_passes() == p; })) << p;
    }
    EXPECT_EQ(requetesSauvees("MeterValues").size(), 3u);  // passes 2, 4 and 6

    set_chargeEnCours(12, 1);
    EXPECT_TRUE(thread->wait(60000));
    EXPECT_TRUE(meter->estTermine());
    EXPECT_EQ(meter->get_passes(), 6);
    EXPECT_NE(sortieComplete().find("[  METER] voie 12 - Metervalues: terminés"),
              std::string::npos);
    delete meter;
    delete thread;
}

TEST_F(MeterEssai, NoSaveOfTheWorkerSurvivesTheClosing)
{
    intervalle(1);
    Sequence_Meter meter(voie.get(), 60);
    passes(meter, 1, 2);
    EXPECT_EQ(passeSauvee(), 2);
    // Closed by its sequence (this worker left running, as a late one would be): the file holds
    // the charge's end.
    FilMeter sansFil;
    voie->cloturerCharge(sansFil);
    EXPECT_NE(racine.lire("/home/root/charge_save_12.txt").find(" stop "), std::string::npos);
    Journal j = passes(meter, 3, 40);
    EXPECT_TRUE(j.sauvegardes.empty());
    // Nor a MeterValues: the charge's StopTransaction is asked, and none may come after it.
    EXPECT_TRUE(j.mesures.empty());
    EXPECT_EQ(passeSauvee(), 2);
    // The lane update ends the transaction and empties the file; still nothing from the worker.
    voie->actualiser_voie();
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
    j = passes(meter, 41, 60);
    EXPECT_TRUE(j.sauvegardes.empty());
    EXPECT_TRUE(j.mesures.empty());
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");

    // The next charge's worker opens the file again.
    Sequence_Meter suivant(voie.get(), 60);
    EXPECT_EQ(passes(suivant, 61, 62).sauvegardes, (Passes{62}));
}

}  // namespace
