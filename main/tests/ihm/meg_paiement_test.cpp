// The bank-card payment screens through the screen state machine's slots, on the station clock:
// the card home panel and the terms of sale, the deposit and each of its outcomes, and the card
// read that finds the charge the card started. The terminal's answers reach the connector's
// dialogue steps through their slots, as the gateway's queued signals deliver them.

#include "Sessions/session.h"
#include "meg_essai.h"

namespace {

using Panneaux = std::vector<std::string>;

class MegCarte : public MegEssai {
protected:
    void SetUp() override
    {
        MegEssai::SetUp();
        // Card payments are switched on for every test of this fixture.
        actualiserModele = true;
        config->set_cbnfc(true);
    }
    // Connector 12's payment configuration, which every card test below drives.
    PaiementConfig& paiement() { return connecteur(12)->get_paiementConfig(); }
    NFCPhase1& phase1() { return paiement().get_paiementNFC().get_phase1(); }
    // Connector 12 chosen, bank card as the payment mode: the card home panel.
    void accueilCarte()
    {
        demarrer();
        // RETOUR from standby opens the connector choice.
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(12);
        // The connector is allowed, so with cards on the payment-mode panel comes next.
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
        ASSERT_TRUE(jusqua(TEST_MODE_PAIEMENT_SELECTIONNE));
        // Button 2 on the payment-mode panel picks the bank card.
        meg().set_session_BoutonGENERIQUE_appuye(2, true);
        ASSERT_TRUE(jusqua(TEST_NFC_ACCUEIL_CHOIX));
        // The panels recorded so far are dropped, so each check below sees only the panels of its
        // own step.
        panneaux.prendre();
    }
    void reinitialiser()
    {
        // D1 is raised for one step and dropped: the machine re-initialises and comes back to
        // standby.
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        // The payment is ended and the connector's permission cleared so the next accueilCarte
        // starts from the same state.
        paiement().terminer();
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_AUCUN);
        panneaux.prendre();
    }
};

TEST_F(MegCarte, HomePanelLeadsToTheTermsOrToTheDeposit)
{
    accueilCarte();
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_NFC_ACCUEIL);
    // The terms: RETOUR only leaves them before 120 s.
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    ASSERT_TRUE(jusqua(TEST_NFC_CONDITIONS_GENERALES_SORTIE));
    EXPECT_EQ(panneaux.prendre(),
              Panneaux{"sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE"});
    meg().set_session_BoutonGENERIQUE_appuye(2, true);
    // Button 2 does not leave the terms: after 1198 more steps, short of 120 s at ten steps a
    // second, the state is unchanged.
    etapes(1198);
    EXPECT_EQ(meg().get_etat(), TEST_NFC_CONDITIONS_GENERALES_SORTIE);
    meg().set_session_BoutonRETOUR_appuye(true);
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__NFC__ACCUEIL__A);
    // Pay together with back: the deposit, not standby.
    ASSERT_TRUE(jusqua(TEST_NFC_ACCUEIL_CHOIX));
    meg().set_session_BoutonGENERIQUE_appuye(2, true);
    // Both buttons in one step: the deposit is taken, and button 3's press is consumed.
    meg().set_session_BoutonGENERIQUE_appuye(3, true);
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__NFC__CAUTION__DEPOT__A);
    EXPECT_FALSE(meg().bouton_GENERIQUE(3));
    reinitialiser();

    // Nothing touched: standby after 30 s.
    accueilCarte();
    // 30 s is 300 steps: after 299 the home panel still waits, the 300th re-initialises.
    etapes(299);
    EXPECT_EQ(meg().get_etat(), TEST_NFC_ACCUEIL_CHOIX);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

TEST_F(MegCarte, TheDepositIsAcceptedOnlyOnceItsStepIsAnswered)
{
    struct Cas {
        const char* nom;
        NFCErr erreur;  // AUCUNE: answered; TIMEOUT_IHM: no answer at all
        const char* panneau;
        int etatPanneau;
        int secondes;
        int suite;
    };
    // Each case gives the panel its outcome shows, the state holding that panel, how long it stays
    // in seconds and the state that follows.
    const Cas cas[] = {
        {"accepted", NFCErr::AUCUNE, "sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE",
         AFF_PANNEAU__NFC__CAUTION__ACCEPTEE__B, 5, TEST_ID_NOUVEAU_VALIDE},
        {"refused", NFCErr::TERMINAL__PAYMENT_REFUSED, "sigAFF_PANNEAU__NFC__CAUTION__REFUSEE",
         AFF_PANNEAU__NFC__CAUTION__REFUSEE__B, 10, REINITIALISATION},
        {"terminal time-out", NFCErr::TERMINAL__TIMEOUT, "sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT",
         AFF_PANNEAU__NFC__CAUTION__TIMEOUT__B, 5, REINITIALISATION},
        {"no terminal", NFCErr::UNDEFINED, "sigAFF_PANNEAU__NFC__CAUTION__ERREUR",
         AFF_PANNEAU__NFC__CAUTION__ERREUR__B, 10, REINITIALISATION},
        {"silent terminal", NFCErr::TIMEOUT_IHM, "sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT",
         AFF_PANNEAU__NFC__CAUTION__TIMEOUT__B, 5, REINITIALISATION},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        accueilCarte();
        meg().set_session_BoutonGENERIQUE_appuye(3, true);
        ASSERT_TRUE(jusqua(TEST_NFC_CAUTION_DEPOT_SORTIE));
        EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__NFC__CAUTION__DEPOT"});
        // The request waits: nothing is accepted meanwhile.
        etapes(50);
        EXPECT_EQ(meg().get_etat(), TEST_NFC_CAUTION_DEPOT_SORTIE);
        EXPECT_EQ(meg().get_session_ID(), "");
        if (c.erreur == NFCErr::AUCUNE)
            phase1().slot_maj_transaction_started(0, "4970100000001234", "TX-1");
        else if (c.erreur == NFCErr::TIMEOUT_IHM)
            etapes(1150);
        else
            phase1().slot_maj_error(0, c.erreur);
        ASSERT_TRUE(jusqua(c.etatPanneau));
        EXPECT_EQ(panneaux.prendre(), Panneaux{c.panneau});
        // At ten steps a second, for 5 s: 49 steps leave the panel shown and the 50th moves on to
        // c.suite.
        etapes(c.secondes * 10 - 1);
        EXPECT_EQ(meg().get_etat(), c.etatPanneau);
        etape();
        EXPECT_EQ(meg().get_etat(), c.suite);
        EXPECT_EQ(meg().get_session_ID(),
                  c.erreur == NFCErr::AUCUNE ? "EMVCO*4970100000001234" : "");
        reinitialiser();
    }
}

TEST_F(MegCarte, ACardReadFindsTheChargeItPaid)
{
    // The charge paid by the card 4970100000001234, running.
    Session* session = connecteur(12)->get_session();
    // A session opened, confirmed and launched under the card's identifier, so that connector 12
    // holds a running charge.
    ASSERT_TRUE(session->ouvrir("EMVCO*4970100000001234", 1800, false, false));
    session->confirmer("EMVCO*4970100000001234", 1800);
    session->notifierChargeLancee();
    struct Cas {
        const char* nom;
        bool repond;
        const char* carte;
        int suite;
    };
    const Cas cas[] = {
        {"the same card", true, "4970100000001234",
         AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__A},
        {"another card", true, "4970100000009999", EXEC_ID_ACCES_CHARGE_REFUSE},
        {"read failed", false, "", REINITIALISATION},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        paiement().set_mode(PaiementConfig::MODE_CARTE_BANCAIRE);
        // The connector is put in bank-card mode and activated before the screens start.
        paiement().activer();
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(12);
        // Choosing connector 12, which holds a running charge, goes straight to the charge's
        // information.
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
        // Button 1 asks for the card to be read.
        meg().set_session_BoutonGENERIQUE_appuye(1, true);
        ASSERT_TRUE(jusqua(TEST_NFC_UID_ACQUISITION_SORTIE));
        // Ten steps without a read: the machine keeps waiting.
        etapes(10);
        EXPECT_EQ(meg().get_etat(), TEST_NFC_UID_ACQUISITION_SORTIE);
        NFCReader& lecteur = paiement().get_paiementNFC().get_lecteur();
        if (c.repond)
            lecteur.slot_maj_uid_acquis(0, c.carte);
        else
            lecteur.slot_maj_error(0, NFCErr::TERMINAL__COM);
        // One step after the reader's answer: a read card goes to the identifier checks, a failed
        // read to re-initialisation.
        etape();
        if (c.repond) {
            EXPECT_EQ(meg().get_etat(), TEST_ID_CORRESPONDANCES);
            EXPECT_TRUE(meg().get_session_paiement_via_nfc());
            // The checks take one more step: the same card reaches the stop of its charge, another
            // card is refused.
            etape();
        }
        EXPECT_EQ(meg().get_etat(), c.suite);
        // D1 for one step brings the machine back to standby before the next case.
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        panneaux.prendre();
    }
}

}  // namespace
