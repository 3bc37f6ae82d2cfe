// The main-loop step that launches the confirmed sessions, on the product's model and lanes with
// the connectors' sessions opened on a scripted energy-management service: a session is
// launched once its set-point is not zero, once only, with the lane's longest time, and forced
// when it resumes a charge; a start the lane refuses closes it.

#include "Boucle/lancement_sessions.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Reprise/charge_sauvegardee.h"
#include "Sessions/session.h"
#include "meg_essai.h"

#include <functional>

namespace {

class LancementSessions : public MegEssai {
protected:
    void SetUp() override
    {
        MegEssai::SetUp();
        creerVoies();
    }
    Session* session(unsigned id) { return connecteur(id)->get_session(); }
    void donnerConsigne(unsigned id, int consigne)
    {
        ServeurEVSE* serveur = session(id)->get_serveurEVSE();
        ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(),
                                           consigne, serveur->get_ipAddr()),
                  1);
    }
    // One pass of the model update and the step; its log lines.
    std::string passe()
    {
        testing::internal::CaptureStdout();
        contexte.get_modele()->actualiser();
        lancerSessionsConfirmees(*contexte.get_modele());
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(LancementSessions, AConfirmedSessionIsLaunchedOnceItsSetPointIsNotZero)
{
    struct Cas {
        const char* nom;
        unsigned prise;
        bool independante;
        bool reprise;
        bool muette;
        const char* temps;
    };
    // A connector whose board is silent is faulted: only a forced start goes past the status
    // test to the power manager (which these lanes lack).
    const Cas cas[] = {
        {"shared lane", 12, false, false, false, "temps: 24 h"},
        {"independent lane", 21, true, false, false, "temps: 8 h"},
        {"faulted connector", 22, false, false, true, "temps: 24 h"},
        {"resumed charge on a faulted connector", 11, false, true, true, "temps: 24 h"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string debut = "Commande start sur voie " + std::to_string(c.prise);
        for (VoieDeCharge* voie : listeVoies)
            if (voie->get_id() == c.prise)
                voie->set_independante(c.independante);
        connecteur(c.prise)->set_carteMuette(c.muette);
        Session* s = session(c.prise);
        ASSERT_TRUE(s->ouvrir("USER", 1800, false, c.reprise));
        s->confirmer("USER", 1800);
        donnerConsigne(c.prise, 0);
        std::string sortie = passe();
        EXPECT_TRUE(s->consigneRecue());
        EXPECT_EQ(sortie.find(debut), std::string::npos) << sortie;
        EXPECT_FALSE(s->chargeNotifieeEnLancement());

        donnerConsigne(c.prise, 16);
        sortie = passe();
        EXPECT_TRUE(s->chargeNotifieeEnLancement());
        EXPECT_NE(sortie.find("charge notifiée [en cours de lancement]"), std::string::npos);
        EXPECT_NE(sortie.find(debut + " -> ID: USER"), std::string::npos) << sortie;
        EXPECT_NE(sortie.find(c.temps), std::string::npos) << sortie;
        EXPECT_EQ(sortie.find("pas de gestionnaire de puissance") != std::string::npos,
                  !c.muette || c.reprise)
            << sortie;
        EXPECT_EQ(passe().find(debut), std::string::npos);
    }
}

// Whatever the lane's reason, a refused start closes the session: the service has its end at the
// next model update, and the connector takes the next session. The lanes have their power
// manager, so that only the reason given to each refuses.
TEST_F(LancementSessions, AStartTheLaneRefusesClosesTheSessionOnTheService)
{
    essai.creerPuissance();
    // The end of the charge before, which its StopTransaction has not settled yet.
    ChargeSauvegardee::Donnees fin;
    fin.voie = 12;
    fin.id = "AVANT";
    fin.tid = 7;
    fin.sessionRef = "OLD";
    fin.timestamp = 100;
    fin.raisonArret = RAISON_LOCAL;
    ChargeSauvegardee sauvegarde("/home/root/charge_save_12.txt");
    ASSERT_TRUE(sauvegarde.ecrire(fin));
    ASSERT_TRUE(sauvegarde.lire());
    struct Cas {
        const char* nom;
        unsigned prise;
        std::function<void()> refuser;
        const char* ligne;
    };
    const Cas cas[] = {
        {"previous end unsettled", 12, [&] { trouverVoie(12)->reprendreFin(sauvegarde); },
         "StopTransaction de la charge précédente non sauvegardé - lancement refusé"},
        {"sequence running", 21, [] { trouverVoie(21)->set_sequenceEnCours(true); },
         "Commande start sur voie 21 -> start non effectué"},
        // A silent board faults its connector: a start that is not forced is refused.
        {"faulted connector", 22, [&] { connecteur(22)->set_carteMuette(true); },
         "Commande start sur voie 22 -> start non effectué"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Session* s = session(c.prise);
        c.refuser();
        ASSERT_TRUE(s->ouvrir("USER", 1800, false, false));
        s->confirmer("USER", 1800);
        const std::size_t arrets = service.requetes(2).size();
        donnerConsigne(c.prise, 16);
        std::string sortie = passe();
        EXPECT_NE(sortie.find(c.ligne), std::string::npos) << sortie;
        EXPECT_NE(sortie.find("lancement refusé par la voie " + std::to_string(c.prise) +
                              " -> fermeture"),
                  std::string::npos)
            << sortie;

        sortie = passe();
        EXPECT_TRUE(s->estFermee()) << sortie;
        ASSERT_EQ(service.requetes(2).size(), arrets + 1);
        EXPECT_EQ(service.requetes(2).back()["session_ref"].asString(), "R1");
        EXPECT_FALSE(s->chargeNotifieeEnLancement());
        // The connector is free for the next session.
        EXPECT_TRUE(s->ouvrir("SUIVANT", 1800, false, false));
    }
}

TEST_F(LancementSessions, AConnectorWithoutLaneIsOnlyMarked)
{
    for (auto it = listeVoies.begin(); it != listeVoies.end(); ++it)
        if ((*it)->get_id() == 22) {
            delete *it;
            listeVoies.erase(it);
            break;
        }
    Session* s = session(22);
    ASSERT_TRUE(s->ouvrir("USER", 1800, false, false));
    s->confirmer("USER", 1800);
    donnerConsigne(22, 16);
    const std::string sortie = passe();
    EXPECT_TRUE(s->chargeNotifieeEnLancement());
    EXPECT_EQ(sortie.find("Commande start"), std::string::npos) << sortie;
}

}  // namespace
