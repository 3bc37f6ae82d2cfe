// The identifier validation worker and the Authorize decision, with an OCPP manager whose link
// is not started (a request handed over stays in its queue), real users files under a temporary
// station root, one-time codes from oathtool and the station clock driven by the test. The
// central system's answers, and the failures of the exchange, are played to the worker's
// callbacks on an Authorize of the entry, with the station in the state the test set; the link
// itself meets a real central system in the OCPP and end-to-end tests.
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "identification/gestion_id_validation.h"
#include "identification/liste_utilisateurs.h"
#include "identification_essai.h"
#include "ihm/config_ihm.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_ocpp.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Every log assertion below goes through this substring test. An empty pattern always counts as
// found, because std::string::find of an empty string returns 0.
bool contient(const std::string& texte, const std::string& motif)
{
    return texte.find(motif) != std::string::npos;
}

// ---- Entries -----------------------------------------------------------------------------------

struct CasEntree {
    // The identifier handed to the entry's constructor. A "c/" prefix at its very start makes it a
    // code, so the "ABc/1234" row stays a badge.
    const char* id;
    // Expected category: 0 for a badge, 1 for a code, as the table's rows pair them with the two
    // kinds of identifier.
    int categorie;
    // Expected maximum power; 0 where no instruction set one, or where the instructions were
    // rejected.
    int puissanceMax;
    const char* ligne;  // a line the entry logs
};

// Lets gtest print a failing case by its identifier instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& flux, const CasEntree& c)
{
    return flux << c.id;
}

// Fixture with no state: each case only builds an entry and reads what its constructor parsed.
class Instructions : public testing::TestWithParam<CasEntree> {};

TEST_P(Instructions, CategoryAndMaximumPower)
{
    const CasEntree& c = GetParam();
    // Capture starts before construction, because the constructor itself writes the parse lines
    // checked below.
    CaptureStdout();
    // Connector 11, with null for the three remaining arguments. Only the constructor's parse is
    // exercised; no worker is involved.
    const IDAValider entree(c.id, 11, nullptr, nullptr, nullptr);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(entree.get_categorie(), c.categorie);
    // The expected line is built from identifiantJournal, the form the log uses for the
    // identifier, so a code row expects its masked form.
    EXPECT_EQ(entree.get_puissanceMax(), c.puissanceMax);
    // A code's characters never reach the log: "c/******" and its instructions.
    EXPECT_TRUE(contient(sortie, "-----> ID( " + identifiantJournal(c.id) + c.ligne)) << sortie;
    // For codes, the raw identifier must be absent from the output and the masked prefix present.
    if (c.categorie == 1) {
        EXPECT_FALSE(contient(sortie, c.id)) << sortie;
        EXPECT_TRUE(contient(sortie, "c/***")) << sortie;
    }
    // A freshly built entry carries no decision yet and defaults to the use type, whatever its
    // instructions say.
    EXPECT_EQ(entree.get_etatValidation(), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(entree.get_type(), ID_TYPE_UTILISATION);
}

// After "c/" the first six characters are the code, and the pairs after them are instructions.
// "c/12345601" gives 2200 and "c/12345609" gives 3500. "c/1234565909" passes through 50000 for 59
// and ends at 3500, the power of its last pair. A lone trailing digit is logged as an incomplete
// instruction, and one digit too many past two pairs as too many instructions.
INSTANTIATE_TEST_SUITE_P(
    Table, Instructions,
    testing::Values(
        CasEntree{"04A1B2C3", 0, 0, " ): catégorie: badge (ou divers)"},
        CasEntree{"c/123456", 1, 0, " ): instructions manquantes"},
        CasEntree{"ABc/1234", 0, 0, " ): catégorie: badge (ou divers)"},
        CasEntree{"c/12345601", 1, 2200, " ): puissanceMax: 2200"},
        CasEntree{"c/12345609", 1, 3500, " ): instruction: pMax: cas  00001"},
        CasEntree{"c/12345659", 1, 50000, " ): instruction: pMax: cas  01011"},
        CasEntree{"c/1234560961", 1, 0, " ): instruction: pMax: cas  01100"},
        CasEntree{"c/1234565909", 1, 3500, " ): puissanceMax: 3500"},
        CasEntree{"c/123456090", 1, 0, " ): instruction incomplète rencontrée: 0"},
        CasEntree{"c/12345608", 1, 0, " ): instruction: connecteurs: non gérée "},
        CasEntree{"c/123456zz", 1, 0, " ): instruction: connecteurs: non gérée "},
        CasEntree{"c/1234560902", 1, 0, " ): instruction non gérée rencontrée: 010"},
        CasEntree{"c/12345609090", 1, 0, " ): trop d'instructions "},
        CasEntree{"c/12345609", 1, 3500, " ): connecteur(s): tous permis"}),
    [](const testing::TestParamInfo<CasEntree>& i) { return "Cas" + std::to_string(i.index); });

// ---- The worker and the decision ---------------------------------------------------------------

// An Authorize of an entry for charge point 10, as its callbacks see it once the exchange is
// over: with the central system's answer (absent: an answer without status), or none when the
// exchange failed.
class AuthorizeJoue : public MessageOCPP_Authorize {
public:
    // A real Authorize for "BORNE-A" that carries the entry and is wired to the worker's two
    // static callbacks. Nothing is sent, because the message is only handed to a callback.
    AuthorizeJoue(GestionOCPP* ocpp, const std::shared_ptr<IDAValider>& entree,
                  const std::optional<IdTagInfo>& info = std::nullopt)
        : MessageOCPP_Authorize("BORNE-A", "", entree, ocpp, entree->get_id(), false,
                                &GestionID_Validation::rappel_Authorize_ok,
                                &GestionID_Validation::rappel_Authorize_echec)
    {
        // Sets the answer as if the exchange had ended. Left empty, it stands for an answer
        // without status on the ok road, or for no answer on the failure road.
        reponse = info;
    }
};

// Methods of authentication of the interface configuration.
constexpr int SERVEUR = 0;
// Values handed to set_methodeAuthentification; the log calls LOCALE "méthode en local
// configurée".
constexpr int LOCALE = 1;
// Accept all, logged as "ihm configurée en tout accepté".
constexpr int TOUT = 2;
// Not a configuration value: methode() turns it into the server method with server validation
// switched off.
constexpr int AUCUNE = 3;

// Builds, in order, the interface configuration, an OCPP manager over the station infos and the
// worker over that manager. TearDown undoes them in reverse.
class Validation : public EssaiIdentification {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, since racine, infos and modele used below come from it.
        EssaiIdentification::SetUp();
        // Construction output is captured here and thrown away at GetCapturedStdout, so tests only
        // see their own lines.
        CaptureStdout();
        config = std::make_unique<ConfigIHM>(racine.chemin("/home/root/setup.xml"));
        set_configIHM(config.get());
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
        // The worker keeps the manager's raw pointer, which is why TearDown resets the worker
        // before the manager.
        worker = std::make_unique<GestionID_Validation>(ocpp.get());
        GetCapturedStdout();
        // Key A is the stop key and key B the use key. The tests log "cle d'Arret" and "cle
        // d'Utilisation" for them, and give B the stop key's value to get a stop code.
        infos.set_TOTP_keyA("cleArret", false);
        infos.set_TOTP_keyB("cleUtilisation", false);
    }
    void TearDown() override
    {
        worker.reset();
        ocpp.reset();
        // The global configuration pointer is cleared before the fixture's config object is
        // destroyed, so nothing keeps reaching it afterwards.
        set_configIHM(nullptr);
        EssaiIdentification::TearDown();
    }

    // AUCUNE keeps the server method but disables server validation. The AucuneMethode row shows
    // that this refuses even a white-listed badge.
    void methode(int m)
    {
        if (m == AUCUNE)
            config->set_methodeAuthentification(SERVEUR, false), config->set_validationServeur(false, false);
        else
            config->set_methodeAuthentification(m, false);
    }
    // The first charge point reaches the central system (messaging started, server answering);
    // with boot, its BootNotification is accepted and Authorize requests are queued.
    void enLigne(bool boot = true)
    {
        ocpp->tracer_etat_service(1);
        // Charge point 10 is the first charge point, logged as "[PDC 1]"; the reachable server and
        // the accepted boot are set on it.
        PDC_Infos_OCPP* infosOCPP = modele->get_PDC(10)->get_infosOCPP();
        infosOCPP->set_serveur_joignable(true);
        infosOCPP->set_boot_accepte(boot);
    }
    ListeUtilisateurs& liste() { return *ocpp->get_liste_utilisateurs(); }
    // Writes a users file with ADMIN in the admin list and the given white and black lists for
    // charge point 10. It is rewritten whole on each call.
    void blanche(const std::string& contenu, const std::string& noire = "")
    {
        racine.ecrire("/home/root/users.xml",
                      "<USERS><list type=\"admin\" version=\"0\"><user UID=\"ADMIN\"/></list>"
                      "<list type=\"white\" version=\"0\" pdc=\"10\">" + contenu + "</list>"
                      "<list type=\"black\" version=\"0\" pdc=\"10\">" + noire + "</list></USERS>");
    }
    // Presents the identifier and runs one pass; the pass's output in sortie.
    std::shared_ptr<IDAValider> presenter(const std::string& id, int prise = 11)
    {
        // One pass only. Since a pass normally settles one pending entry, older undecided entries
        // still in the list would be served first.
        CaptureStdout();
        worker->listeIDAValider_ajouterID(id, prise);
        worker->repetable();
        sortie = GetCapturedStdout();
        // The most recent entry of that identifier, which becomes the target of repondre and
        // echouer.
        dernier = worker->listeIDAValider_trouverID(id);
        return dernier;
    }
    // Authorize requests handed over to the manager and waiting in its queue.
    size_t enAttente() const { return ocpp->get_file_messages()->taille(); }
    // Plays the central system's answer to the Authorize of the last identifier presented
    // through the ok callback, or the failure of its exchange through the failure callback.
    void repondre(const std::optional<IdTagInfo>& info) { jouer(info, true); }
    void echouer() { jouer(std::nullopt, false); }
    void jouer(const std::optional<IdTagInfo>& info, bool repondu)
    {
        // An answer can only be played once the pass queued an Authorize. A fatal assertion here
        // leaves only this helper, and the calling test goes on.
        ASSERT_GT(enAttente(), 0u);
        // The message lives only for this call; the callback gets it together with the manager's
        // queue.
        AuthorizeJoue message(ocpp.get(), dernier, info);
        CaptureStdout();
        (repondu ? message.get_rappel_ok() : message.get_rappel_echec())(
            ocpp->get_file_messages(), &message);
        // Appended, so sortie holds the pass's output followed by the callback's.
        sortie += GetCapturedStdout();
    }
    // Reserves for idTag on the given unit under reservation "7", asserts the model accepted it
    // (result 1), and refreshes the model so the reservation is in force before presenting.
    void reserver(const std::string& idTag, unsigned unite)
    {
        CaptureStdout();
        ASSERT_EQ(modele->reserver(std::make_unique<Reservation>("7", idTag, "", 600, unite)), 1);
        modele->actualiser();
        GetCapturedStdout();
    }

    std::unique_ptr<ConfigIHM> config;
    std::unique_ptr<GestionOCPP> ocpp;
    std::unique_ptr<GestionID_Validation> worker;
    // Entry of the last presenter call; jouer builds its message around it.
    std::shared_ptr<IDAValider> dernier;
    // Output of the last pass, extended by any answer played after it.
    std::string sortie;
};

// Badges without an answer: the failure road, by method, link and settings.
struct CasEchec {
    // Case name, used as the gtest parameter name.
    const char* nom;
    int methode;
    bool enLigne;  // with the server method, the request is then queued and fails
    // LocalAuthorizeOffline as set in the station infos.
    bool localAuthorizeOffline;
    // AuthorizationCacheEnabled as set in the station infos.
    bool cacheActif;
    const char* blanche;  // white list of charge point 10
    // Decision expected on the entry once the road has ended.
    int decision;
    // Parent expected on the entry, taken from the group of its white-list line when that line was
    // used.
    const char* parent;
    const char* ligne;
    // UIDs of the white list of charge point 10 after the decision.
    std::vector<std::string> blancheApres;
};

std::ostream& operator<<(std::ostream& flux, const CasEchec& c)
{
    return flux << c.nom;
}

// A white-list line giving B1 the group G1.
const char* const B1_GROUPE = "<user UID=\"B1\" GID=\"G1\"/>";
// A white-list line whose term has passed on the test clock; the rows refuse it as expired.
const char* const B1_EXPIRE = "<user term=\"2024-06-01T13:00:00+0200\" UID=\"B1\"/>";

class SansReponse : public Validation, public testing::WithParamInterface<CasEchec> {};

TEST_P(SansReponse, DecisionFromTheWhiteList)
{
    const CasEchec& c = GetParam();
    methode(c.methode);
    infos.set_LocalAuthorizeOffline(c.localAuthorizeOffline, false);
    infos.set_AuthorizationCacheEnabled(c.cacheActif, false);
    blanche(c.blanche);
    if (c.enLigne)
        enLigne();

    // The white list is written before this call, so the pass consults the list as the case set
    // it.
    std::shared_ptr<IDAValider> entree = presenter("B1");
    // Only the server method with the link up queues a request. The failure is then played, and
    // the list decides in the failure callback. Every other case is decided within the pass with
    // nothing queued.
    if (c.enLigne && c.methode == SERVEUR) {
        ASSERT_EQ(entree->get_etatValidation(), MEG_RESULTAT_AUCUN);
        ASSERT_EQ(enAttente(), 1u);
        EXPECT_TRUE(contient(sortie, "[PDC 1][Authorize] - NEW - idTag(B1)")) << sortie;
        echouer();
    } else {
        EXPECT_EQ(enAttente(), 0u);
    }

    EXPECT_EQ(entree->get_etatValidation(), c.decision) << sortie;
    EXPECT_EQ(entree->get_type(), ID_TYPE_UTILISATION);
    EXPECT_EQ(entree->get_parent(), c.parent);
    EXPECT_TRUE(contient(sortie, c.ligne)) << sortie;
    EXPECT_EQ(uids("white", 10), c.blancheApres);
}

const std::vector<std::string> AVEC_B1 = {"B1"};
const std::vector<std::string> VIDE;

// Offline, the list is used only with both LocalAuthorizeOffline and the cache on. After a failed
// request, the list is used regardless of LocalAuthorizeOffline, but not without the cache. An
// expired or absent identifier is refused, and the expired line is dropped from the list. LOCALE
// accepts from the list without any keys. AUCUNE refuses B1 yet leaves its line in place.
INSTANTIATE_TEST_SUITE_P(
    Table, SansReponse,
    testing::Values(
        CasEchec{"ServeurHorsLigneListe", SERVEUR, false, true, true, B1_GROUPE, MEG_RESULTAT_ACCEPTE,
                 "G1", "[PDC 1][Authorize][Erreur] (B1) LocalAuthorizeOffline enabled -> users list will be used", AVEC_B1},
        CasEchec{"ServeurHorsLigneSansCache", SERVEUR, false, true, false, B1_GROUPE, MEG_RESULTAT_REFUSE,
                 "G1", "(B1) AuthorizationCacheEnabled disabled -> users list skipped", AVEC_B1},
        CasEchec{"ServeurHorsLigneSansLocal", SERVEUR, false, false, true, B1_GROUPE, MEG_RESULTAT_REFUSE,
                 "G1", "(B1) no lists were checked (see configuration)", AVEC_B1},
        CasEchec{"ServeurEnLigneListe", SERVEUR, true, false, true, B1_GROUPE, MEG_RESULTAT_ACCEPTE,
                 "G1", "(B1) ID found & valid in users list", AVEC_B1},
        CasEchec{"ServeurEnLigneSansCache", SERVEUR, true, true, false, B1_GROUPE, MEG_RESULTAT_REFUSE,
                 "G1", "(B1) no lists were checked (see configuration)", AVEC_B1},
        CasEchec{"ServeurEnLigneAbsent", SERVEUR, true, true, true, "", MEG_RESULTAT_REFUSE,
                 "", "(B1) ID not found in users list", VIDE},
        CasEchec{"ServeurEnLigneExpire", SERVEUR, true, true, true, B1_EXPIRE, MEG_RESULTAT_REFUSE,
                 "", "(B1) ID found in users list but expired", VIDE},
        CasEchec{"LocaleSansCles", LOCALE, false, false, false, B1_GROUPE, MEG_RESULTAT_ACCEPTE,
                 "G1", "[PDC 1][Authorize] idTag(B1) - méthode en local configurée", AVEC_B1},
        CasEchec{"LocaleEnLigneAbsent", LOCALE, true, true, true, "", MEG_RESULTAT_REFUSE,
                 "", "(B1) ID not found in users list", VIDE},
        CasEchec{"AucuneMethode", AUCUNE, false, true, true, B1_GROUPE, MEG_RESULTAT_REFUSE,
                 "", "-----> ID( B1 ) -> est REFUSE", AVEC_B1}),
    [](const testing::TestParamInfo<CasEchec>& i) { return std::string(i.param.nom); });

// Answers of the central system: the ok road.
struct CasReponse {
    // Case name, used as the gtest parameter name.
    const char* nom;
    std::string id;
    // The central system's idTagInfo; empty plays an answer without status.
    std::optional<IdTagInfo> info;
    bool cacheActif;
    // Decision expected on the entry.
    int decision;
    // Parent expected on the entry.
    const char* parent;
    // The text after "M:" in the parent. "GRP M:1 2 3" gives "1 2 3", while "GRP M:" and "GRP"
    // both give an empty message, logged as "vide" and "aucun".
    const char* message;
    const char* ligne;
    // White-list UIDs of charge point 10 after the answer.
    std::vector<std::string> blancheApres;
};

std::ostream& operator<<(std::ostream& flux, const CasReponse& c)
{
    return flux << c.nom;
}

// Builds an idTagInfo with the given status; parent and expiry stay null unless given. The expiry
// is a time value, for example DATE_ESSAI + 3600, one hour after the test's date.
IdTagInfo statut(int s, std::optional<std::string> parent = std::nullopt,
                 std::optional<long> expiration = std::nullopt)
{
    IdTagInfo info;
    info.status = s;
    info.parentIdTag = std::move(parent);
    info.expiryDate = expiration;
    return info;
}

class AvecReponse : public Validation, public testing::WithParamInterface<CasReponse> {};

// The white list starts with the identifier under group ANCIEN, so each row shows whether the
// answer rewrites the group, leaves it or removes the line.
TEST_P(AvecReponse, DecisionMessageAndWhiteList)
{
    const CasReponse& c = GetParam();
    methode(SERVEUR);
    infos.set_AuthorizationCacheEnabled(c.cacheActif, false);
    // The entry's parent ends as ANCIEN in the rows where the answer was not taken over, such as a
    // special identifier or an answer without status.
    blanche("<user UID=\"" + c.id + "\" GID=\"ANCIEN\"/>");
    enLigne();
    std::shared_ptr<IDAValider> entree = presenter(c.id);
    ASSERT_EQ(entree->get_etatValidation(), MEG_RESULTAT_AUCUN) << sortie;
    repondre(c.info);

    EXPECT_EQ(entree->get_etatValidation(), c.decision) << sortie;
    EXPECT_EQ(entree->get_type(), ID_TYPE_UTILISATION);
    EXPECT_EQ(entree->get_parent(), c.parent);
    EXPECT_EQ(entree->get_message(), c.message);
    EXPECT_TRUE(contient(sortie, c.ligne)) << sortie;
    EXPECT_EQ(uids("white", 10), c.blancheApres);
}

// An accepted answer with the cache on caches the new group, while with the cache off the list
// stays as it was. "S5000000HR" is logged as special and not added again, but it stays listed with
// its old group. Every non-accepted status, the unknown 7 included, refuses and drops the line. An
// answer without status refuses but keeps the line and its group.
INSTANTIATE_TEST_SUITE_P(
    Table, AvecReponse,
    testing::Values(
        CasReponse{"AcceptedMessage", "B1", statut(AUTORISATION_ACCEPTED, "GRP M:1 2 3", DATE_ESSAI + 3600),
                   true, MEG_RESULTAT_ACCEPTE, "GRP M:1 2 3", "1 2 3",
                   "[PDC 1][Authorize] (B1) reçu: expiryDate: 01/06/2024 15:00:00(+0200)", AVEC_B1},
        CasReponse{"AcceptedSansParent", "B1", statut(AUTORISATION_ACCEPTED), true,
                   MEG_RESULTAT_ACCEPTE, "", "", "(B1) Champs null: parentIdTag ", AVEC_B1},
        CasReponse{"AcceptedMessageVide", "B1", statut(AUTORISATION_ACCEPTED, "GRP M:"), true,
                   MEG_RESULTAT_ACCEPTE, "GRP M:", "", "(B1) reçu: parentIdTag -> message: vide", AVEC_B1},
        CasReponse{"AcceptedSansMessage", "B1", statut(AUTORISATION_ACCEPTED, "GRP"), true,
                   MEG_RESULTAT_ACCEPTE, "GRP", "", "(B1) reçu: parentIdTag -> message: aucun", AVEC_B1},
        CasReponse{"AcceptedSansCache", "B1", statut(AUTORISATION_ACCEPTED, "NOUVEAU"), false,
                   MEG_RESULTAT_ACCEPTE, "NOUVEAU", "",
                   "(B1) AuthorizationCacheEnabled disabled -> users list remains unchanged", AVEC_B1},
        CasReponse{"AcceptedSpecial", "S5000000HR", statut(AUTORISATION_ACCEPTED), true,
                   MEG_RESULTAT_ACCEPTE, "ANCIEN", "", "-> ID spécial, non rajouté en liste blanche",
                   {"S5000000HR"}},
        CasReponse{"Blocked", "B1", statut(AUTORISATION_BLOCKED), true, MEG_RESULTAT_REFUSE, "", "",
                   "(B1) reçu: status = ns2__AuthorizationStatus__Blocked", VIDE},
        CasReponse{"Expired", "B1", statut(AUTORISATION_EXPIRED), true, MEG_RESULTAT_REFUSE, "", "",
                   "(B1) Suppression de l'ID de la liste blanche", VIDE},
        CasReponse{"Invalid", "B1", statut(AUTORISATION_INVALID), true, MEG_RESULTAT_REFUSE, "", "",
                   "(B1) Réponse reçue - Autre qu'accepted reçu ", VIDE},
        CasReponse{"ConcurrentTx", "B1", statut(AUTORISATION_CONCURRENT_TX), true, MEG_RESULTAT_REFUSE,
                   "", "", "ns2__AuthorizationStatus__ConcurrentTx", VIDE},
        CasReponse{"StatutInconnu", "B1", statut(7), true, MEG_RESULTAT_REFUSE, "", "",
                   "(B1) reçu: status = 7", VIDE},
        CasReponse{"SansIdTagInfo", "B1", std::nullopt, true, MEG_RESULTAT_REFUSE, "ANCIEN", "",
                   "(B1) Champs null: status ", AVEC_B1}),
    [](const testing::TestParamInfo<CasReponse>& i) { return std::string(i.param.nom); });

// From an empty white list, the accepted answer adds B1 with "update" at the station clock, "term"
// at its expiryDate one hour later, and the whole parent as GID.
TEST_F(Validation, TheAcceptedAnswerCachesTheBadgeWithItsGroupAndEnd)
{
    methode(SERVEUR);
    blanche("");
    enLigne();
    presenter("B1");
    repondre(statut(AUTORISATION_ACCEPTED, "GRP M:1 2 3", DATE_ESSAI + 3600));
    EXPECT_TRUE(contient(racine.lire("/home/root/users.xml"),
                         "<user update=\"2024-06-01T14:00:00+0200\" term=\"2024-06-01T15:00:00+0200\" "
                         "UID=\"B1\" GID=\"GRP M:1 2 3\"/>"));
    EXPECT_TRUE(contient(sortie, "OCPP] [PDC 1][Authorize] - OK  - (B1)")) << sortie;
}

// The users file keeps the full parent, but every log line shows its last field as "***".
TEST_F(Validation, TheIdentificationPasswordOfAParentNeverReachesALogLine)
{
    methode(SERVEUR);
    blanche("");
    enLigne();
    presenter("B1");
    repondre(statut(AUTORISATION_ACCEPTED, "GRP M:1 2 77331199", DATE_ESSAI + 3600));
    // The badge is cached with the whole group, and the lines stay with the password hidden.
    EXPECT_TRUE(contient(racine.lire("/home/root/users.xml"), "GID=\"GRP M:1 2 77331199\""));
    EXPECT_TRUE(contient(sortie, "(B1) reçu: parentIdTag: GRP M:1 2 ***")) << sortie;
    EXPECT_TRUE(contient(sortie, "(B1) reçu: parentIdTag -> message: 1 2 ***")) << sortie;
    EXPECT_TRUE(contient(sortie, "GID( GRP M:1 2 *** )")) << sortie;
    EXPECT_FALSE(contient(sortie, "77331199")) << sortie;
}

// A code from the stop key that the central system accepts keeps the use type, and the white list
// stays empty.
TEST_F(Validation, AnAcceptedOneTimeCodeIsNeitherCachedNorTurnedIntoAStop)
{
    methode(SERVEUR);
    blanche("");
    enLigne();
    const std::string id = "c/" + oracle("cleArret", maintenant());
    std::shared_ptr<IDAValider> entree = presenter(id);
    repondre(statut(AUTORISATION_ACCEPTED));
    EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(entree->get_type(), ID_TYPE_UTILISATION);
    EXPECT_TRUE(contient(sortie, "-> OTP, non rajouté en liste blanche"));
    EXPECT_EQ(uids("white", 10), VIDE);
}

// ---- Reservations ------------------------------------------------------------------------------

// A reservation of the identifier on a unit, and what the central system said.
enum class Reponse { Bloque, SansStatut, Aucune };

// Case name, used as the gtest parameter name.
struct CasReservation {
    const char* nom;
    // How the central system answered, if at all.
    Reponse reponse;
    // Unit reserved: 11 and 12 belong to charge point 10 here, 21 does not.
    unsigned unite;
    int decision;
};

std::ostream& operator<<(std::ostream& flux, const CasReservation& c)
{
    return flux << c.nom;
}

class Reservations : public Validation, public testing::WithParamInterface<CasReservation> {};

TEST_P(Reservations, WhenAReservationLetsItsHolderIn)
{
    const CasReservation& c = GetParam();
    blanche("");
    // The reservation is made before the method is chosen, so both roads find it in place.
    reserver("B1", c.unite);
    if (c.reponse == Reponse::Aucune) {
        // Without an answer, the local method decides in the pass and no request is queued.
        methode(LOCALE);
    } else {
        methode(SERVEUR);
        enLigne();
    }
    std::shared_ptr<IDAValider> entree = presenter("B1");
    if (c.reponse != Reponse::Aucune)
        repondre(c.reponse == Reponse::Bloque ? std::optional<IdTagInfo>(statut(AUTORISATION_BLOCKED))
                                              : std::nullopt);
    EXPECT_EQ(entree->get_etatValidation(), c.decision) << sortie;
    // The reservation line appears exactly when the entry was accepted, so a refusal must not
    // mention it.
    EXPECT_EQ(contient(sortie, "(B1) Réservation trouvée -> validé"),
              c.decision == MEG_RESULTAT_ACCEPTE)
        << sortie;
}

// An explicit refusal of the central system stands; without a status, a reservation on the
// charge point of the request or one of its connectors lets its holder in; without an answer,
// a reservation anywhere in the station does.
INSTANTIATE_TEST_SUITE_P(
    Table, Reservations,
    testing::Values(CasReservation{"RefusExplicite", Reponse::Bloque, 11, MEG_RESULTAT_REFUSE},
                    CasReservation{"SansStatutMemePDC", Reponse::SansStatut, 12, MEG_RESULTAT_ACCEPTE},
                    CasReservation{"SansStatutAutrePDC", Reponse::SansStatut, 21, MEG_RESULTAT_REFUSE},
                    CasReservation{"SansReponseAutrePDC", Reponse::Aucune, 21, MEG_RESULTAT_ACCEPTE}),
    [](const testing::TestParamInfo<CasReservation>& i) { return std::string(i.param.nom); });

// ---- One-time codes ----------------------------------------------------------------------------

TEST_F(Validation, AStopCodeStopsAndAUseCodeStartsEachOnce)
{
    // Local method: codes are judged on the station only, against the two keys.
    methode(LOCALE);
    // Fixed once, so both codes and the neighbours checked below derive from the same instant.
    const time_t t = maintenant();
    const std::string arret = "c/" + oracle("cleArret", t);
    // One 30-second step later, and still accepted, so it lies inside the window.
    const std::string utilisation = "c/" + oracle("cleUtilisation", t + 30);

    std::shared_ptr<IDAValider> entree = presenter(arret);
    EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_ACCEPTE) << sortie;
    EXPECT_EQ(entree->get_type(), ID_TYPE_ARRET);
    // Five codes: t itself and t−60, t−30, t+30, t+60, the four neighbours checked just below.
    EXPECT_TRUE(contient(sortie, "(c/******) ID: type code OTP -> avec cle d'Arret -> génération: 5 codes"));
    // No valid code reaches the log, the one typed neither.
    EXPECT_FALSE(contient(sortie, arret.substr(2))) << sortie;
    for (long pas : {-60L, -30L, 30L, 60L})
        EXPECT_FALSE(contient(sortie, oracle("cleArret", t + pas))) << pas;
    EXPECT_FALSE(contient(sortie, "cleArret"));
    // Removed so that the code presented again later makes a fresh entry.
    worker->listeIDAValider_retirerID(arret);

    entree = presenter(utilisation);
    EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_ACCEPTE) << sortie;
    EXPECT_EQ(entree->get_type(), ID_TYPE_UTILISATION);
    // A use code is first tried against the stop key and refused there, then accepted with the use
    // key.
    EXPECT_TRUE(contient(sortie, "avec cle d'Arret -> refusé"));
    EXPECT_TRUE(contient(sortie, "avec cle d'Utilisation -> validé"));
    worker->listeIDAValider_retirerID(utilisation);

    // Typed again, each is refused for having served, whichever key it belongs to.
    for (const std::string& code : {arret, utilisation}) {
        entree = presenter(code);
        EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_REFUSE);
        // A second presentation is refused for having served, whichever key the code belonged to.
        EXPECT_EQ(entree->get_refus(), ID_REFUS_CODE_DEJA_UTILISE);
        worker->listeIDAValider_retirerID(code);
    }
    EXPECT_TRUE(contient(sortie, " a déjà été utilisé dans le passé - refusé"));
    EXPECT_FALSE(contient(sortie, utilisation.substr(2))) << sortie;
}

TEST_F(Validation, ACodeOfBothKeysIsAStopCode)
{
    methode(LOCALE);
    // Both keys now hold the same value; the stop key is tried first, so the code becomes a stop
    // code.
    infos.set_TOTP_keyB("cleArret", false);
    std::shared_ptr<IDAValider> entree = presenter("c/" + oracle("cleArret", maintenant()) + "09");
    EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(entree->get_type(), ID_TYPE_ARRET);
    // The trailing "09" instruction still applies to a stop code: 3500.
    EXPECT_EQ(entree->get_puissanceMax(), 3500);
}

TEST_F(Validation, WrongShortOrKeylessCodesAreRefused)
{
    methode(LOCALE);
    // Six zeros make a wrong code of the right length, and "c/12345" is five characters, below the
    // six a code needs.
    std::shared_ptr<IDAValider> faux = presenter("c/000000");
    std::shared_ptr<IDAValider> court = presenter("c/12345");
    EXPECT_TRUE(contient(sortie, "ID: type code OTP -> taille < 6, refusé"));
    // With both keys empty no code is generated at all, so even a real code is refused.
    infos.set_TOTP_keyA("", false);
    infos.set_TOTP_keyB("", false);
    std::shared_ptr<IDAValider> sansCle = presenter("c/" + oracle("cleArret", maintenant()));
    EXPECT_TRUE(contient(sortie, "avec cle d'Arret -> génération: 0 codes"));
    for (const auto& e : {faux, court, sansCle}) {
        EXPECT_EQ(e->get_etatValidation(), MEG_RESULTAT_REFUSE) << e->get_id();
        EXPECT_EQ(e->get_type(), ID_TYPE_UTILISATION);
        // Refused, never used: nothing to say beyond the refusal.
        EXPECT_EQ(e->get_refus(), ID_REFUS_SANS_PRECISION);
    }
}

// The code is computed at the current station clock, and avancer then moves that clock forward
// before the pass.
TEST_F(Validation, CodesFollowTheStationClock)
{
    methode(LOCALE);
    const std::string code = "c/" + oracle("cleUtilisation", maintenant());
    avancer(std::chrono::seconds(90));  // three steps later: out of the window
    const std::shared_ptr<IDAValider> expire = presenter(code);
    EXPECT_EQ(expire->get_etatValidation(), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(expire->get_refus(), ID_REFUS_SANS_PRECISION);
}

// ---- Local grants ------------------------------------------------------------------------------

TEST_F(Validation, AnAdministratorIsAcceptedWithoutRequestAndACodeNeverLooksAtTheList)
{
    methode(SERVEUR);
    blanche("");
    enLigne();
    // An administrator is decided in the pass with no request queued.
    std::shared_ptr<IDAValider> admin = presenter("ADMIN");
    EXPECT_EQ(admin->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_TRUE(contient(sortie, "[ GES ID] ( ADMIN ) trouvé en liste admin"));
    // A code is never looked up in the admin list, even when its text follows an admin name, and
    // it queues an Authorize instead.
    std::shared_ptr<IDAValider> code = presenter("c/ADMIN1");
    EXPECT_FALSE(contient(sortie, "liste admin"));
    // One request in the queue: the code's, since ADMIN took none.
    EXPECT_EQ(enAttente(), 1u);
    EXPECT_EQ(code->get_etatValidation(), MEG_RESULTAT_AUCUN);
}

TEST_F(Validation, AcceptAllTakesBadgesAndRefusesCodes)
{
    // Accept-all takes badges without any list or request.
    methode(TOUT);
    std::shared_ptr<IDAValider> badge = presenter("B1");
    EXPECT_EQ(badge->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_TRUE(contient(sortie, "[ GES ID] ihm configurée en tout accepté "));
    std::shared_ptr<IDAValider> code = presenter("c/" + oracle("cleUtilisation", maintenant()));
    // Codes are refused under accept-all, and no request is queued for them.
    EXPECT_EQ(code->get_etatValidation(), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(enAttente(), 0u);
}

TEST_F(Validation, OfflineUnknownBadgesAreLetInButNotThoseTheListsRefuse)
{
    methode(SERVEUR);
    infos.set_AllowOfflineTxForUnknownId(true, false);
    // White list with the expired B1 and black list with NOIR. Offline, unknown identifiers are
    // let in.
    blanche(B1_EXPIRE, "<user UID=\"NOIR\"/>");

    std::shared_ptr<IDAValider> inconnu = presenter("INCONNU");
    EXPECT_EQ(inconnu->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_TRUE(contient(sortie, "ihm configurée temporairement en tout accepté (car hors ligne)"));
    // A black-listed or expired identifier stays refused, however often it is presented.
    for (int fois = 0; fois < 2; ++fois) {
        for (const char* id : {"NOIR", "B1"}) {
            std::shared_ptr<IDAValider> e = presenter(id);
            EXPECT_EQ(e->get_etatValidation(), MEG_RESULTAT_REFUSE) << id << sortie;
            EXPECT_EQ(worker->listeIDAValider_retirerID(id), 0);
        }
    }
    // Offline, the expired B1 stays in the list, whereas the online failure road drops it.
    EXPECT_EQ(uids("white", 10), AVEC_B1);
    // A one-time code takes the Authorize road.
    presenter("c/123456");
    EXPECT_TRUE(contient(sortie, "ID: type code OTP -> test par TOTP"));

    // Online, the rule no longer applies.
    enLigne();
    // Online, an unknown badge waits for the central system's answer instead of being let in.
    std::shared_ptr<IDAValider> enLigneInconnu = presenter("AUTRE");
    EXPECT_EQ(enLigneInconnu->get_etatValidation(), MEG_RESULTAT_AUCUN);
}

TEST_F(Validation, TheRequestGoesToTheChargePointOfTheSelectedConnector)
{
    methode(SERVEUR);
    // Charge point 20 gets its boot accepted too, so it can carry requests.
    modele->get_PDC(20)->get_infosOCPP()->set_boot_accepte(true);
    enLigne();
    // Connector 22 belongs to charge point 20, logged as "[PDC 2]".
    presenter("B1", 22);
    EXPECT_TRUE(contient(sortie, "[PDC 2][Authorize] - NEW - idTag(B1)")) << sortie;
    presenter("B2", 55);  // no such connector: the first charge point
    EXPECT_TRUE(contient(sortie, "[PDC 1][Authorize] - NEW - idTag(B2)")) << sortie;
    // Both requests wait in the same manager queue.
    EXPECT_EQ(enAttente(), 2u);
}

// ---- The worker's passes ----------------------------------------------------------------------

TEST_F(Validation, OneEntryAPassOldestFirst)
{
    // Accept-all makes every entry decidable in one step, so only the pacing shows.
    methode(TOUT);
    CaptureStdout();
    for (const char* id : {"B1", "B2", "B3"})
        worker->listeIDAValider_ajouterID(id, 11);
    std::vector<std::vector<int>> etats;
    for (int passe = 0; passe < 3; ++passe) {
        worker->repetable();
        std::vector<int> e;
        for (const char* id : {"B1", "B2", "B3"})
            e.push_back(worker->listeIDAValider_trouverID(id)->get_etatValidation());
        etats.push_back(e);
    }
    GetCapturedStdout();
    // In each row 1 is the accepted state and 0 the undecided one: one more entry settles per
    // pass, oldest first.
    EXPECT_EQ(etats, (std::vector<std::vector<int>>{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}));
}

// Two entries with the same identifier on connectors 11 and 12.
TEST_F(Validation, FindAndRemoveActOnTheLatestTwin)
{
    CaptureStdout();
    worker->listeIDAValider_ajouterID("B1", 11);
    worker->listeIDAValider_ajouterID("B1", 12);
    // Find returns the latest addition, connector 12.
    EXPECT_EQ(worker->listeIDAValider_trouverID("B1")->get_indicePrise(), 12);
    EXPECT_EQ(worker->listeIDAValider_retirerID("B1"), 0);
    EXPECT_EQ(worker->listeIDAValider_trouverID("B1")->get_indicePrise(), 11);
    EXPECT_EQ(worker->listeIDAValider_retirerID("B1"), 0);
    // With no twin left, remove returns -1 and logs it.
    EXPECT_EQ(worker->listeIDAValider_retirerID("B1"), -1);
    EXPECT_TRUE(contient(GetCapturedStdout(), "[listeIDAValider_retirerID] ID non trouvé dans la liste"));
    EXPECT_EQ(worker->listeIDAValider_trouverID("B1"), nullptr);
}

TEST_F(Validation, TheManagementBoardDecidesFirst)
{
    methode(TOUT);
    CaptureStdout();
    for (const char* id : {"B1", "REF", "OUI", "BIZ"})
        worker->listeIDAValider_ajouterID(id, 11);
    // Reads the current state of the most recent entry of that identifier.
    auto etat = [&](const char* id) { return worker->listeIDAValider_trouverID(id)->get_etatValidation(); };

    // Only the awaited identifier may progress, and only once the board answered.
    set_idAValider("REF");
    worker->repetable();
    EXPECT_EQ(etat("B1"), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(etat("REF"), MEG_RESULTAT_AUCUN);
    // A refusal is consumed and the pass goes on with the entries after it.
    set_reponseValidationID(2);
    worker->repetable();
    EXPECT_EQ(etat("REF"), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(etat("OUI"), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(etat("B1"), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(get_idAValider(), "");
    EXPECT_EQ(get_reponseValidationID(), 0);
    // An acceptance ends the pass.
    set_idAValider("BIZ");
    // Answer 1 accepts BIZ and ends the pass with B1 still pending.
    set_reponseValidationID(1);
    worker->repetable();
    EXPECT_EQ(etat("BIZ"), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(etat("B1"), MEG_RESULTAT_AUCUN);
    // Any other answer refuses.
    set_idAValider("B1");
    // An answer other than 1 or 2 refuses and is logged with its value.
    set_reponseValidationID(5);
    worker->repetable();
    const std::string journal = GetCapturedStdout();
    EXPECT_EQ(etat("B1"), MEG_RESULTAT_REFUSE);
    EXPECT_TRUE(contient(journal, "( B1 ) réponse inconnue de la carte de gestion (5) -> refusé"));
}

// The timeout is counted on the station clock that avancer drives.
TEST_F(Validation, AnAwaitedBoardDecisionTimesOut)
{
    methode(TOUT);
    CaptureStdout();
    worker->listeIDAValider_ajouterID("ATTENDU", 11);
    worker->listeIDAValider_ajouterID("B1", 11);
    set_idAValider("ATTENDU");
    worker->repetable();
    // At 29 seconds the wait still holds the pass, so B1 stays pending.
    avancer(std::chrono::seconds(29));
    worker->repetable();
    EXPECT_EQ(worker->listeIDAValider_trouverID("B1")->get_etatValidation(), MEG_RESULTAT_AUCUN);
    // At 30 seconds ATTENDU is refused, the awaited identifier is cleared, and B1 is settled in
    // the same pass.
    avancer(std::chrono::seconds(1));
    worker->repetable();
    const std::string journal = GetCapturedStdout();
    EXPECT_EQ(worker->listeIDAValider_trouverID("ATTENDU")->get_etatValidation(), MEG_RESULTAT_REFUSE);
    EXPECT_EQ(worker->listeIDAValider_trouverID("B1")->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(get_idAValider(), "");
    EXPECT_TRUE(contient(journal, "( ATTENDU ) décision de la carte de gestion non reçue en 30 s -> refusé"));
}

// A badge, and a code the central system judges: its lines show it masked.
TEST_F(Validation, AnUnansweredRequestIsRefusedAfterNinetySecondsAndALateAnswerChangesNothing)
{
    // Each identifier queues a request; the queue is never drained, so repondre's check that it is
    // not empty holds on the second round.
    methode(SERVEUR);
    enLigne();
    for (const std::string& id : {std::string("B1"), "c/" + oracle("cleUtilisation", maintenant())}) {
        SCOPED_TRACE(id);
        std::shared_ptr<IDAValider> entree = presenter(id);
        CaptureStdout();
        // At 89 seconds the entry still waits.
        avancer(std::chrono::seconds(89));
        worker->repetable();
        EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_AUCUN);
        // At 90 seconds the entry is refused and the timeout is logged.
        avancer(std::chrono::seconds(1));
        worker->repetable();
        const std::string journal = GetCapturedStdout();
        EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_REFUSE);
        EXPECT_TRUE(contient(journal, "( " + identifiantJournal(id) +
                                          " ) pas de réponse à l'Authorize en 90 s -> refusé"))
            << journal;
        if (estCodeUnique(id)) {
            EXPECT_FALSE(contient(journal, id.substr(2))) << journal;
        }
        // An accepted answer arriving after the timeout leaves the refusal, and it sets neither
        // message nor parent.
        repondre(statut(AUTORISATION_ACCEPTED, "GRP M:1"));
        EXPECT_EQ(entree->get_etatValidation(), MEG_RESULTAT_REFUSE);
        EXPECT_EQ(entree->get_message(), "");
        EXPECT_EQ(entree->get_parent(), "");
        // Removed so that the next identifier's pass starts from an empty list.
        worker->listeIDAValider_retirerID(id);
    }
}

TEST_F(Validation, ADecisionNotCollectedWithinAMinuteIsRemoved)
{
    // Accept-all decides at once, so only the collection delay is at play.
    methode(TOUT);
    for (const std::string& id : {std::string("B1"), std::string("c/123456")}) {
        SCOPED_TRACE(id);
        presenter(id);
        CaptureStdout();
        // At 59 seconds an uncollected decision is still listed; at 60 the pass removes it.
        avancer(std::chrono::seconds(59));
        worker->repetable();
        EXPECT_NE(worker->listeIDAValider_trouverID(id), nullptr);
        avancer(std::chrono::seconds(1));
        worker->repetable();
        const std::string journal = GetCapturedStdout();
        EXPECT_EQ(worker->listeIDAValider_trouverID(id), nullptr);
        EXPECT_TRUE(contient(journal, "( " + identifiantJournal(id) +
                                          " ) décision non relevée en 60 s -> retirée de la liste"))
            << journal;
        if (estCodeUnique(id)) {
            EXPECT_FALSE(contient(journal, id.substr(2))) << journal;
        }
    }
}

// The thread body paces the passes a second apart on the station clock while identifiers arrive
// from another thread, and ends when stopped.
TEST_F(Validation, ThePassesRunOnTheWorkersOwnThreadUntilStopped)
{
    // installerHorloge is given null before the thread starts; the wait loop below measures
    // elapsed time with steady_clock.
    plateforme::installerHorloge(nullptr);
    methode(TOUT);
    int fins = 0;
    // No context object is given, so the lambda runs directly on the thread that emits finished.
    // The count is read only after join.
    QObject::connect(worker.get(), &GestionID_Validation::finished, [&] { ++fins; });
    CaptureStdout();
    // process() holds this thread until arreter is called.
    std::thread fil([&] { worker->process(); });
    for (const char* id : {"B1", "B2"})
        worker->listeIDAValider_ajouterID(id, 11);
    const auto debut = std::chrono::steady_clock::now();
    auto decide = [&](const char* id) {
        const std::shared_ptr<IDAValider> e = worker->listeIDAValider_trouverID(id);
        return e != nullptr && e->get_etatValidation() == MEG_RESULTAT_ACCEPTE;
    };
    // Polls every 20 ms until both identifiers are accepted, or for at most 8 seconds.
    while (!(decide("B1") && decide("B2")) &&
           std::chrono::steady_clock::now() - debut < std::chrono::seconds(8))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto duree = std::chrono::steady_clock::now() - debut;
    // Stop first, then join; the thread body ends and emits finished once.
    worker->arreter();
    fil.join();
    const std::string journal = GetCapturedStdout();
    EXPECT_TRUE(decide("B1") && decide("B2")) << journal;
    // One entry a pass: the second waited for the next pass, a second later.
    EXPECT_GE(duree, std::chrono::milliseconds(900));
    EXPECT_EQ(fins, 1);
    EXPECT_TRUE(contient(journal, "[ GES ID] Gestion de la validation des IDs lancée"));
}

TEST_F(Validation, AModelWithoutChargePointIsOffline)
{
    // Without a model no charge point can carry the request.
    set_model(nullptr);
    methode(SERVEUR);
    std::shared_ptr<IDAValider> badge = presenter("B1");
    EXPECT_EQ(badge->get_etatValidation(), MEG_RESULTAT_REFUSE);
    EXPECT_TRUE(contient(sortie, "( B1 ) aucun point de charge à interroger -> refusé"));
    // The offline allowance still applies here, so an unknown badge is then accepted.
    infos.set_AllowOfflineTxForUnknownId(true, false);
    EXPECT_EQ(presenter("B2")->get_etatValidation(), MEG_RESULTAT_ACCEPTE);
}

TEST_F(Validation, PlainTextListsTakeOnlyBaseNames)
{
    // Lists are read from the station root under the name given plus ".txt".
    racine.ecrire("/home/root/badges.txt", "AAA\nB1\n");
    racine.ecrire("/home/root/secret.txt", "B1\n");
    CaptureStdout();
    EXPECT_TRUE(test_estDansFichier("B1", "badges"));
    EXPECT_FALSE(test_estDansFichier("B2", "badges"));
    EXPECT_FALSE(test_estDansFichier("B1", "absent"));
    // A name with a path part is rejected before any file is opened, so secret.txt is never read.
    EXPECT_FALSE(test_estDansFichier("B1", "../root/secret"));
    // An empty name finds nothing.
    EXPECT_FALSE(test_estDansFichier("B1", ""));
    const std::string journal = GetCapturedStdout();
    EXPECT_TRUE(contient(journal, "[test_estDansFichier]  B1 trouvé dans la liste badges.txt"));
    EXPECT_TRUE(contient(journal, "[test_estDansFichier] Impossible d'ouvrir le fichier absent.txt en lecture"));
    EXPECT_TRUE(contient(journal, "[test_estDansFichier] nom de liste refusé: ../root/secret"));
}

}  // namespace
