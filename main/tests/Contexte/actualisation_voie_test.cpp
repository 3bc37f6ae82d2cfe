// The lane update: StartTransaction, MeterValues and StopTransaction recorded by the
// OCPP manager in order with their fields, the transaction id given back through the real
// StartTransaction handler, the flags and board values handed to the connector, the power
// unit's and the emergency stop's edges, the status and charge save files, their emptying, the
// amount of a bank-card charge and its billing time.

#include "Configuration/chargepointinfos.h"
#include "Contexte/fil_meter.h"
#include "Contexte/infoscharge.h"
#include "Contexte/sequence_meter.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "Reprise/charge_sauvegardee.h"
#include "ihm/config_ihm.h"
#include "journal_qt.h"
#include "ocpp/gestion_ocpp.h"
#include "voies_essai.h"
#include "sauvegarde_essai.h"
#include "attente_essai.h"
#include "disque_station.h"
#include "ocpp/parseur_xml_ocpp.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <functional>
#include <poll.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

namespace {

class ActualisationVoie : public VoiesEssai {
protected:
    void SetUp() override
    {
        VoiesEssai::SetUp();
        ocpp = std::make_unique<GestionOCPP>(nullptr, nullptr);
        voie11 = std::make_unique<VoieDeCharge>(0, 11, false, ac.get(), ocpp.get(), &modele);
        voie12 = std::make_unique<VoieDeCharge>(1, 12, false, ac.get(), ocpp.get(), &modele);
        for (VoieDeCharge* v : {voie11.get(), voie12.get()})
            v->set_puissance(puissance.get());
        listeVoies = {voie11.get(), voie12.get(), voieDC.get()};
    }

    void TearDown() override
    {
        listeVoies.clear();
        set_configIHM(nullptr);
        voie11.reset();
        voie12.reset();
        ocpp.reset();
        VoiesEssai::TearDown();
    }

    long maintenant() const
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                     horloge.wall().time_since_epoch())
                                     .count());
    }

    // The kinds of the requests built so far, oldest first, from their creation lines: an
    // answered request leaves the saved-request file, its creation line stays.
    std::vector<std::string> actions()
    {
        std::vector<std::string> a;
        const std::string sortie = sortieComplete();
        const std::string marque = "] - NEW -";
        for (size_t fin = sortie.find(marque); fin != std::string::npos;
             fin = sortie.find(marque, fin + 1)) {
            const size_t debut = sortie.rfind('[', fin) + 1;
            a.push_back(sortie.substr(debut, fin - debut));
        }
        return a;
    }

    // The lane's charge of the given identifier as its charge file holds it; with `demarree`, the
    // charge is started first, its StartTransaction queued without an answer.
    ChargeSauvegardee chargeSauvee(VoieDeCharge& voie, const std::string& tag, bool demarree)
    {
        voie.get_infosCharge()->set_idTag(tag);
        if (demarree)
            voie.get_infosTransaction()->demanderDemarrage();
        voie.sauvegarderCharge();
        if (demarree)
            voie.actualiser_voie();
        ChargeSauvegardee charge(voie.get_cheminCharge());
        EXPECT_TRUE(charge.lire()) << tag;
        return charge;
    }

    // A charge of "ABC" running on the lane: its StartTransaction answered with id 77, then
    // 2500.4 Wh delivered in 30 s.
    void chargeEnCours(VoieDeCharge& voie)
    {
        chargeSauvee(voie, "ABC", true);
        ASSERT_TRUE(jouerReponse(*ocpp, requetesSauvees("StartTransaction")[0].idMessage, 77));
        voie.get_infosCharge()->set_energie(2500.4f);
        horloge.advance(std::chrono::seconds(30));
    }
    // Its sequence closes it, the vehicle gone; the time of its end.
    long cloturer(VoieDeCharge& voie)
    {
        voie.set_etatCommande(RAISON_EV_DISCONNECTED);
        FilMeter meter;
        const long fin = maintenant();
        voie.cloturerCharge(meter);
        return fin;
    }

    std::unique_ptr<GestionOCPP> ocpp;
    std::unique_ptr<VoieDeCharge> voie11;
    std::unique_ptr<VoieDeCharge> voie12;
};

TEST_F(ActualisationVoie, StartMeterValuesAndStopAreRecordedInOrderWithTheirFields)
{
    VoieDeCharge& v = *voie12;
    InfosCharge& charge = *v.get_infosCharge();
    InfosTransaction& transaction = *v.get_infosTransaction();
    charge.set_idTag("ABC");
    charge.set_energie(12.2f);
    transaction.demanderDemarrage();
    horloge.advance(std::chrono::seconds(10));
    v.actualiser_voie();

    const std::vector<RequeteSauvee> starts = requetesSauvees("StartTransaction");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].connecteur, 2u);
    EXPECT_EQ(starts[0].idTag, "ABC");
    EXPECT_EQ(starts[0].identite, "BORNE-A");
    EXPECT_EQ(starts[0].meterStart, 13);
    EXPECT_EQ(starts[0].timestamp, maintenant());
    EXPECT_NE(texteSauve().find(starts[0].idMessage), std::string::npos);
    EXPECT_TRUE(transaction.get_started());
    EXPECT_EQ(transaction.get_idMessageStart(), starts[0].idMessage);
    EXPECT_EQ(transaction.get_tag(), "V   12");
    // Once started, a pass sends nothing more.
    v.actualiser_voie();
    EXPECT_EQ(requetesSauvees().size(), 1u);

    // The central system answers: the handler gives the transaction id to this lane only.
    EXPECT_EQ(transaction.get_transactionId(), 0);
    EXPECT_TRUE(jouerReponse(*ocpp, starts[0].idMessage, 4242));
    EXPECT_EQ(transaction.get_transactionId(), 4242);
    EXPECT_EQ(voie11->get_infosTransaction()->get_transactionId(), 0);

    // The meter-values worker samples the charge.
    modele.get_PDC(10)->get_infosOCPP()->set_meterValueSampleInterval(1, false);
    Sequence_Meter meter(&v, 60);
    charge.set_energie(1500.5f);
    meter.passe();
    meter.passe();
    const std::vector<RequeteSauvee> mesures = requetesSauvees("MeterValues");
    ASSERT_EQ(mesures.size(), 1u);
    EXPECT_EQ(mesures[0].connecteur, 2u);
    EXPECT_EQ(mesures[0].transactionId, 4242);
    EXPECT_EQ(mesures[0].valeur, "1500.5");
    EXPECT_EQ(mesures[0].identite, "BORNE-A");
    EXPECT_EQ(mesures[0].timestamp, maintenant());

    // The end of the charge, a remote stop 1 h 2 min 5 s after the StartTransaction.
    horloge.advance(std::chrono::seconds(3725));
    v.set_etatCommande(RAISON_REMOTE);
    transaction.demanderArret(1501);
    reprendreCapture();
    v.actualiser_voie();
    const std::vector<RequeteSauvee> stops = requetesSauvees("StopTransaction");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].connecteur, 2u);
    EXPECT_EQ(stops[0].idTag, "ABC");
    EXPECT_EQ(stops[0].transactionId, 4242);
    EXPECT_EQ(stops[0].meterStop, 1501);
    EXPECT_EQ(stops[0].raison, RAISON_REMOTE);
    EXPECT_EQ(stops[0].identite, "BORNE-A");
    EXPECT_EQ(stops[0].timestamp, maintenant());
    EXPECT_NE(sortie().find("[ V   12] Temps de facturation: 01:02:05"), std::string::npos);
    EXPECT_EQ(actions(), (std::vector<std::string>{"StartTransaction", "MeterValues",
                                                   "StopTransaction"}));

    // After the StopTransaction: the reason is back to Other, the transaction id is kept as the
    // last one and cleared, and the record is idle again.
    EXPECT_EQ(v.get_etatCommande(), RAISON_OTHER);
    EXPECT_FALSE(v.get_etatCommandePositionnee());
    EXPECT_EQ(transaction.get_dernierTransactionId(), 4242);
    EXPECT_EQ(transaction.get_transactionId(), 0);
    EXPECT_EQ(transaction.get_idMessageStart(), "");
    EXPECT_FALSE(transaction.get_cmdStart());
    EXPECT_FALSE(transaction.get_cmdStop());
    EXPECT_FALSE(transaction.get_started());
    EXPECT_FALSE(transaction.get_stopped());
    EXPECT_EQ(transaction.get_meterStart(), 0);
    EXPECT_EQ(transaction.get_meterStop(), 0);

    // The answered StartTransaction has left the saved-request file: a second answer to it
    // finds nothing and reaches no lane.
    EXPECT_FALSE(jouerReponse(*ocpp, starts[0].idMessage, 99));
    EXPECT_EQ(transaction.get_transactionId(), 0);
    EXPECT_FALSE(jouerReponse(*ocpp, "inconnu", 5));
}

TEST_F(ActualisationVoie, AStopWithoutAStartedTransactionSendsNothingButLogsTheBillingTime)
{
    voie11->get_infosTransaction()->demanderArret(5);
    reprendreCapture();
    voie11->actualiser_voie();
    EXPECT_TRUE(requetesSauvees().empty());
    EXPECT_NE(sortie().find("[ V   11] Temps de facturation: 00:00:00"), std::string::npos);
    EXPECT_FALSE(voie11->get_infosTransaction()->get_cmdStop());
    EXPECT_EQ(voie11->get_infosTransaction()->get_meterStop(), 0);
}

TEST_F(ActualisationVoie, StartAndStopSeenInOnePassAreBothSentInOrder)
{
    InfosTransaction& t = *voie11->get_infosTransaction();
    voie11->get_infosCharge()->set_idTag("ABC");
    voie11->get_infosCharge()->set_energie(3.0f);
    t.demanderDemarrage();
    t.demanderArret(7);
    voie11->actualiser_voie();
    EXPECT_EQ(actions(), (std::vector<std::string>{"StartTransaction", "StopTransaction"}));
    const RequeteSauvee stop = requetesSauvees().back();
    EXPECT_EQ(stop.connecteur, 1u);
    EXPECT_EQ(stop.transactionId, 0);
    EXPECT_EQ(stop.meterStop, 7);
    EXPECT_EQ(stop.raison, RAISON_OTHER);
    EXPECT_EQ(requetesSauvees().front().meterStart, 3);

    // The answer comes after the lane closed the transaction: it reaches no lane, but the
    // connector's entry takes the id for the StopTransaction still to be sent.
    EXPECT_TRUE(jouerReponse(*ocpp, requetesSauvees().front().idMessage, 31));
    EXPECT_EQ(t.get_transactionId(), 0);
    EXPECT_EQ(ocpp->get_transactionId_connecteur("BORNE-A", 1), 31);
}

TEST_F(ActualisationVoie, EachAnswerReachesTheLaneThatHoldsItsMessageId)
{
    voie11->get_infosCharge()->set_idTag("ABC");
    voie12->get_infosCharge()->set_idTag("DEF");
    voie11->get_infosTransaction()->demanderDemarrage();
    voie12->get_infosTransaction()->demanderDemarrage();
    voie11->actualiser_voie();
    voie12->actualiser_voie();
    const auto starts = requetesSauvees("StartTransaction");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0].idMessage, starts[1].idMessage);
    reprendreCapture();
    EXPECT_TRUE(jouerReponse(*ocpp, starts[1].idMessage, 12));
    EXPECT_TRUE(jouerReponse(*ocpp, starts[0].idMessage, 11));
    EXPECT_EQ(voie11->get_infosTransaction()->get_transactionId(), 11);
    EXPECT_EQ(voie12->get_infosTransaction()->get_transactionId(), 12);
    EXPECT_NE(sortie().find("[StartTransaction] -> transactionId: 12"), std::string::npos);
}

TEST_F(ActualisationVoie, TheUpdateHandsTheSequenceFlagsAndTheBoardToTheConnector)
{
    VoieDeCharge& v = *voie12;
    v.set_sequenceEnCours(true);
    v.set_chargeLancee(true);
    v.set_finSequenceEnCours(true);
    registreC(1, 17, 3);
    v.actualiser_voie();
    Connecteur* c = connecteur(12);
    EXPECT_TRUE(c->get_enCharge());
    EXPECT_TRUE(c->get_chargeLancee());
    EXPECT_TRUE(c->get_finSequenceEnCours());
    EXPECT_TRUE(dynamic_cast<ConnecteurMD3*>(c)->estVehiculeConnecte());

    v.set_chargeLancee(false);
    registreC(1, 17, 1);
    v.actualiser_voie();
    EXPECT_FALSE(c->get_chargeLancee());
    EXPECT_TRUE(c->get_enCharge());
    EXPECT_FALSE(dynamic_cast<ConnecteurMD3*>(c)->estVehiculeConnecte());
}

TEST_F(ActualisationVoie, PowerUnitAndEmergencyStopEdgesAreLoggedOnce)
{
    EsclaveGPU gpu("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
    Puissance avecGPU(nullptr, &gpu, nullptr);
    VoieDeCharge& v = *voie12;
    v.set_puissance(&avecGPU);
    Connecteur* c = connecteur(12);
    JournalQt journal;

    v.actualiser_voie();
    EXPECT_TRUE(c->get_unitePuissanceDisponible());
    EXPECT_TRUE(journal.lignes().empty());

    gpu.B().ecrire(0, 0, 1);
    v.actualiser_voie();
    v.actualiser_voie();
    EXPECT_FALSE(c->get_unitePuissanceDisponible());
    EXPECT_EQ(journal.compter("[ V   12]  --> a détecté que le GPU est commandé en aru"), 1);
    gpu.B().ecrire(0, 0, 0);
    v.actualiser_voie();
    EXPECT_TRUE(c->get_unitePuissanceDisponible());
    EXPECT_EQ(journal.compter(" --> a détecté que le GPU n'est plus commandé en aru"), 1);

    v.set_situationARU(true);
    v.actualiser_voie();
    v.actualiser_voie();
    v.set_situationARU(false);
    v.actualiser_voie();
    EXPECT_EQ(journal.compter(" --> a détecté une situation d'aru"), 1);
    EXPECT_EQ(journal.compter(" --> a détecté la sortie de situation d'aru"), 1);

    gpu.set_etatCommunication(0);
    v.actualiser_voie();
    v.actualiser_voie();
    EXPECT_FALSE(c->get_unitePuissanceDisponible());
    EXPECT_EQ(journal.compter("--> a détecté GPU injoignable"), 1);
    gpu.set_etatCommunication(1);
    v.actualiser_voie();
    EXPECT_EQ(journal.compter("--> a détecté que le GPU n'est plus en défaut et est joignable"), 1);

    gpu.C().ecrire(0, 58, 2);
    avecGPU.actualiserEtatGPU();
    v.actualiser_voie();
    EXPECT_FALSE(c->get_unitePuissanceDisponible());
    EXPECT_EQ(journal.compter("--> a détecté GPU en défaut non résétable"), 1);

    // An independent lane still updates its connector but watches neither.
    journal.vider();
    v.set_independante(true);
    v.set_situationARU(true);
    gpu.C().ecrire(0, 58, 3);
    avecGPU.actualiserEtatGPU();
    v.actualiser_voie();
    EXPECT_TRUE(c->get_unitePuissanceDisponible());
    EXPECT_TRUE(journal.lignes().empty());
    v.set_puissance(puissance.get());
}

TEST_F(ActualisationVoie, TheStatusFileGivesTheLastValidStatus)
{
    racine.ecrire("/home/root/statut_save_11.txt", "5\nx\n7");
    reprendreCapture();
    EXPECT_EQ(voie11->restaurerStatut(), 7);
    std::string s = sortie();
    EXPECT_NE(s.find("[ V   11] Last known status restored from (" +
                     racine.chemin("/home/root/statut_save_11.txt") + ")"),
              std::string::npos);
    EXPECT_NE(s.find("[ V   11] Last known status restored to 7 ( SUSPENDED_EVSE )"),
              std::string::npos);

    racine.ecrire("/home/root/statut_save_11.txt", "12");
    reprendreCapture();
    EXPECT_EQ(voie11->restaurerStatut(), 3);
    EXPECT_NE(sortie().find("Last known status restored to 3 ( UNAVAILABLE )"), std::string::npos);

    reprendreCapture();
    EXPECT_EQ(voie12->restaurerStatut(), 3);
    s = sortie();
    EXPECT_NE(s.find("[ V   12] Last known status restored from (" +
                     racine.chemin("/home/root/statut_save_12.txt") + ")"),
              std::string::npos);
    EXPECT_NE(s.find("[ V   12] Last known status : import location cannot be read, status set "
                     "by default to 3 ( UNAVAILABLE )"),
              std::string::npos);
    EXPECT_FALSE(racine.existe("/home/root/statut_save_12.txt"));

    voie12->sauvegarderStatut(6);
    EXPECT_EQ(racine.lire("/home/root/statut_save_12.txt"), "6");
    EXPECT_EQ(voie12->restaurerStatut(), 6);
}

TEST_F(ActualisationVoie, TheChargeFileHoldsTheRunningChargeInWholeWh)
{
    Connecteur* c = connecteur(11);
    c->get_infosPuissance().set_puissanceMaxSouhaitee(22000);
    c->get_session()->get_serveurEVSE()->set_session_ref("R1");
    voie11->get_infosCharge()->set_idTag("ABC");
    voie11->get_infosCharge()->set_energie(1234.5f);
    horloge.advance(std::chrono::seconds(3));
    voie11->sauvegarderCharge();
    EXPECT_EQ(racine.lire("/home/root/charge_save_11.txt"),
              "charge voie 11 id ABC pmax 22000 tid 0 meterStop 1235 parentID NR timestamp " +
                  std::to_string(maintenant()) + " sessionRef R1");

    // A large energy keeps the fixed notation; the parent id and the transaction id follow.
    voie11->get_infosCharge()->set_energie(1234567.0f);
    voie11->get_infosCharge()->set_parentId("P9");
    voie11->get_infosTransaction()->set_transactionId(88);
    voie11->sauvegarderCharge();
    const std::string ligne = racine.lire("/home/root/charge_save_11.txt");
    EXPECT_NE(ligne.find(" tid 88 meterStop 1234567 parentID P9 "), std::string::npos) << ligne;
}

TEST_F(ActualisationVoie, AChargeWithoutSessionReferenceIsSavedAndReadBack)
{
    voie12->get_infosCharge()->set_idTag("XYZ");
    voie12->get_infosTransaction()->set_transactionId(31);
    voie12->get_infosCharge()->set_energie(50.0f);
    voie12->sauvegarderCharge();
    EXPECT_NE(racine.lire("/home/root/charge_save_12.txt").find(" sessionRef NR"),
              std::string::npos);

    ChargeSauvegardee relue(voie12->get_cheminCharge());
    ASSERT_TRUE(relue.lire());
    EXPECT_EQ(relue.get_voie(), 12u);
    EXPECT_EQ(relue.get_id(), "XYZ");
    EXPECT_EQ(relue.get_tid(), 31u);
    EXPECT_EQ(relue.get_meterStopArrondi(), 50);
    EXPECT_EQ(relue.get_sessionRef(), "");

    // Its StopTransaction after a restart does not depend on the reference.
    ocpp->envoyer_StopTransaction_sauvegardee(relue);
    const RequeteSauvee stop = requetesSauvees().back();
    EXPECT_EQ(stop.action, "StopTransaction");
    EXPECT_EQ(stop.transactionId, 31);
    EXPECT_EQ(stop.meterStop, 50);
    EXPECT_EQ(stop.connecteur, 2u);
}

// A cut in the second after the StartTransaction answer: the answer's id is in the charge file
// before the answered request leaves the saved file (no meter-values worker runs here), so the
// StopTransaction restored from the file carries it.
TEST_F(ActualisationVoie, TheAnsweredIdIsInTheChargeFileBeforeTheStartLeavesTheSavedFile)
{
    VoieDeCharge& v = *voie12;
    v.get_infosCharge()->set_idTag("ABC");
    v.get_infosTransaction()->demanderDemarrage();
    v.sauvegarderCharge();
    v.actualiser_voie();
    const std::vector<RequeteSauvee> starts = requetesSauvees("StartTransaction");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_TRUE(jouerReponse(*ocpp, starts[0].idMessage, 4242));

    ChargeSauvegardee relue(v.get_cheminCharge());
    ASSERT_TRUE(relue.lire());
    EXPECT_EQ(relue.get_tid(), 4242u);
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(relue));
    ASSERT_EQ(requetesSauvees("StopTransaction").size(), 1u);
    EXPECT_EQ(requetesSauvees("StopTransaction")[0].transactionId, 4242);
}

// A charge cut within a second of its start: the file the sequence wrote a second before the
// StartTransaction is rewritten before the request is queued, so the restored StopTransaction is
// never stamped before its StartTransaction.
TEST_F(ActualisationVoie, ARestoredStopIsNeverStampedBeforeItsStart)
{
    VoieDeCharge& v = *voie11;
    v.get_infosCharge()->set_idTag("ABC");
    v.get_infosTransaction()->demanderDemarrage();
    v.sauvegarderCharge();
    horloge.advance(std::chrono::seconds(1));
    v.actualiser_voie();
    ChargeSauvegardee relue(v.get_cheminCharge());
    ASSERT_TRUE(relue.lire());
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(relue));
    const std::vector<RequeteSauvee> sauvees = requetesSauvees();
    ASSERT_EQ(sauvees.size(), 2u);
    EXPECT_EQ(sauvees[0].action, "StartTransaction");
    EXPECT_EQ(sauvees[1].action, "StopTransaction");
    EXPECT_GE(sauvees[1].timestamp, sauvees[0].timestamp);
}

// The StartTransaction's uuid is given to its requester before the request is queued: an answer
// that comes at once finds the lane holding it.
TEST_F(ActualisationVoie, TheRequesterHoldsTheStartUuidBeforeTheRequestIsQueued)
{
    std::string donne;
    bool dejaSauve = true;
    const std::string uuid = ocpp->envoyer_StartTransaction(
        nullptr, 1, "ABC", "BORNE-A", 0, 0, [&](const std::string& u) {
            donne = u;
            dejaSauve = !requetesSauvees("StartTransaction").empty();
        });
    EXPECT_EQ(donne, uuid);
    EXPECT_FALSE(dejaSauve);
    ASSERT_EQ(requetesSauvees("StartTransaction").size(), 1u);
    EXPECT_EQ(requetesSauvees("StartTransaction")[0].idMessage, uuid);
}

// A start-up cut after the restored StopTransaction was saved but before the charge file was
// emptied restores the charge again: its StopTransaction is saved once, also when the answer to
// its StartTransaction gave it its id in between. A charge whose StartTransaction never reached
// the saved file has no transaction to close.
TEST_F(ActualisationVoie, AChargeRestoredAgainAfterACutHasOneStopTransaction)
{
    voie12->get_infosCharge()->set_idTag("XYZ");
    voie12->get_infosTransaction()->set_transactionId(31);
    voie12->sauvegarderCharge();
    ChargeSauvegardee avecId(voie12->get_cheminCharge());
    ASSERT_TRUE(avecId.lire());

    const ChargeSauvegardee sansId = chargeSauvee(*voie11, "ABC", true);
    ASSERT_EQ(sansId.get_tid(), 0u);

    for (int demarrage = 0; demarrage < 2; ++demarrage) {
        EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(avecId));
        EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(sansId));
        if (demarrage == 0) {
            ASSERT_TRUE(jouerReponse(*ocpp, requetesSauvees("StartTransaction")[0].idMessage, 7));
        }
    }
    const std::vector<RequeteSauvee> stops = requetesSauvees("StopTransaction");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].transactionId, 31);
    EXPECT_EQ(stops[0].connecteur, 2u);
    EXPECT_EQ(stops[1].transactionId, 7);
    EXPECT_EQ(stops[1].connecteur, 1u);

    // A later charge without id whose StartTransaction never reached the store: the id answered
    // on its connector since the start-up is the earlier charge's, whose StopTransaction carries
    // it; and once that one is answered, none is left. Nothing to close either way.
    voie11->get_infosTransaction()->set_transactionId(0);
    const ChargeSauvegardee suivante = chargeSauvee(*voie11, "GHI", false);
    reprendreCapture();
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(suivante));
    ASSERT_TRUE(jouerReponse(*ocpp, stops[1].idMessage, 0));
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(suivante));
    EXPECT_EQ(requetesSauvees("StopTransaction").size(), 1u);
    EXPECT_EQ(compter(sortie(), "StopTransaction sans objet pour identifiant: GHI et Tid: 0"), 2);
}

// A cut during the restoration that follows a cut: the first charge's StopTransaction waits in
// the store behind its unanswered StartTransaction, and the next charge of that connector was cut
// before its own StartTransaction was queued. The next charge's StopTransaction would take the
// first charge's id once it is answered: none is saved for it.
TEST_F(ActualisationVoie, AStartTransactionAlreadyFollowedByItsStopIsNoLaterChargesStart)
{
    const ChargeSauvegardee premiere = chargeSauvee(*voie11, "ABC", true);
    ASSERT_EQ(premiere.get_tid(), 0u);
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(premiere));

    const ChargeSauvegardee suivante = chargeSauvee(*voie11, "GHI", false);
    reprendreCapture();
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(suivante));
    EXPECT_EQ(compter(sortie(), "StopTransaction sans objet pour identifiant: GHI et Tid: 0"), 1);

    ASSERT_TRUE(jouerReponse(*ocpp, requetesSauvees("StartTransaction")[0].idMessage, 7));
    const std::vector<RequeteSauvee> stops = requetesSauvees("StopTransaction");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].transactionId, 7);
}

// The one StopTransaction saved for the unplugged charge 77, made from the end its file holds.
template <typename Heure>
void verifierLeStopDeLaFin(const std::vector<RequeteSauvee>& stops, const Heure& fin)
{
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].transactionId, 77);
    EXPECT_EQ(stops[0].meterStop, 2501);
    EXPECT_EQ(stops[0].timestamp, fin);
    EXPECT_EQ(stops[0].raison, RAISON_EV_DISCONNECTED);
}

TEST_F(ActualisationVoie, AClosedChargeKeepsItsEndInItsFileUntilItsStopTransactionIsSaved)
{
    VoieDeCharge& v = *voie12;
    v.get_infosCharge()->set_idTag("ABC");
    EXPECT_TRUE(v.get_chargeFermee());
    EXPECT_FALSE(v.reecrireCharge());
    EXPECT_FALSE(racine.existe("/home/root/charge_save_12.txt"));

    // A charge starts (the sequence's save opens it), its StartTransaction is answered.
    ASSERT_NO_FATAL_FAILURE(chargeEnCours(v));

    // Its sequence closes it, the vehicle gone: the file carries its end before the
    // StopTransaction is asked.
    const long fin = cloturer(v);
    EXPECT_TRUE(v.get_chargeFermee());
    EXPECT_TRUE(v.get_infosTransaction()->get_cmdStop());
    ChargeSauvegardee lue(v.get_cheminCharge());
    ASSERT_TRUE(lue.lire());
    EXPECT_EQ(lue.get_raisonArret(), RAISON_EV_DISCONNECTED);
    EXPECT_EQ(lue.get_meterStopArrondi(), 2501);
    EXPECT_EQ(lue.get_timestamp(), fin);
    EXPECT_EQ(lue.get_tid(), 77u);
    // A save that comes now keeps that end.
    horloge.advance(std::chrono::seconds(5));
    v.get_infosCharge()->set_energie(2600.0f);
    EXPECT_TRUE(v.reecrireCharge());
    ASSERT_TRUE(lue.lire());
    EXPECT_EQ(lue.get_meterStopArrondi(), 2501);
    EXPECT_EQ(lue.get_timestamp(), fin);
    EXPECT_EQ(lue.get_raisonArret(), RAISON_EV_DISCONNECTED);

    // The lane update makes the StopTransaction of that end, then empties the file.
    reprendreCapture();
    v.actualiser_voie();
    verifierLeStopDeLaFin(requetesSauvees("StopTransaction"), fin);
    EXPECT_NE(sortie().find("[ V   12] Sauvegarde des infos charge -> raz fichier"),
              std::string::npos);
    EXPECT_TRUE(racine.existe("/home/root/charge_save_12.txt"));
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
    EXPECT_TRUE(v.get_chargeFermee());
    EXPECT_FALSE(v.reecrireCharge());
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");

    // Had the cut come before the emptying, the restoration would find that StopTransaction
    // already saved: one StopTransaction, with the charge's own reason.
    reprendreCapture();
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(lue));
    EXPECT_EQ(compter(sortie(), "StopTransaction déjà sauvegardé pour identifiant: ABC"), 1);
    EXPECT_EQ(requetesSauvees("StopTransaction").size(), 1u);

    // The sequence's own saves are not refused: the next charge opens the file again.
    v.sauvegarderCharge();
    ASSERT_TRUE(lue.lire());
    EXPECT_EQ(lue.get_raisonArret(), -1);
}

// The disk is full when the charge ends: neither its end nor its StopTransaction can be
// written. The StopTransaction is made once all the same, held in memory to be sent; the charge
// file keeps the charge and a new charge on the lane is refused until that request is on disk
// or answered, whichever comes first: then the file is emptied, and the lane is free.
class FinSurDisquePlein : public ActualisationVoie, public testing::WithParamInterface<bool> {};

TEST_P(FinSurDisquePlein, AStopTheDiskRefusedIsMadeOnceAndHoldsTheChargeFileUntilSettled)
{
    const bool parLaReponse = GetParam();
    DisqueDeStation disque(racine.chemin("/home/root"));
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    VoieDeCharge& v = *voie12;
    ASSERT_NO_FATAL_FAILURE(chargeEnCours(v));
    const std::string enCours = racine.lire("/home/root/charge_save_12.txt");
    ASSERT_NE(enCours.find(" tid 77 "), std::string::npos) << enCours;

    disque.remplir();
    reprendreCapture();
    const long fin = cloturer(v);
    for (int passe = 0; passe < 3; ++passe)
        v.actualiser_voie();
    // Not on disk, but held: one StopTransaction, with the charge's end.
    EXPECT_TRUE(requetesSauvees("StopTransaction").empty());
    verifierLeStopDeLaFin(requetesTenues(*ocpp, "StopTransaction"), fin);
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), enCours);
    std::string lignes = sortie();
    EXPECT_EQ(compter(lignes, "[ X ][ V   12] StopTransaction non sauvegardé -> fin de charge gardée "
                              "dans " + racine.chemin("/home/root/charge_save_12.txt") +
                              " jusqu'à sa sauvegarde ou sa réponse"),
              1)
        << lignes;
    EXPECT_EQ(compter(lignes, "Erreur sauvegarde document"), 1) << lignes;
    EXPECT_EQ(lignes.find("raz fichier"), std::string::npos) << lignes;
    EXPECT_TRUE(v.finEnAttente());
    // A new charge would write over it: refused.
    EXPECT_EQ(v.executerCommande(COMMANDE_LANCEMENT, true), 2);
    v.sauvegarderCharge();
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), enCours);
    EXPECT_NE(sortie().find("lancement refusé"), std::string::npos);

    ParseurXML_OCPP& store = *ocpp->get_file_messages()->get_sauvegarde();
    if (parLaReponse) {
        // The central system answers while the disk still refuses: nothing is left to keep.
        ASSERT_TRUE(jouerReponse(*ocpp, requetesTenues(*ocpp, "StopTransaction")[0].idMessage, 0));
        EXPECT_TRUE(requetesTenues(*ocpp, "StopTransaction").empty());
    } else {
        // The disk has room again: the store's next catching up writes it.
        disque.liberer();
        horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
        store.rattraper();
        verifierLeStopDeLaFin(requetesSauvees("StopTransaction"), fin);
        EXPECT_FALSE(store.en_retard());
    }
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
    EXPECT_FALSE(v.finEnAttente());
    for (int passe = 0; passe < 3; ++passe)
        v.actualiser_voie();
    EXPECT_EQ(compter(sortie(), "Temps de facturation: "), 1);
    EXPECT_EQ(compter(sortie(), "[StopTransaction] - NEW -"), 1);
}

INSTANTIATE_TEST_SUITE_P(DisqueLibereOuReponse, FinSurDisquePlein, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AnsweredFirst" : "DiskFreedFirst";
                         });

// Holds, once armed, the first opening of a file of that folder whose name begins with the
// prefix (the instant a writer creates its temporary file) until the condition holds or the
// limit has passed; or refuses the next openings of such a file (the write fails); every other
// opening goes on at once. Through the kernel's permission events on the folder: no seam in the
// code under test.
class RetenueOuverture {
public:
    RetenueOuverture(const std::string& dossier, std::string prefixe_,
                     std::function<bool()> condition_, std::chrono::milliseconds limite_)
        : prefixe(std::move(prefixe_)), condition(std::move(condition_)), limite(limite_)
    {
        fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
        if (fan >= 0 && ::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                        AT_FDCWD, dossier.c_str()) != 0) {
            ::close(fan);
            fan = -1;
        }
        if (fan >= 0)
            fil = std::thread([this] { servir(); });
    }
    ~RetenueOuverture()
    {
        fin = true;
        if (fil.joinable())
            fil.join();
        if (fan >= 0)
            ::close(fan);
    }
    bool estPrete() const { return fan >= 0; }
    void armer() { arme = true; }
    void refuser(int fois) { aRefuser = fois; }
    // The opening was held, then let go.
    bool aRetenu() const { return retenue; }
    // How many openings were refused.
    int refusees() const { return refus; }

private:
    void repondre(int fd, bool permise = true)
    {
        const __u32 decision = permise ? FAN_ALLOW : FAN_DENY;
        const fanotify_response reponse{fd, decision};
        const ssize_t ignore = ::write(fan, &reponse, sizeof reponse);
        (void)ignore;
        ::close(fd);
    }
    void servir()
    {
        int tenu = -1;
        std::chrono::steady_clock::time_point depuis;
        while (!fin || tenu >= 0) {
            pollfd p{fan, POLLIN, 0};
            ::poll(&p, 1, 5);
            alignas(fanotify_event_metadata) char tampon[4096];
            ssize_t lu = ::read(fan, tampon, sizeof tampon);
            for (auto* m = reinterpret_cast<fanotify_event_metadata*>(tampon);
                 lu > 0 && FAN_EVENT_OK(m, lu); m = FAN_EVENT_NEXT(m, lu)) {
                if (m->fd < 0)
                    continue;
                char chemin[PATH_MAX] = {};
                const std::string lien = "/proc/self/fd/" + std::to_string(m->fd);
                const ssize_t n = ::readlink(lien.c_str(), chemin, sizeof chemin - 1);
                const std::string nom = n > 0 ? std::string(chemin, static_cast<size_t>(n)) : "";
                const std::string base = nom.substr(nom.find_last_of('/') + 1);
                if (aRefuser > 0 && base.rfind(prefixe, 0) == 0) {
                    --aRefuser;
                    ++refus;
                    repondre(m->fd, false);
                } else if (tenu < 0 && arme && base.rfind(prefixe, 0) == 0) {
                    tenu = m->fd;
                    depuis = std::chrono::steady_clock::now();
                    arme = false;
                } else {
                    repondre(m->fd);
                }
            }
            if (tenu >= 0 &&
                (fin || condition() || std::chrono::steady_clock::now() - depuis > limite)) {
                repondre(tenu);
                tenu = -1;
                retenue = true;
            }
        }
    }

    int fan = -1;
    const std::string prefixe;
    const std::function<bool()> condition;
    const std::chrono::milliseconds limite;
    std::atomic<bool> fin{false};
    std::atomic<bool> arme{false};
    std::atomic<bool> retenue{false};
    std::atomic<int> aRefuser{0};
    std::atomic<int> refus{0};
    std::thread fil;
};

// The StopTransaction is on disk but the charge file cannot be emptied (three times over, both
// the atomic replace's temporary file and the truncation in place refused): the lane makes no
// second StopTransaction, keeps the end and refuses launches; the emptying is tried again a
// second apart until it passes, and the lane is then free. Had the power been cut meanwhile, the
// restoration would find that StopTransaction already saved.
TEST_F(ActualisationVoie, AChargeFileThatCannotBeEmptiedKeepsItsOneStopAndIsEmptiedLater)
{
    VoieDeCharge& v = *voie12;
    RetenueOuverture refus(racine.chemin("/home/root"), "charge_save_12.txt",
                           [] { return true; }, std::chrono::seconds(0));
    if (!refus.estPrete())
        GTEST_SKIP() << "no permission events here: " << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(chargeEnCours(v));
    const long fin = cloturer(v);
    const std::string finDansLeFichier = racine.lire("/home/root/charge_save_12.txt");
    ASSERT_NE(finDansLeFichier.find(" stop "), std::string::npos) << finDansLeFichier;

    // Each attempt opens two files of that name: the temporary file, then the file itself.
    reprendreCapture();
    refus.refuser(2);
    for (int passe = 0; passe < 3; ++passe)
        v.actualiser_voie();
    verifierLeStopDeLaFin(requetesSauvees("StopTransaction"), fin);
    EXPECT_EQ(refus.refusees(), 2);
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), finDansLeFichier);
    EXPECT_TRUE(v.finEnAttente());
    EXPECT_EQ(v.executerCommande(COMMANDE_LANCEMENT, true), 2);
    ChargeSauvegardee lue(v.get_cheminCharge());
    ASSERT_TRUE(lue.lire());
    EXPECT_TRUE(ocpp->envoyer_StopTransaction_sauvegardee(lue));
    EXPECT_EQ(compter(sortie(), "StopTransaction déjà sauvegardé pour identifiant: ABC"), 1);

    ParseurXML_OCPP& store = *ocpp->get_file_messages()->get_sauvegarde();
    refus.refuser(4);
    for (int essai = 0; essai < 3; ++essai) {
        horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
        store.rattraper();
    }
    EXPECT_EQ(refus.refusees(), 6);
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
    EXPECT_FALSE(v.finEnAttente());
    EXPECT_FALSE(store.en_retard());
    EXPECT_EQ(compter(sortie(), "[StopTransaction] - NEW -"), 1);
    verifierLeStopDeLaFin(requetesSauvees("StopTransaction"), fin);
}

// The emptying of the charge file is held at its start (its temporary file's creation) until
// the link has taken the StopTransaction from the saved requests (a thread that looks for it
// without pause, as the pump does), had it answered and removed, or for 2 s; the power is cut
// where the link took it: a restart finds the charge file as it then stood. The link cannot
// take the StopTransaction before the file is emptied, so the restart closes nothing a second
// time: the central system gets one StopTransaction for the charge. (On a lane that empties the
// file after the request's record, the link takes it within the hold and the restart sends a
// second one.)
TEST_F(ActualisationVoie, TheLinkCannotSendTheStopWhileTheChargeFileStillHoldsTheEnd)
{
    VoieDeCharge& v = *voie12;
    ParseurXML_OCPP* sauvegarde = ocpp->get_file_messages()->get_sauvegarde();
    std::atomic<bool> pris{false};
    RetenueOuverture retenue(racine.chemin("/home/root"), "charge_save_12.txt.tmp-",
                             [&] { return pris.load(); }, std::chrono::seconds(2));
    if (!retenue.estPrete())
        GTEST_SKIP() << "no permission events here: " << std::strerror(errno);
    chargeSauvee(v, "ABC", true);
    ASSERT_TRUE(jouerReponse(*ocpp, requetesSauvees("StartTransaction")[0].idMessage, 100));
    FilMeter meter;
    v.cloturerCharge(meter);
    std::string fichierALaCoupure;
    std::atomic<bool> arret{false};
    std::thread lien([&] {
        while (!pris && !arret) {
            std::unique_ptr<MessageOCPP> m = sauvegarde->charger_message("BORNE-A");
            if (m && m->get_type() == "StopTransaction") {
                sauvegarde->supprimer(*m);
                fichierALaCoupure = racine.lire("/home/root/charge_save_12.txt");
                pris = true;
            }
        }
    });
    retenue.armer();
    v.actualiser_voie();
    const bool envoye = attendreQue([&] { return pris.load(); });
    arret = true;
    lien.join();
    ASSERT_TRUE(envoye);
    EXPECT_TRUE(retenue.aRetenu());
    // The restart on the disk left by the cut.
    racine.ecrire("/home/root/charge_save_12.txt", fichierALaCoupure);
    ChargeSauvegardee restauree(v.get_cheminCharge());
    if (restauree.lire())
        ocpp->envoyer_StopTransaction_sauvegardee(restauree);
    EXPECT_TRUE(requetesSauvees("StopTransaction").empty()) << fichierALaCoupure;
}

// A charge closed before the lane update made its StartTransaction: both are made in one pass,
// the StartTransaction not dated after the end the charge file holds.
TEST_F(ActualisationVoie, AChargeClosedBeforeItsStartTransactionStartsNoLaterThanItsEnd)
{
    VoieDeCharge& v = *voie12;
    v.get_infosCharge()->set_idTag("ABC");
    v.get_infosTransaction()->demanderDemarrage();
    v.sauvegarderCharge();
    v.set_etatCommande(RAISON_EV_DISCONNECTED);
    FilMeter meter;
    const long fin = maintenant();
    v.cloturerCharge(meter);
    horloge.advance(std::chrono::seconds(2));
    v.actualiser_voie();
    const std::vector<RequeteSauvee> starts = requetesSauvees("StartTransaction");
    const std::vector<RequeteSauvee> stops = requetesSauvees("StopTransaction");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(starts[0].timestamp, fin);
    EXPECT_EQ(stops[0].timestamp, fin);
    EXPECT_EQ(stops[0].raison, RAISON_EV_DISCONNECTED);
    EXPECT_EQ(racine.lire("/home/root/charge_save_12.txt"), "");
}

TEST_F(ActualisationVoie, AmountTable)
{
    struct Cas {
        long minutes;
        double montant;
    };
    for (const Cas& c : std::vector<Cas>{{0, 0.0}, {4, 0.0}, {5, 2.0}, {29, 2.0}, {30, 2.1},
                                         {31, 2.2}, {108, 9.9}, {109, 10.0}, {200, 10.0}})
        EXPECT_NEAR(VoieDeCharge::montantPourMinutes(c.minutes, 5, 30, 2.0, 0.1, 10.0), c.montant,
                    1e-9)
            << c.minutes;
    // A free time beyond the contract time: the per-minute rule applies from the free time on.
    EXPECT_NEAR(VoieDeCharge::montantPourMinutes(10, 20, 5, 1.0, 0.5, 100.0), 0.0, 1e-9);
    EXPECT_NEAR(VoieDeCharge::montantPourMinutes(20, 20, 5, 1.0, 0.5, 100.0), 9.0, 1e-9);
}

TEST_F(ActualisationVoie, TheAmountOfABankCardChargeFollowsItsBillingTime)
{
    ConfigIHM config("/home/root/absent.xml");
    config.set_Tfree(5);
    config.set_Tcontract(30);
    config.set_Ccontract(2.0);
    config.set_Cminute(0.1);
    config.set_Cmax(10.0);
    set_configIHM(&config);

    VoieDeCharge& v = *voie11;
    EXPECT_DOUBLE_EQ(v.calculerMontant(), 0.0);  // no bank-card payment
    config.set_cbnfc(true);
    horloge.advance(std::chrono::minutes(40));
    EXPECT_DOUBLE_EQ(v.calculerMontant(), 0.0);  // no transaction: 0 minutes
    EXPECT_EQ(v.get_tempsEcouleTexte(), "00:00:00");

    v.get_infosTransaction()->demanderDemarrage();
    v.actualiser_voie();  // the chronometer restarts with the StartTransaction
    struct Cas {
        int minutes;
        double montant;
        const char* temps;
    };
    int ecoulees = 0;
    for (const Cas& c : std::vector<Cas>{{4, 0.0, "00:04:00"},
                                         {29, 2.0, "00:29:00"},
                                         {30, 2.1, "00:30:00"},
                                         {200, 10.0, "03:20:00"}}) {
        horloge.advance(std::chrono::minutes(c.minutes - ecoulees));
        ecoulees = c.minutes;
        EXPECT_NEAR(v.calculerMontant(), c.montant, 1e-9) << c.minutes;
        EXPECT_EQ(v.get_tempsEcouleTexte(), c.temps);
    }
    horloge.advance(std::chrono::seconds(59));
    EXPECT_EQ(v.get_tempsEcoule(), QString("03:20:59"));
    set_configIHM(nullptr);
}

TEST_F(ActualisationVoie, StatusNotificationRequestAndRecorder)
{
    reprendreCapture();
    voie11->demanderStatusNotification(true);
    EXPECT_TRUE(voie11->get_statusNotificationDemandee());
    voie11->demanderStatusNotification(false);
    EXPECT_FALSE(voie11->get_statusNotificationDemandee());
    const std::string s = sortie();
    EXPECT_NE(s.find("[ V   11] StatusNotification ponctuel -> demande de l'envoi"), std::string::npos);
    EXPECT_NE(s.find("[ V   11] StatusNotification ponctuel -> demande prise en compte"),
              std::string::npos);
    // A disabled lane has neither a status notifier nor a presence tracker: their steps do
    // nothing.
    voie11->actualiser_statutNotif();
    voie11->actualiser_presenceVE();
    EXPECT_FALSE(voie11->vehiculePresent());
    EXPECT_TRUE(requetesSauvees().empty());

    // An empty identity becomes the station's.
    ChargePointInfos infos;
    infos.set_identity("BORNE-B", false);
    GestionOCPP station(nullptr, &infos);
    station.envoyer_StatusNotification(nullptr, 2, "Charging", "NoError", "", "",
                                       "Orvanta");
    station.envoyer_MeterValues(nullptr, 1, 0, texteEnergieWh(1234567.0), "BORNE-A");
    const auto file = requetesSauvees();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0].action, "StatusNotification");
    EXPECT_EQ(file[0].identite, "BORNE-B");
    EXPECT_EQ(file[0].connecteur, 2u);
    EXPECT_EQ(file[0].statut, "Charging");
    EXPECT_EQ(file[0].codeErreur, "NoError");
    EXPECT_EQ(file[0].vendeur, "Orvanta");
    EXPECT_EQ(file[1].identite, "BORNE-A");
    EXPECT_EQ(file[1].valeur, "1234567");
    EXPECT_EQ(file[1].transactionId, 0);
    set_gestionOCPP(ocpp.get());
}

TEST(TexteEnergie, FixedNotationWithoutTrailingZeros)
{
    EXPECT_EQ(texteEnergieWh(0.0), "0");
    EXPECT_EQ(texteEnergieWh(1234.5), "1234.5");
    EXPECT_EQ(texteEnergieWh(static_cast<double>(12.2f)), "12.2");
    EXPECT_EQ(texteEnergieWh(1234567.0), "1234567");
    EXPECT_EQ(texteEnergieWh(1e12), "1000000000000");
    EXPECT_EQ(texteEnergieWh(std::nan("")), "0");
}

}  // namespace
