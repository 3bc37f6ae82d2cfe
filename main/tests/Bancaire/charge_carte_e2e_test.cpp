// A charge paid by contactless bank card, led by the screens, in the composed station controller
// with its main loop, the board simulator, gridwarden and the stand-in payment terminal: the
// deposit taken on the card, the charge, its stop by the same card, the unplug, then the debit
// of the computed amount, the receipts, the CardTxReport and the payment closed. A refused
// deposit and a silent terminal end on their panels without any session.

#include "Bancaire/paiement_config.h"
#include "Sessions/session.h"
#include "ecrans_station.h"
#include "sauvegarde_essai.h"

namespace {

constexpr const char* CARTE = "EMVCO*4970100000001234";

class ChargeCarte : public EcransStation {
protected:
    ChargeCarte() : EcransStation(true, true) {}

    void SetUp() override
    {
        EcransStation::SetUp();
        // Bank card offered; a charge of less than 30 minutes costs its 2.00 of contract.
        config->set_cbnfc(true);
        config->set_Tfree(0);
        config->set_Tcontract(30);
        config->set_Ccontract(2.0);
        config->set_Cminute(0.1);
        config->set_Cmax(20.0);
    }
    // Connector 12 chosen, the bank card as payment, then pay on the card home panel.
    void payerParCarte()
    {
        choisirPrise(12);
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION"));
        ASSERT_TRUE(etat(TEST_MODE_PAIEMENT_SELECTIONNE));
        toucherGenerique(2);
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__NFC__ACCUEIL"));
        ASSERT_TRUE(etat(TEST_NFC_ACCUEIL_CHOIX));
        toucherGenerique(3);
        ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__NFC__CAUTION__DEPOT"));
    }
    PaiementConfig& paiement() { return station.connecteur(12)->get_paiementConfig(); }
    // Main-loop passes until the terminal has been asked that.
    bool terminalDemande(const char* requete)
    {
        return station.tourner([&] { return terminal->sortie().contains(requete); });
    }
};

TEST_F(ChargeCarte, ACardChargeFromTheDepositToTheDebit)
{
    Session* session = station.connecteur(12)->get_session();
    payerParCarte();
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE"));
    EXPECT_TRUE(terminalDemande("request payBail payment=1 amount_cents=2000"));
    choisirTempsEtBrancher("plug 12", false);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(session->get_userID(), CARTE);
    EXPECT_TRUE(paiement().estNFCActif());
    ASSERT_TRUE(station.tourner([&] { return requetesOCPP("StartTransaction", CARTE).size() == 1; }));
    // The card's number never reaches the log in clear.
    EXPECT_EQ(station.console().find("4970100000001234"), std::string::npos);

    // The user presents the card again to stop the charge.
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__VEILLE"));
    choisirPrise(12);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"));
    ASSERT_TRUE(etat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    toucherGenerique(1);
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__NFC__UID__ACQUISITION"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE"));
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"));
    station.commander("unplug 12");
    ASSERT_TRUE(attendrePanneau("sigAFF_PANNEAU__NFC__PAIEMENT__END"));

    // The amount debited under the deposit's transaction, the receipts read and reported, the
    // payment closed.
    ASSERT_TRUE(terminalDemande("request processPayment payment=1 amount_cents=200 reference=TX-1"))
        << terminal->sortie().toStdString();
    ASSERT_TRUE(terminalDemande("request readClientTicket payment=1 amount_cents=0 reference=TX-1"));
    ASSERT_TRUE(station.tourner([&] { return !requetesOCPP("DataTransfer", "").empty(); }));
    const RequeteSauvee rapport = requetesOCPP("DataTransfer", "").front();
    EXPECT_EQ(rapport.messageId, "CardTxReport");
    EXPECT_EQ(rapport.vendeur, ConfigIHM::VENDOR_ID_RAPPORTS_CARTE);
    EXPECT_NE(rapport.donnees.find("\"totalTaxedCost\":2.00,\n"), std::string::npos)
        << rapport.donnees;
    EXPECT_NE(rapport.donnees.find("\"report\":\"MERCHANT TICKET \\\"TX-1\\\"\"}"),
              std::string::npos)
        << rapport.donnees;
    ASSERT_TRUE(station.tourner([&] { return paiement().get_mode() == PaiementConfig::MODE_AUCUN; }));
    EXPECT_DOUBLE_EQ(paiement().get_montant(), 2.0);
    EXPECT_EQ(requetesOCPP("StopTransaction", CARTE).at(0).raison, RAISON_LOCAL);
    EXPECT_EQ(station.console().find("MERCHANT TICKET"), std::string::npos);
    EXPECT_TRUE(etat(AFF_PANNEAU__VEILLE__B));
}

TEST_F(ChargeCarte, ARefusedDepositOrASilentTerminalOpensNoSession)
{
    struct Cas {
        const char* comportement;
        const char* panneau;
    };
    const Cas cas[] = {
        {"payBail error 9", "sigAFF_PANNEAU__NFC__CAUTION__REFUSEE"},
        {"payBail silent", "sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.comportement);
        ASSERT_TRUE(terminal->commander(c.comportement));
        payerParCarte();
        // A silent terminal is given up after its 120 s on the station clock.
        ASSERT_TRUE(attendrePanneau(c.panneau, 150s));
        ASSERT_TRUE(station.tourner([&] { return meg()->get_etat() == AFF_PANNEAU__VEILLE__B; },
                                    60s));
        EXPECT_TRUE(station.connecteur(12)->get_session()->estFermee());
        EXPECT_TRUE(requetesOCPP("StartTransaction", "").empty());
        EXPECT_EQ(meg()->get_session_ID(), "");
        recus_();
        // The mode chosen and never activated is closed by the main loop.
        ASSERT_TRUE(station.tourner([&] { return paiement().get_mode() == PaiementConfig::MODE_AUCUN; }));
    }
}

}  // namespace
