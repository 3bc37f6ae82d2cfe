// The screen exchange pass by pass, as the main loop runs it on a real buffer (the screen board's
// registers), the product's model and its lanes: the context side, the removal of cancelled
// delayed charges, then the screen side into the screen state machine.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Boucle/charges_differees.h"
#include "Boucle/echange_ecran_contexte.h"
#include "Boucle/echange_ecran_session.h"
#include "identification/gestion_id_validation.h"
#include "meg_essai.h"
#include "Cartes/screen_buffer.h"

namespace {

// Tests the exchange between the screen state machine and the context, pass by pass. A pass runs
// traiterEchangeEcran on the context's screen buffer, removes cancelled delayed charges, then
// copies the buffer into the machine with actualiserMEG. A machine request reaches the buffer in
// one pass and the context's answer comes back in a later one, so most checks need two or more
// passes. The fixture owns a validation worker built with nullptr, and a delayed-charge queue that
// the context side fills and empties.
class EchangeEcran : public MegEssai {
protected:
    void SetUp() override
    {
        MegEssai::SetUp();
        creerVoies();
        // The buffer belongs to the context; the fixture only keeps a pointer to it.
        tampon = contexte.get_screenBuffer();
    }

    // One pass of the three steps; their log lines.
    std::string passe()
    {
        testing::internal::CaptureStdout();
        // The order matters: the removal step runs between the context side and the copy into the
        // machine, so a cancel shows up in the same pass.
        traiterEchangeEcran(*tampon, &validation, charges);
        charges.retirerAnnulees();
        actualiserMEG(*tampon, meg(), nullptr);
        return testing::internal::GetCapturedStdout();
    }
    // Returns nullptr when no lane has this id.
    VoieDeCharge* voie(unsigned id) const
    {
        for (VoieDeCharge* v : listeVoies)
            if (v->get_id() == id)
                return v;
        return nullptr;
    }
    static std::size_t compter(const std::string& texte, const std::string& motif)
    {
        std::size_t n = 0;
        // The search resumes one character after each match, so overlapping matches are counted
        // too.
        for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
            ++n;
        return n;
    }

    ScreenBuffer* tampon = nullptr;
    GestionID_Validation validation{nullptr};
    ChargesDifferees charges;
};

TEST_F(EchangeEcran, StartIsCarriedOutOnceAndAnsweredInTwoPasses)
{
    meg().set_session_ID("A");
    meg().set_session_VoieSelectionnee(11);
    meg().set_session_TempsSelectionne("45 min");
    meg().set_commandeCharge_start(true);
    std::string sortie = passe();
    // After one pass the start is only copied into the buffer: it is not yet handled and the
    // machine has no result.
    EXPECT_EQ(tampon->get_commande_start_traitee(), 0);
    EXPECT_TRUE(tampon->get_commandeCharge_start());
    EXPECT_EQ(meg().get_commande_start_traitee(), MEG_RESULTAT_AUCUN);
    // The lane refuses it (no power manager here): the session learns it, the lane stays free.
    sortie += passe();
    EXPECT_EQ(meg().get_commande_start_traitee(), MEG_RESULTAT_REFUSE);
    EXPECT_FALSE(meg().get_commandeCharge_start());
    EXPECT_FALSE(tampon->get_commandeCharge_start());
    // The handled flag goes back to 0, and over four passes the launch is logged exactly once.
    sortie += passe();
    EXPECT_EQ(tampon->get_commande_start_traitee(), 0);
    sortie += passe();
    EXPECT_EQ(compter(sortie, "---- > Charge sur voie 11 -> lancement \n"), 1u) << sortie;
    EXPECT_NE(sortie.find("---- > Charge sur voie 11 -> temps:     45 min\n"), std::string::npos);
    // The refused start leaves no identifier on the lane.
    EXPECT_EQ(voie(11)->get_infosCharge()->get_idTag(), "");

    // A lane that does not exist.
    meg().set_session_VoieSelectionnee(55);
    meg().set_commandeCharge_start(true);
    // Two passes: the first carries the request and the second brings back the refusal.
    sortie = passe() + passe();
    EXPECT_EQ(meg().get_commande_start_traitee(), MEG_RESULTAT_REFUSE);
    EXPECT_NE(sortie.find("---- > Commande start sur voie55 -> start non effectué, voie non "
                          "trouvée \n"),
              std::string::npos);
}

TEST_F(EchangeEcran, ValidationGoesToTheWorkerAndItsAnswerToTheMachine)
{
    meg().set_session_ID("BADGE");
    meg().set_session_VoieSelectionnee(12);
    meg().set_session_ID_valider(true);
    passe();
    EXPECT_TRUE(tampon->get_session_ID_valider());
    EXPECT_EQ(tampon->get_session_ID(), "BADGE");
    // The second pass hands the identifier to the validation worker together with the chosen lane.
    passe();
    std::shared_ptr<IDAValider> entree = validation.listeIDAValider_trouverID("BADGE");
    ASSERT_TRUE(entree);
    EXPECT_EQ(entree->get_indicePrise(), 12);
    passe();
    // Until a decision is made the machine gets no result, and the same entry stays in the list.
    EXPECT_EQ(meg().get_session_ID_valide(), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(validation.listeIDAValider_trouverID("BADGE"), entree);

    // The decision's message "C7 123 456" is split into code 7, identifier 123 and password 456.
    entree->decider({MEG_RESULTAT_ACCEPTE, ID_TYPE_ARRET, std::string("GRP"),
                     std::string("C7 123 456")});
    const std::string sortie = passe();
    EXPECT_EQ(meg().get_session_ID_valide(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(meg().get_session_ID_message_CODE(), 7);
    EXPECT_EQ(meg().get_session_ID_message_ID(), 123);
    EXPECT_EQ(meg().get_session_ID_message_PASS(), 456);
    EXPECT_EQ(meg().get_session_ID_type(), ID_TYPE_ARRET);
    EXPECT_EQ(meg().get_session_parentId(), "GRP");
    // The accepted identifier makes lane 21 selectable.
    EXPECT_TRUE(meg().test_voie_estAutorisee_estDispo(21));
    EXPECT_FALSE(meg().get_session_ID_valider());
    EXPECT_FALSE(tampon->get_session_ID_valider());
    // Once the answer has been delivered, the entry leaves the validation list.
    EXPECT_FALSE(validation.listeIDAValider_trouverID("BADGE"));
    EXPECT_NE(sortie.find("mess_CODE: 7\n"), std::string::npos) << sortie;
    // The request withdrawn, the answer is cleared.
    passe();
    // The cleared answer shows in the buffer as 0.
    EXPECT_EQ(tampon->get_session_ID_valide(), 0);

    // A refusal brings what the validation knows of it, and the next identifier starts without.
    for (const e_id_refus refus : {ID_REFUS_CODE_DEJA_UTILISE, ID_REFUS_SANS_PRECISION}) {
        SCOPED_TRACE(refus);
        meg().set_session_ID("c/123456");
        meg().set_session_ID_valider(true);
        passe();
        passe();
        entree = validation.listeIDAValider_trouverID("c/123456");
        ASSERT_TRUE(entree);
        IDAValider::Decision decision;
        decision.refus = refus;
        entree->decider(decision);
        passe();
        EXPECT_EQ(meg().get_session_ID_valide(), MEG_RESULTAT_REFUSE);
        EXPECT_EQ(meg().get_session_ID_refus(), refus);
        passe();
        // Clearing the identifier resets the refusal reason to SANS_PRECISION for the next
        // identifier.
        meg().set_session_ID("");
        passe();
        EXPECT_EQ(meg().get_session_ID_refus(), ID_REFUS_SANS_PRECISION);
    }

    // No identifier: nothing validated, nothing selectable.
    meg().set_session_ID("");
    passe();
    EXPECT_EQ(meg().get_session_parentId(), "");
    EXPECT_FALSE(meg().test_voie_estAutorisee_estDispo(21));
    EXPECT_EQ(meg().get_session_ID_message_CODE(), 0);
}

TEST_F(EchangeEcran, ValidationMessageSplitsIntoThreeNumbers)
{
    struct Cas {
        const char* message;
        std::array<int, 3> nombres;
    };
    // "C7 123" puts 123 in the password. "42" alone is a password. In "C12 5 0042 9" the zeros are
    // dropped and the fourth part does not count. Parts that are not numbers give 0.
    const Cas cas[] = {{"C7 123 456", {7, 123, 456}}, {"C7 123", {7, 0, 123}},
                       {"42", {0, 0, 42}},            {"C12 5 0042 9", {12, 5, 42}},
                       {"X 7 abc", {0, 7, 0}},        {"", {0, 0, 0}}};
    for (const Cas& c : cas) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(decouperMessageValidation(c.message), c.nombres) << c.message;
        testing::internal::GetCapturedStdout();
    }
    // The password, what is left after the cuts, is never shown; the lines stay.
    for (const char* message : {"C7 123 77331199", "C7 77331199"}) {
        testing::internal::CaptureStdout();
        decouperMessageValidation(message);
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_NE(sortie.find("mess_PASS: ***\n"), std::string::npos) << sortie;
        EXPECT_NE(sortie.find("reste: "), std::string::npos) << sortie;
        EXPECT_EQ(sortie.find("77331199"), std::string::npos) << sortie;
    }
}

TEST_F(EchangeEcran, StopOfTheSharedChargeByItsUserOrParent)
{
    VoieDeCharge* v = voie(11);
    // Lane 11 holds a shared charge by identifier X under parent GRP.
    v->compterLancement();
    v->set_chargeLancee(true);
    v->get_infosCharge()->set_idTag("X");
    v->get_infosCharge()->set_parentId("GRP");
    struct Cas {
        const char* id;
        const char* parent;
        int correspond;
        bool arret;
        bool parParent;
    };
    // The stop is accepted with code 1 for the same identifier, or for another identifier with the
    // same parent. It is refused with code 2 for another identifier with no parent or a different
    // one.
    const Cas cas[] = {
        {"X", "", 1, true, false},
        {"B", "GRP", 1, true, true},
        {"B", "", 2, false, false},
        {"B", "OTHER", 2, false, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.parent);
        // Clears the lane's command state so that each case sees only its own stop.
        v->razEtatCommande();
        meg().set_session_ID(c.id);
        tampon->set_session_parentId(c.parent);
        meg().set_commandeCharge_stop(true);
        // The identifier and the request reach the buffer, the context answers the pass after.
        std::string sortie = passe();
        EXPECT_EQ(meg().get_charge_voie(), 11);
        EXPECT_TRUE(meg().get_charge_estEnCours());
        sortie += passe();
        EXPECT_EQ(meg().get_charge_sessionID_correspond(), c.correspond);
        EXPECT_EQ(meg().get_commande_stop_traitee(),
                  c.arret ? MEG_RESULTAT_ACCEPTE : MEG_RESULTAT_AUCUN);
        EXPECT_EQ(v->get_etatCommandePositionnee(), c.arret);
        if (c.arret) {
            EXPECT_EQ(v->get_etatCommande(), RAISON_LOCAL);
        }
        EXPECT_EQ(sortie.find("-> parentIDs correspondent (GRP)") != std::string::npos,
                  c.parParent)
            << sortie;
        // The answer goes back to 0 the pass after, and the stop request is lowered before the
        // next case.
        sortie = passe();
        EXPECT_EQ(tampon->get_commande_stop_traitee(), 0);
        meg().set_commandeCharge_stop(false);
        passe();
    }
    // No shared charge (it ended and was closed): the answers that say so.
    v->marquerFinDeCharge(v->get_numeroCharge());
    v->set_chargeLancee(false);
    passe();
    EXPECT_FALSE(meg().get_charge_estEnCours());
    EXPECT_TRUE(meg().get_charge_interrompue());
    EXPECT_TRUE(meg().get_charge_confirmeeTerminee());
    EXPECT_EQ(meg().get_charge_sessionID_correspond(), MEG_RESULTAT_AUCUN);
}

TEST_F(EchangeEcran, LaneArraysAndTheChosenLaneReachTheMachine)
{
    // Lane 12 is running and independent, and connector 21 is in fault.
    voie(12)->set_sequenceEnCours(true);
    voie(12)->set_independante(true);
    connecteur(21)->get_etat()->changerStatut(STATUT_EN_DEFAUT);
    // A lane beyond the tables has no entry there.
    listeVoies.push_back(new VoieDeCharge(0, 95, true, listeEsclaves.front(), nullptr,
                                          contexte.get_modele()));
    // Every connector is marked selectable, so only the lanes' own state decides.
    bool tous[MEG::NOMBRE_CONNECTEURS];
    std::fill(std::begin(tous), std::end(tous), true);
    meg().set_session_ID_connecteurs_selectionnable(tous);
    meg().set_session_ID("A");
    meg().set_session_VoieSelectionnee(21);
    // The chosen lane reaches the buffer, the context answers the pass after.
    passe();
    passe();
    EXPECT_TRUE(meg().test_voie_estAutorisee_estEnCharge(12));
    EXPECT_FALSE(meg().test_voie_estAutorisee_estEnCharge(11));
    EXPECT_TRUE(meg().test_voie_estAutorisee_estDispo(11));
    EXPECT_FALSE(meg().test_voie_estAutorisee_estDispo(21));
    EXPECT_EQ(meg().nb_charges_en_cours(), 1);
    // Lane 21 is in fault, so it is refused, and no independent lane is free.
    EXPECT_EQ(meg().get_session_VoieSelectionnee_permise(), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(meg().get_session_VoieSelectionnee_independante(), MEG_RESULTAT_REFUSE);
    EXPECT_FALSE(meg().get_chargeIndep_dispo_existe());
    meg().set_session_VoieSelectionnee(12);
    passe();
    passe();
    // The running, independent lane 12 is accepted on both counts.
    EXPECT_EQ(meg().get_session_VoieSelectionnee_permise(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(meg().get_session_VoieSelectionnee_independante(), MEG_RESULTAT_ACCEPTE);
    // Lane 0 means no lane is chosen: the answer is none and the buffer holds 0.
    meg().set_session_VoieSelectionnee(0);
    passe();
    EXPECT_EQ(meg().get_session_VoieSelectionnee_permise(), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(tampon->get_session_VoieSelectionnee(), 0);
}

TEST_F(EchangeEcran, DelayedChargeSavedShownAndCancelledByItsUser)
{
    // A shared charge of 1 h with 20 min charged runs; another user waits for 30 min before.
    VoieDeCharge* v = voie(11);
    v->set_sequenceEnCours(true);
    v->set_chargeLancee(true);
    v->set_tempsSelectionne(QTime(1, 0));
    v->get_infosCharge()->get_chronometre()->redemarrer();
    horloge.advance(std::chrono::minutes(20));
    charges.ajouter({"OTHER", 21, "30 min"});

    meg().set_session_ID("A");
    meg().set_session_VoieSelectionnee(21);
    meg().set_session_TempsSelectionne("20 min");
    // 40 min are left of the shared charge and OTHER's 30 min wait ahead of it. That gives A
    // position 2 and an estimate of 01:10:00, while A has no request yet.
    passe();
    passe();
    EXPECT_EQ(meg().get_chargeDifferee_prochaine_position(), 2);
    EXPECT_EQ(meg().get_chargeDifferee_prochaine_estimationTemps(), "01:10:00");
    EXPECT_EQ(meg().get_chargeDifferee_sessionID_correspond(), MEG_RESULTAT_REFUSE);

    meg().set_chargeDifferee_sauvegarder(true);
    std::string sortie = passe() + passe();
    // Once saved, A keeps position 2 and 01:10:00, and the next estimate adds A's 20 min to give
    // 01:30:00.
    EXPECT_EQ(meg().get_chargeDifferee_sauvegardee(), MEG_RESULTAT_ACCEPTE);
    EXPECT_NE(sortie.find("---- > Charge différée sur voie 21 -> temps: 20 min\n"),
              std::string::npos);
    passe();
    EXPECT_EQ(meg().get_chargeDifferee_sessionID_correspond(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(meg().get_chargeDifferee_voie(), 21);
    EXPECT_EQ(meg().get_chargeDifferee_position(), 2);
    EXPECT_EQ(meg().get_chargeDifferee_estimationTemps(), "01:10:00");
    EXPECT_EQ(meg().get_chargeDifferee_prochaine_estimationTemps(), "01:30:00");
    EXPECT_TRUE(meg().get_session_chargeDiff_voieEstGeree());

    // The cancel takes the user's request only; the other user's stays.
    meg().set_chargeDifferee_annuler(true);
    sortie = passe() + passe();
    // The cancel removes only A, so OTHER becomes first and A's estimate drops to zero.
    EXPECT_EQ(meg().get_chargeDifferee_annulee(), MEG_RESULTAT_ACCEPTE);
    EXPECT_FALSE(charges.trouverID("A"));
    EXPECT_EQ(charges.position({"OTHER", 21, "30 min"}), 1);
    passe();
    EXPECT_EQ(meg().get_chargeDifferee_sessionID_correspond(), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(meg().get_chargeDifferee_estimationTemps(), "00:00:00");

    // Nothing left to cancel: refused.
    meg().set_chargeDifferee_annuler(true);
    // With nothing left to cancel, the request is refused and logged.
    sortie = passe() + passe();
    EXPECT_EQ(meg().get_chargeDifferee_annulee(), MEG_RESULTAT_REFUSE);
    EXPECT_NE(sortie.find("---- > DEMANDE DE RETRAIT CHARGE DIFFEREE POUR ID A- REFUS - CHARGE "
                          "NON TROUVEE\n"),
              std::string::npos);
}

TEST_F(EchangeEcran, BadgeCodeAndOfferedIdentifierBecomeTheSessionsIdentifier)
{
    const uint8_t badge[TAILLE_BADGE_MAX] = {0x04, 0xA1, 0xB2, 0xC3};
    // Nobody waits: the badge is dropped.
    set_rfid_arm_ID(badge);
    set_tailleBadge(4);
    // No acquisition has been asked for, so the badge is dropped.
    passe();
    EXPECT_EQ(get_rfid_arm_ID(), "");
    // Waiting for a badge.
    meg().set_session_ID_acquisitionDemandee(true);
    meg().set_session_ID_acquerir_RFID(true);
    meg().set_session_ID_RFID_envoyerClef(true);
    passe();
    // The request to send the key is used up in one pass, while acquisition stays requested.
    EXPECT_FALSE(meg().get_session_ID_RFID_envoyerClef());
    EXPECT_TRUE(meg().get_session_ID_acquisitionDemandee());
    set_rfid_arm_ID(badge);
    set_tailleBadge(4);
    passe();
    // The four badge bytes become the hexadecimal identifier 04A1B2C3, and acquisition ends.
    EXPECT_EQ(meg().get_session_ID(), "04A1B2C3");
    EXPECT_FALSE(meg().get_session_ID_acquisitionDemandee());
    EXPECT_FALSE(meg().get_session_ID_acquerir_RFID());
    EXPECT_EQ(tampon->get_session_ID(), "04A1B2C3");

    // A code typed on the keypad.
    meg().set_session_otp_saisieClavier("c/123456");
    passe();
    // A keypad code becomes the identifier, and the keypad field is emptied.
    EXPECT_EQ(meg().get_session_ID(), "c/123456");
    EXPECT_EQ(meg().get_session_otp_saisieClavier(), "");

    // An identifier offered for copy, taken while the machine asks for one.
    tampon->set_id_aRecopier("OFFERT");
    meg().set_session_ID_acquisitionDemandee(true);
    meg().set_session_ID_acquerir_SMS(true);
    passe();
    EXPECT_EQ(meg().get_session_ID(), "OFFERT");
    EXPECT_EQ(meg().get_session_ID_recopie(), MEG_RESULTAT_ACCEPTE);
    // After the copy is accepted, the next pass withdraws the offer from the buffer, and the pass
    // after clears the copy result.
    passe();
    EXPECT_FALSE(tampon->get_session_ID_recopiable());
    EXPECT_EQ(tampon->get_id_aRecopier(), "");
    passe();
    EXPECT_EQ(meg().get_session_ID_recopie(), MEG_RESULTAT_AUCUN);
}

TEST_F(EchangeEcran, EmergencyDoorBootAndIdentifierCopyReachTheirPlaces)
{
    struct Cas {
        int etatARU;
        bool nonResetable, resetable;
    };
    // Emergency state 1 goes with the door open and cannot be reset. State 2 goes with d1 lowered
    // and can be reset. State 0 sets neither.
    for (const Cas& c : {Cas{1, true, false}, Cas{2, false, true}, Cas{0, false, false}}) {
        tampon->set_etatARU(c.etatARU);
        set_porteOuverte(c.etatARU == 1);
        set_d1Abaisse(c.etatARU == 2);
        passe();
        EXPECT_EQ(meg().get_enARU_nonResetable(), c.nonResetable);
        EXPECT_EQ(meg().get_enARU_resetable(), c.resetable);
        EXPECT_EQ(meg().get_retourTOR_porte(), c.etatARU == 1);
        EXPECT_EQ(meg().get_retourTOR_d1(), c.etatARU == 2);
    }
    EXPECT_FALSE(meg().get_boot_termine());
    tampon->set_boot_termine(true);
    passe();
    EXPECT_TRUE(meg().get_boot_termine());

    voie(22)->set_sequenceEnCours(true);
    meg().set_id_aRecopierSurVoieEnCharge(22, "NEW");
    // The identifier to copy onto running lane 22 reaches its records, and the request is then
    // cleared.
    passe();
    EXPECT_EQ(voie(22)->get_infosCharge()->get_idTag(), "NEW");
    EXPECT_EQ(meg().get_id_aRecopierSurVoieEnCharge_id(), "");
}

}  // namespace
