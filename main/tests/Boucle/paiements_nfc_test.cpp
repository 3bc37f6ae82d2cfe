// The main loop's closing of the connectors' payments, on the product's model and lanes with the
// OCPP manager's saved-request file, on the station clock; the terminal's answers reach the dialogue steps
// through their slots, as the gateway's queued signals deliver them.

#include "Bancaire/nfc_io_gateway.h"
#include "Bancaire/paiement_config.h"
#include "Contexte/voiedecharge.h"
#include "attente_essai.h"
#include "common/passage_fil.h"
#include "meg_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "Boucle/paiements_nfc.h"
#include "sauvegarde_essai.h"
#include "terminal_essai.h"

#include <QCoreApplication>
#include <QThread>

namespace {

using namespace std::chrono_literals;

class ClotureCartes : public MegEssai {
protected:
    void SetUp() override
    {
        MegEssai::SetUp();
        // The operator's vendorId: the one setting the card report and the OCPP log rules share.
        MegEssai::config->set_vendorIdRapportsCarte("org.example.cards");
        creerVoies();
        // 2021-03-04T05:06:07Z
        horloge.setWall(std::chrono::system_clock::from_time_t(1614834367));
    }
    PaiementConfig& config() { return connecteur(12)->get_paiementConfig(); }
    PaiementNFC& nfc() { return config().get_paiementNFC(); }
    // A card payment whose deposit was taken, active for the charge.
    void cautionPrise()
    {
        config().set_mode(PaiementConfig::MODE_CARTE_BANCAIRE);
        nfc().nouveau();
        nfc().get_phase1().slot_maj_transaction_started(0, "4970100000001234", "TX-1");
        config().activer();
    }
    // One pass of the step; its log lines.
    std::string passe()
    {
        testing::internal::CaptureStdout();
        contexte.get_modele()->actualiser();
        cloturerPaiements(*contexte.get_modele(), contexte.get_gestionOCPP(), "org.example.cards");
        return testing::internal::GetCapturedStdout();
    }
    std::vector<RequeteSauvee> rapports()
    {
        return requetesSauvees("DataTransfer");
    }
    static bool contient(const std::string& texte, const std::string& motif)
    {
        return texte.find(motif) != std::string::npos;
    }
};

TEST_F(ClotureCartes, TheChargesAmountIsDebitedThenItsReceiptsReportedAndThePaymentClosed)
{
    cautionPrise();
    nfc().get_phase2().set_montant(12.341);
    config().demanderPaiement();
    std::string s = passe();
    EXPECT_TRUE(contient(s, "0: exécution paiement (TX-1)")) << s;
    EXPECT_TRUE(nfc().get_phase2().get_demandeEnvoyee());

    // A failure: asked again 10 s later, not before.
    nfc().get_phase2().slot_maj_error(0, NFCErr::TERMINAL__COM);
    passe();
    EXPECT_FALSE(nfc().get_phase2().get_demandeEnvoyee());
    horloge.advance(9s);
    EXPECT_FALSE(contient(passe(), "exécution paiement"));
    horloge.advance(1s);
    EXPECT_TRUE(contient(passe(), "0: exécution paiement (TX-1)"));

    // Debited: the receipts are asked, then reported; the payment closes.
    horloge.advance(2s);
    nfc().get_phase2().slot_maj_transaction_terminee(0);
    s = passe();
    EXPECT_TRUE(contient(s, "tickets client/commerçant: acquisition")) << s;
    EXPECT_TRUE(rapports().empty());
    nfc().get_lecteurTickets().slot_maj_contenu_tickets_acquis(0, "CLIENT 1234",
                                                               "MERCHANT \"1234\"\nEND");
    s = passe();
    EXPECT_FALSE(contient(s, "MERCHANT")) << "receipts are never logged";
    ASSERT_EQ(rapports().size(), 1u);
    const RequeteSauvee rapport = rapports().front();
    EXPECT_EQ(rapport.messageId, "CardTxReport");
    EXPECT_EQ(rapport.vendeur, "org.example.cards");
    EXPECT_EQ(rapport.donnees, "{\"tx_ID\":0,\n"
                               "\"tx_Time\":\"2021-03-04T05:06:19Z\",\n"
                               "\"priceSchemeID\":\"" + get_configIHM()->get_priceSchemeID() +
                                   "\",\n"
                                   "\"costID\":\"null\",\n"
                                   "\"totalTaxedCost\":12.35,\n"
                                   "\"report\":\"MERCHANT \\\"1234\\\"\\nEND\"}\n");
    // Closed at the next pass, once the receipts are handled.
    EXPECT_EQ(config().get_mode(), PaiementConfig::MODE_CARTE_BANCAIRE);
    s = passe();
    EXPECT_TRUE(contient(s, "Cloture paiement suite à phase2 et tickets traités")) << s;
    EXPECT_EQ(config().get_mode(), PaiementConfig::MODE_AUCUN);
    EXPECT_DOUBLE_EQ(config().get_montant(), 12.35);
    EXPECT_TRUE(nfc().estTermine());
}

TEST_F(ClotureCartes, EachEndOfAPaymentRequest)
{
    struct Cas {
        const char* nom;
        int mode;
        bool depot;
        bool actif;
        double montant;
        bool annulation;  // a cancellation request instead of a pay request
        const char* requete;  // the terminal request logged, empty when none
        NFCErr erreur;
        const char* cloture;
    };
    const Cas cas[] = {
        {"zero amount: cancelled", PaiementConfig::MODE_CARTE_BANCAIRE, true, true, 0.0, false,
         "annulation paiement (TX-1)", NFCErr::AUCUNE,
         "Cloture paiement suite à phase2 et tickets traités"},
        {"transaction unknown to the terminal", PaiementConfig::MODE_CARTE_BANCAIRE, true, true,
         5.0, false, "exécution paiement (TX-1)", NFCErr::TERMINAL__SESSION_NOT_EXIST,
         "Cloture paiement suite à demande paiement, mais référence introuvable par module"},
        {"cancellation of a deposit", PaiementConfig::MODE_CARTE_BANCAIRE, true, false, 0.0, true,
         "annulation paiement (TX-1)", NFCErr::AUCUNE,
         "Cloture paiement suite à demande d'annulation"},
        {"cancellation unknown to the terminal", PaiementConfig::MODE_CARTE_BANCAIRE, true, false,
         0.0, true, "annulation paiement (TX-1)", NFCErr::TERMINAL__SESSION_NOT_EXIST,
         "Cloture paiement suite à demande annulation, mais référence introuvable par module"},
        {"badge payment", PaiementConfig::MODE_BADGE, false, true, 0.0, false, "", NFCErr::AUCUNE,
         ""},
        {"card chosen, never active", PaiementConfig::MODE_CARTE_BANCAIRE, false, false, 0.0,
         false, "", NFCErr::AUCUNE, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        horloge.advance(20s);
        config().set_mode(c.mode);
        if (c.depot) {
            nfc().nouveau();
            nfc().get_phase1().slot_maj_transaction_started(0, "4970100000001234", "TX-1");
        }
        if (c.actif)
            config().activer();
        nfc().get_phase2().set_montant(c.montant);
        if (c.annulation)
            config().demanderAnnulation();
        else
            config().demanderPaiement();
        std::string s = passe();
        if (*c.requete == '\0') {
            // Closed at once, without any terminal request.
            EXPECT_FALSE(contient(s, "paiement (")) << s;
            EXPECT_EQ(config().get_mode(), PaiementConfig::MODE_AUCUN);
            continue;
        }
        EXPECT_TRUE(contient(s, c.requete)) << s;
        if (c.erreur != NFCErr::AUCUNE)
            nfc().get_phase2().slot_maj_error(0, c.erreur);
        else
            nfc().get_phase2().slot_maj_transaction_annulee(0);
        s = passe();
        EXPECT_TRUE(contient(s, c.cloture)) << s;
        EXPECT_EQ(config().get_mode(), PaiementConfig::MODE_AUCUN);
        EXPECT_FALSE(config().get_demandePaiement());
        EXPECT_FALSE(config().get_demandeAnnulation());
    }
    EXPECT_TRUE(rapports().empty());
}

TEST_F(ClotureCartes, ADebitAnsweredAfterItsTimeOutIsNeverAskedAgain)
{
    cautionPrise();
    nfc().get_phase2().set_montant(3.0);
    config().demanderPaiement();
    passe();
    horloge.advance(120s);
    passe();
    // Timed out on the station's side only: the gateway still waits for the terminal, so the
    // debit stays asked and is not sent again.
    EXPECT_TRUE(nfc().get_phase2().estEchouee());
    EXPECT_TRUE(nfc().get_phase2().get_demandeEnvoyee());
    horloge.advance(15s);
    EXPECT_FALSE(contient(passe(), "exécution paiement"));
    nfc().get_phase2().slot_maj_transaction_terminee(0);
    std::string s;
    for (int i = 0; i < 30; ++i) {
        horloge.advance(1s);
        s += passe();
    }
    EXPECT_FALSE(contient(s, "exécution paiement")) << s;
    EXPECT_TRUE(contient(s, "tickets client/commerçant: acquisition")) << s;
}

// The whole road to the stand-in terminal: the gateway on its own thread, the terminal taking
// 135 s of station time to answer the debit, past the step's own 120 s.
TEST_F(ClotureCartes, ATerminalAnsweringAfterTheStepsTimeOutGetsOneDebit)
{
    TerminalEssai terminal;
    ASSERT_NE(terminal.port(), 0);
    // The gateway on its own thread, as the context manager runs it; stopped whatever happens.
    struct GatewaySurSonFil {
        GatewaySurSonFil()
        {
            gateway.moveToThread(&fil);
            annoncerFinDeFil(&fil);
            fil.start();
        }
        ~GatewaySurSonFil()
        {
            gateway.arreter();
            fil.quit();
            fil.wait();
            constaterFinDeFil(&fil);
        }
        NFCIOGateway gateway;
        QThread fil;
    } g;
    relierPaiementsNFC(*contexte.get_modele(), g.gateway);
    ASSERT_TRUE(terminal.commander("processPayment held"));

    cautionPrise();
    nfc().get_phase2().set_montant(4.2);
    config().demanderPaiement();
    ASSERT_TRUE(contient(passe(), "exécution paiement (TX-1)"));
    ASSERT_TRUE(terminal.attendre("request processPayment payment=0 amount_cents=420"));
    // The main loop's passes, a second apart, up to the terminal's answer.
    for (int seconde = 0; seconde < 135; ++seconde) {
        horloge.advance(1s);
        QCoreApplication::processEvents();
        passe();
    }
    ASSERT_TRUE(terminal.commander("processPayment ok"));
    ASSERT_TRUE(terminal.commander("release"));
    // Debited: the receipts are asked next, behind any other request the gateway holds.
    ASSERT_TRUE(attendreQue([&] {
        QCoreApplication::processEvents();
        passe();
        return terminal.sortie().contains("request readClientTicket");
    }, 30s));
    EXPECT_EQ(terminal.sortie().count("request processPayment"), 1) << terminal.sortie().constData();
}

TEST_F(ClotureCartes, PaymentsAreNumberedInModelOrder)
{
    numeroterPaiementsNFC(*contexte.get_modele());
    unsigned attendu = 0;
    for (unsigned id : {11u, 12u, 21u, 22u, 31u, 32u})
        EXPECT_EQ(connecteur(id)->get_paiementConfig().get_paiementNFC().get_id(), attendu++)
            << id;
}

}  // namespace
