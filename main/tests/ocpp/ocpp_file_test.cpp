// The outgoing queue's passes with requests whose exchanges end as the test scripts them: the
// order of sending, one completion per charge point and priority per pass, the acceptance gate,
// and the drops with their callbacks.

#include "ocpp/file_messages_ocpp.h"
#include "ocpp/message_ocpp.h"
#include "ocpp_essai.h"

#include <deque>

namespace {

// What the scripted requests did, in order: "<name>:ok", "<name>:echec", "<name>:envoi".
std::vector<std::string> journal;

// Declared ahead because the Scripte constructor hands their addresses to MessageOCPP as the
// success and failure callbacks.
void noterOk(FileMessagesOCPP*, MessageOCPP* m);
void noterEchec(FileMessagesOCPP*, MessageOCPP* m);

// Stands in for a real exchange: each envoyer logs "nom:envoi" and sets etat to the next scripted
// outcome, which the queue then acts on. With {echec, termine}, the first attempt fails and every
// later one ends.
class Scripte : public MessageOCPP {
public:
    // issues: the outcome of each attempt in turn (the last one repeats).
    Scripte(const std::string& nom_, int priorite, const std::string& identite,
            std::deque<EtatMessage> issues_, uint32_t tentativesMax = 0, bool complet = true)
        : MessageOCPP(priorite, identite, "http://cs", tentativesMax, 0, &noterOk, &noterEchec,
                      nullptr, nullptr, "Essai"),
          nom(nom_), issues(std::move(issues_))
    {
        // With false, the queue drops the request at its pass, logs "manque requis", and runs the
        // failure callback (see DropsRunTheFailureCallbackFirst).
        requete_complete = complet;
    }
    // Returning the name makes the console's drop lines read "[Inconnue]" and "[Desactivee]".
    std::string get_type() const override { return nom; }
    const std::string nom;

protected:
    void envoyer() override
    {
        journal.push_back(nom + ":envoi");
        // The front is read before the pop, and the pop is skipped once one outcome is left, so
        // that last outcome repeats on every later attempt.
        etat = issues.front();
        if (issues.size() > 1)
            issues.pop_front();
    }

private:
    std::deque<EtatMessage> issues;
};

void noterOk(FileMessagesOCPP*, MessageOCPP* m)
{
    // The cast holds because only ajouter fills this queue, and it always makes a Scripte.
    journal.push_back(static_cast<Scripte*>(m)->nom + ":ok");
}

void noterEchec(FileMessagesOCPP*, MessageOCPP* m)
{
    journal.push_back(static_cast<Scripte*>(m)->nom + ":echec");
}

// The journal is shared by every test in this namespace, so each SetUp clears it after the base
// setup.
class FileOCPP : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        journal.clear();
    }
    void ajouter(const std::string& nom, int priorite, const std::string& identite,
                 std::deque<EtatMessage> issues, uint32_t max = 0, bool complet = true)
    {
        file.ajouter_message(
            std::make_unique<Scripte>(nom, priorite, identite, std::move(issues), max, complet));
    }
    PDC_Infos_OCPP* infos(PDC* pdc) { return pdc->get_infosOCPP(); }

    // The queue gets no first argument and a save file under the test's root.
    FileMessagesOCPP file{nullptr, racine.chemin("/home/root/ocpp_save.xml")};
};

}  // namespace

// Trace: A0 (priority 0) goes first. At priority 1, A1 completes for BORNE-A and B1 for BORNE-B.
// A2 waits, because BORNE-A already had its priority-1 completion this pass. A3 goes at priority
// 3. One request is left for the next pass.
TEST_F(FileOCPP, OneCompletionPerChargePointAndPriorityPerPassInOrderOfArrival)
{
    infos(pdcA())->set_boot_accepte(true);
    infos(pdcB())->set_boot_accepte(true);
    ajouter("A1", 1, "BORNE-A", {termine});
    ajouter("A2", 1, "BORNE-A", {termine});
    ajouter("B1", 1, "BORNE-B", {termine});
    ajouter("A0", 0, "BORNE-A", {termine});
    ajouter("A3", 3, "BORNE-A", {termine});
    EXPECT_TRUE(file.pomper());
    // Priority 0 first, then priority 1 charge point by charge point, then priority 3.
    EXPECT_EQ(journal, (std::vector<std::string>{"A0:envoi", "A0:ok", "A1:envoi", "A1:ok",
                                                 "B1:envoi", "B1:ok", "A3:envoi", "A3:ok"}));
    EXPECT_EQ(file.taille(), 1u);
    journal.clear();
    EXPECT_TRUE(file.pomper());
    EXPECT_EQ(journal, (std::vector<std::string>{"A2:envoi", "A2:ok"}));
    // The queue is empty, so the pass sends nothing and returns false.
    EXPECT_FALSE(file.pomper());
    EXPECT_TRUE(infos(pdcA())->get_serveur_joignable());
    EXPECT_TRUE(infos(pdcA())->get_reponse_recue());
}

// X fails, yet Y on the same charge point and priority still goes in that pass. X's next attempt
// is scripted to end, so the second pass empties the queue.
TEST_F(FileOCPP, AFailedRequestDoesNotHoldBackTheNextOneAndIsRetried)
{
    infos(pdcA())->set_boot_accepte(true);
    infos(pdcA())->set_serveur_joignable(true);
    ajouter("X", 2, "BORNE-A", {echec, termine});
    ajouter("Y", 2, "BORNE-A", {termine});
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"X:envoi", "X:echec", "Y:envoi", "Y:ok"}));
    journal.clear();
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"X:envoi", "X:ok"}));
    EXPECT_EQ(file.taille(), 0u);
}

// With a maximum of one attempt, one counted failure spends the request. It leaves the queue, and
// the charge point is marked unreachable.
TEST_F(FileOCPP, FailuresMarkTheChargePointUnreachableAndSpentRequestsLeave)
{
    infos(pdcA())->set_boot_accepte(true);
    infos(pdcA())->set_serveur_joignable(true);
    ajouter("Unique", 1, "BORNE-A", {echec}, 1);
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"Unique:envoi", "Unique:echec"}));
    EXPECT_FALSE(infos(pdcA())->get_serveur_joignable());
    EXPECT_EQ(file.taille(), 0u);
    // An attempt that failed before the request left is not counted.
    journal.clear();
    // An echec_immediat is not counted, so "Immediat" stays queued and ends on the second pass
    // despite its maximum of 1.
    ajouter("Immediat", 1, "BORNE-A", {echec_immediat, termine}, 1);
    file.pomper();
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"Immediat:envoi", "Immediat:echec",
                                                 "Immediat:envoi", "Immediat:ok"}));
}

// While the boot is pending, only priority 0 is sent. Boot's failure leaves it due at once (0 s).
// Once acceptance comes, Boot and then Auth go in the same pass.
TEST_F(FileOCPP, OnlyPriorityZeroMovesBeforeAcceptanceEvenWhenPending)
{
    infos(pdcA())->set_boot_en_attente(true);
    ajouter("Auth", 1, "BORNE-A", {termine});
    ajouter("Boot", 0, "BORNE-A", {echec, termine});
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"Boot:envoi", "Boot:echec"}));
    EXPECT_EQ(file.secondes_avant_echeance(), std::optional<uint32_t>(0));
    journal.clear();
    infos(pdcA())->set_boot_accepte(true);
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"Boot:envoi", "Boot:ok", "Auth:envoi", "Auth:ok"}));
    EXPECT_FALSE(file.secondes_avant_echeance());
}

// No charge point has been accepted, so Auth is gated: it is neither due nor sent, and the pass
// returns false.
TEST_F(FileOCPP, AGatedRequestIsNotCountedAsDue)
{
    ajouter("Auth", 1, "BORNE-A", {termine});
    EXPECT_FALSE(file.secondes_avant_echeance());
    EXPECT_FALSE(file.pomper());
    EXPECT_TRUE(journal.empty());
}

// An unknown identity and a charge point with OCPP disabled are dropped by ajouter itself, before
// any pass. The incomplete request is dropped only at the pass.
TEST_F(FileOCPP, DropsRunTheFailureCallbackFirst)
{
    infos(pdcA())->set_boot_accepte(true);
    infos(pdcB())->raz();  // OCPP disabled on charge point B
    ajouter("Inconnue", 1, "AILLEURS", {termine});
    ajouter("Desactivee", 2, "BORNE-B", {termine});
    ajouter("Incomplete", 1, "BORNE-A", {termine}, 1, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"Inconnue:echec", "Desactivee:echec"}));
    file.pomper();
    EXPECT_EQ(journal, (std::vector<std::string>{"Inconnue:echec", "Desactivee:echec",
                                                 "Incomplete:echec"}));
    EXPECT_EQ(file.taille(), 0u);
    const std::string lignes = console.lire();
    EXPECT_NE(lignes.find("message supprimé: [Inconnue]"), std::string::npos);
    EXPECT_NE(lignes.find("message supprimé: [Desactivee]"), std::string::npos);
    EXPECT_NE(lignes.find("Incomplete-> manque requis en requete, échec"), std::string::npos);
}

// Four threads add 50 requests each, 200 in all, at priorities 1 to 3. fini is set only after
// every author has joined, so the pump's loop ends only once all 200 have been added and the queue
// is empty.
TEST_F(FileOCPP, RequestsQueuedFromManyThreadsAllLeaveOnce)
{
    infos(pdcA())->set_boot_accepte(true);
    infos(pdcB())->set_boot_accepte(true);
    std::atomic<bool> fini{false};
    std::thread pompe([&] {
        while (!fini || file.taille() != 0)
            file.pomper();
    });
    std::vector<std::thread> auteurs;
    for (int t = 0; t < 4; ++t)
        auteurs.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                ajouter("M", 1 + i % 3, t % 2 ? "BORNE-A" : "BORNE-B", {termine});
        });
    for (std::thread& a : auteurs)
        a.join();
    fini = true;
    pompe.join();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "M:ok"), 200);
}

// A charge point without identity of its own speaks under the station's: its requests carry
// the station identity and must reach it, not be dropped as a stranger's.
TEST_F(FileOCPP, TheStationIdentityReachesTheChargePointWithoutIdentity)
{
    // With an empty identity, BORNE-A answers to the station identity. "STATION" stays queued,
    // while "AILLEURS" is still dropped at once.
    infos(pdcA())->set_identity("", false);
    infos(pdcA())->set_boot_accepte(true);
    ajouter("Station", 1, "STATION", {termine});
    ajouter("Inconnue", 1, "AILLEURS", {termine});
    EXPECT_EQ(journal, (std::vector<std::string>{"Inconnue:echec"}));
    EXPECT_EQ(file.taille(), 1u);
    EXPECT_EQ(console.lire().find("message supprimé: [Station]"), std::string::npos);
}
