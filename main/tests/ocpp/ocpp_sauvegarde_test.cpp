// The saved-request file: the element each kind writes, what is read back from a saved element,
// the file's skeleton and its recovery, the order in which requests come back, and the
// transaction id given to the requests of a transaction saved before its start was answered.

#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "ocpp_essai.h"
#include "disque_station.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long T0 = 1750000000;
const char* const URL = "http://cs/ocpp";
const char* const FICHIER = "/home/root/ocpp_save.xml";

// The file's elements of the messages, each printed compact with its uuid shown as "U".
std::vector<std::string> elementsSauves(const std::string& texte)
{
    tinyxml2::XMLDocument document;
    std::vector<std::string> elements;
    if (document.Parse(texte.c_str()) != tinyxml2::XML_SUCCESS)
        return elements;
    const tinyxml2::XMLElement* racine = document.FirstChildElement("OCPP");
    for (const tinyxml2::XMLElement* l = racine ? racine->FirstChildElement("liste") : nullptr; l;
         l = l->NextSiblingElement("liste"))
        if (const tinyxml2::XMLElement* m = l->FirstChildElement("messages"))
            for (const tinyxml2::XMLElement* e = m->FirstChildElement(); e;
                 e = e->NextSiblingElement()) {
                tinyxml2::XMLPrinter imprimante(nullptr, true);
                e->Accept(&imprimante);
                elements.push_back(std::regex_replace(
                    imprimante.CStr(), std::regex("<uuid>[^<]*</uuid>"), "<uuid>U</uuid>"));
            }
    return elements;
}

std::string entete(const std::string& identite = "BORNE-A")
{
    return "<header><chargeBoxIdentity>" + identite + "</chargeBoxIdentity><url>" + URL +
           "</url></header>";
}

std::string commun(int priorite, int maximum)
{
    return "<uuid>U</uuid><priorite>" + std::to_string(priorite) +
           "</priorite><numeroTentative>1</numeroTentative><nombreTentativesMax>" +
           std::to_string(maximum) +
           "</nombreTentativesMax><interval>0</interval><intervalEcoule>0</intervalEcoule>";
}

// A saved file holding these lists (priority, elements).
std::string fichier(const std::vector<std::pair<std::string, std::string>>& listes)
{
    std::string texte = "<OCPP>";
    for (const auto& [priorite, elements] : listes)
        texte += "<liste><priorite>" + priorite + "</priorite><messages>" + elements +
                 "</messages></liste>";
    return texte + "</OCPP>";
}

std::string element(const std::string& kind, const std::string& req, const std::string& uuid,
                    const std::string& identite = "BORNE-A", const std::string& fin = {})
{
    return "<" + kind + ">" + entete(identite) + "<req>" + req + "</req><uuid>" + uuid +
           "</uuid>" + fin + "</" + kind + ">";
}

}  // namespace

class SauvegardeOCPP : public OcppEssai {
protected:
    std::string chemin() const { return racine.chemin(FICHIER); }
    std::string contenu() const { return racine.lire(FICHIER); }
    // What is saved on disk, the file with its journal played over it, printed as the file is
    // when written whole.
    std::string sauve() const
    {
        tinyxml2::XMLDocument document;
        ParseurXML_OCPP::lire(chemin(), document);
        tinyxml2::XMLPrinter imprimante;
        document.Print(&imprimante);
        return imprimante.CStr();
    }

    std::unique_ptr<ParseurXML_OCPP> store = std::make_unique<ParseurXML_OCPP>(chemin());
};

TEST_F(SauvegardeOCPP, EachKindWritesItsElement)
{
    struct Cas {
        std::function<std::unique_ptr<MessageOCPP>()> creer;
        std::string attendu;
    };
    const std::string t = std::to_string(T0);
    const Cas cas[] = {
        {[] {
             return std::make_unique<MessageOCPP_StatusNotification>(
                 "BORNE-A", URL, nullptr, nullptr, 1, 7, 4, "porte", T0, "VEND", "E12", false);
         },
         "<StatusNotification>" + entete() +
             "<req><connectorId>1</connectorId><status>7</status><errorCode>4</errorCode>"
             "<info>porte</info><timestamp>" + t + "</timestamp><vendorId>VEND</vendorId>"
             "<vendorErrorCode>E12</vendorErrorCode></req>" + commun(2, 0) +
             "</StatusNotification>"},
        // No timestamp, and vendorErrorCode "NULL" counts as none.
        {[] {
             return std::make_unique<MessageOCPP_StatusNotification>(
                 "BORNE-A", URL, nullptr, nullptr, 2, 0, 6, "", 0, "", "NULL", false);
         },
         "<StatusNotification>" + entete() +
             "<req><connectorId>2</connectorId><status>0</status><errorCode>6</errorCode></req>" +
             commun(2, 0) + "</StatusNotification>"},
        {[] {
             return std::make_unique<MessageOCPP_StartTransaction>(
                 "BORNE-A", URL, nullptr, nullptr, 2, "BADGE1", T0, 100, 0, false);
         },
         "<StartTransaction>" + entete() +
             "<req><connectorId>2</connectorId><idTag>BADGE1</idTag><timestamp>" + t +
             "</timestamp><meterStart>100</meterStart></req>" + commun(2, 0) +
             "</StartTransaction>"},
        {[] {
             return std::make_unique<MessageOCPP_StartTransaction>(
                 "BORNE-A", URL, nullptr, nullptr, 1, "BADGE1", T0, 0, 31, false);
         },
         "<StartTransaction>" + entete() +
             "<req><connectorId>1</connectorId><idTag>BADGE1</idTag><timestamp>" + t +
             "</timestamp><meterStart>0</meterStart><reservationId>31</reservationId></req>" +
             commun(2, 0) + "</StartTransaction>"},
        // Connector 0 and no idTag: neither element.
        {[] {
             return std::make_unique<MessageOCPP_StopTransaction>("BORNE-A", URL, nullptr,
                                                                  nullptr, 0, T0, 250, "", 0, 7,
                                                                  false);
         },
         "<StopTransaction>" + entete() +
             "<req><transactionId>0</transactionId><timestamp>" + t +
             "</timestamp><meterStop>250</meterStop><reason>7</reason></req>" + commun(2, 0) +
             "</StopTransaction>"},
        {[] {
             return std::make_unique<MessageOCPP_StopTransaction>(
                 "BORNE-A", URL, nullptr, nullptr, 44, T0, 250, "BADGE1", 2, 5, false);
         },
         "<StopTransaction>" + entete() +
             "<req><transactionId>44</transactionId><timestamp>" + t +
             "</timestamp><meterStop>250</meterStop><idTag>BADGE1</idTag>"
             "<connectorId>2</connectorId><reason>5</reason></req>" +
             commun(2, 0) + "</StopTransaction>"},
        {[] {
             return std::make_unique<MessageOCPP_MeterValues>("BORNE-A", URL, nullptr, nullptr,
                                                              1, 0, "1500", T0, false);
         },
         "<MeterValues>" + entete() +
             "<req><connectorId>1</connectorId><transactionId>0</transactionId><meterValue>"
             "<timestamp>" + t + "</timestamp><sampledValue><value>1500</value></sampledValue>"
             "<__sizesampledValue>1</__sizesampledValue></meterValue>"
             "<__sizemeterValue>1</__sizemeterValue></req>" + commun(2, 0) + "</MeterValues>"},
        {[] {
             return std::make_unique<MessageOCPP_DataTransfer>("BORNE-A", URL, nullptr, nullptr,
                                                               "com.vendor", "", "a<b", false);
         },
         "<DataTransfer>" + entete() +
             "<req><vendorId>com.vendor</vendorId><data>a&lt;b</data></req>" + commun(3, 2) +
             "</DataTransfer>"},
        {[] {
             return std::make_unique<MessageOCPP_DiagnosticsStatusNotification>(
                 "BORNE-A", URL, nullptr, nullptr, 1, false);
         },
         "<DiagnosticsStatusNotification>" + entete() + "<req><status>1</status></req>" +
             commun(2, 2) + "</DiagnosticsStatusNotification>"},
        {[] {
             return std::make_unique<MessageOCPP_FirmwareStatusNotification>(
                 "BORNE-A", URL, nullptr, nullptr, 3, false);
         },
         "<FirmwareStatusNotification>" + entete() + "<req><status>3</status></req>" +
             commun(2, 2) + "</FirmwareStatusNotification>"},
    };
    for (const Cas& c : cas) {
        store->nettoyer();
        const std::unique_ptr<MessageOCPP> message = c.creer();
        ASSERT_TRUE(store->ajouter(*message));
        const std::vector<std::string> elements = elementsSauves(contenu());
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0], c.attendu);
        EXPECT_NE(contenu().find("<uuid>" + message->get_uuid() + "</uuid>"), std::string::npos);
    }
}

TEST_F(SauvegardeOCPP, SavedElementsAreReadBackWithTheirDefaults)
{
    struct Cas {
        const char* nom;
        std::string element;
        // Checks the rebuilt request; none expected when null.
        std::function<void(const MessageOCPP&)> verifier;
    };
    const std::string t = std::to_string(T0);
    const Cas cas[] = {
        {"stop without reason nor connector",
         element("StopTransaction", "<transactionId>9</transactionId><timestamp>" + t +
                                        "</timestamp><meterStop>5</meterStop>",
                 "u1"),
         [](const MessageOCPP& m) {
             const auto& s = dynamic_cast<const MessageOCPP_StopTransaction&>(m);
             EXPECT_EQ(s.get_reason(), 4u);  // Other
             EXPECT_EQ(s.get_connecteur(), 0);
             EXPECT_EQ(s.get_idTag(), "");
             EXPECT_EQ(s.get_transactionId(), 9);
         }},
        {"stop with an unreadable reason",
         element("StopTransaction", "<transactionId>9</transactionId><timestamp>" + t +
                                        "</timestamp><meterStop>5</meterStop><reason>x</reason>",
                 "u1"),
         [](const MessageOCPP& m) {
             EXPECT_EQ(dynamic_cast<const MessageOCPP_StopTransaction&>(m).get_reason(), 4u);
         }},
        {"stop without meterStop", element("StopTransaction",
                                           "<transactionId>9</transactionId><timestamp>" + t +
                                               "</timestamp><meterStop></meterStop>",
                                           "u1"),
         nullptr},
        {"meter values: the first meter value only, timestamp 0 becomes now",
         element("MeterValues",
                 "<connectorId>2</connectorId><transactionId>5</transactionId>"
                 "<meterValue><timestamp>0</timestamp><sampledValue><value>1500</value>"
                 "</sampledValue></meterValue><meterValue><timestamp>7</timestamp>"
                 "<sampledValue><value>1600</value></sampledValue></meterValue>"
                 "<meterValue><timestamp>8</timestamp></meterValue>",
                 "u1"),
         [](const MessageOCPP& m) {
             const auto& v = dynamic_cast<const MessageOCPP_MeterValues&>(m);
             EXPECT_EQ(v.get_valeur(), "1500");
             EXPECT_EQ(v.get_timestamp(), T0);
             EXPECT_EQ(v.get_transactionId(), 5);
             EXPECT_EQ(v.get_connectorId(), 2);
         }},
        {"meter values without a meter value: incomplete",
         element("MeterValues", "<connectorId>2</connectorId>", "u1"),
         [](const MessageOCPP& m) {
             EXPECT_FALSE(m.get_requete_complete());
             EXPECT_EQ(dynamic_cast<const MessageOCPP_MeterValues&>(m).get_transactionId(), 0);
         }},
        {"status notification keeps its info, no timestamp",
         element("StatusNotification",
                 "<connectorId>1</connectorId><status>7</status><errorCode>4</errorCode>"
                 "<info>porte ouverte</info>",
                 "u1"),
         [](const MessageOCPP& m) {
             const auto& s = dynamic_cast<const MessageOCPP_StatusNotification&>(m);
             EXPECT_EQ(s.get_info(), "porte ouverte");
             EXPECT_EQ(s.get_timestamp(), 0);
             EXPECT_EQ(s.texte_requete(),
                       "conID(1) status(Faulted) errorCode(InternalError) infos(porte ouverte)");
         }},
        {"status notification without errorCode",
         element("StatusNotification", "<connectorId>1</connectorId><status>7</status>", "u1"),
         nullptr},
        {"start without idTag", element("StartTransaction",
                                        "<connectorId>1</connectorId><timestamp>" + t +
                                            "</timestamp><meterStart>0</meterStart>",
                                        "u1"),
         nullptr},
        {"start with its reservation",
         element("StartTransaction",
                 "<connectorId>1</connectorId><idTag>B</idTag><timestamp>" + t +
                     "</timestamp><meterStart>  12abc</meterStart><reservationId>4</reservationId>",
                 "u1"),
         [](const MessageOCPP& m) {
             const auto& s = dynamic_cast<const MessageOCPP_StartTransaction&>(m);
             EXPECT_EQ(s.get_meterStart(), 12);
             EXPECT_EQ(s.get_reservationId(), 4);
         }},
        {"diagnostics status 99 counts as absent",
         element("DiagnosticsStatusNotification", "<status>99</status>", "u1"), nullptr},
        {"firmware status", element("FirmwareStatusNotification", "<status>6</status>", "u1"),
         [](const MessageOCPP& m) { EXPECT_EQ(m.texte_requete(), "with Installing"); }},
        {"data transfer without fields: kept, incomplete",
         element("DataTransfer", "", "u1"),
         [](const MessageOCPP& m) { EXPECT_FALSE(m.get_requete_complete()); }},
        {"no header", "<StopTransaction><req><transactionId>1</transactionId></req></StopTransaction>",
         nullptr},
        {"a kind that is never saved",
         element("Heartbeat", "", "u1"), nullptr},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        racine.ecrire(FICHIER, fichier({{"2", c.element}}));
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        const std::unique_ptr<MessageOCPP> m = store->charger_message("");
        ASSERT_EQ(m != nullptr, c.verifier != nullptr);
        if (!m)
            continue;
        EXPECT_EQ(m->get_uuid(), "u1");
        EXPECT_EQ(m->get_chargeBoxIdentity(), "BORNE-A");
        EXPECT_EQ(m->get_url(), URL);
        c.verifier(*m);
    }
}

TEST_F(SauvegardeOCPP, CountersAndPriorityAreRestoredAndAMissingPriorityIsTheListOne)
{
    racine.ecrire(FICHIER,
                  fichier({{"3", element("DataTransfer", "<vendorId>v</vendorId>", "u1",
                                         "BORNE-A",
                                         "<numeroTentative>2</numeroTentative>"
                                         "<nombreTentativesMax>5</nombreTentativesMax>"
                                         "<interval>7</interval><intervalEcoule>3</intervalEcoule>")}}));
    const std::unique_ptr<MessageOCPP> m = store->charger_message("BORNE-A");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->get_priorite(), 3);
    EXPECT_EQ(m->get_numeroTentative(), 2u);
    EXPECT_EQ(m->get_nombreTentativesMax(), 5u);
    EXPECT_EQ(m->get_interval(), 7u);
    EXPECT_EQ(m->get_intervalEcoule(), 3u);
    // Removed from the list it came from, by its priority.
    EXPECT_EQ(store->supprimer(*m), 0);
    EXPECT_TRUE(elementsSauves(contenu()).empty());
}

TEST_F(SauvegardeOCPP, AMissingFileStartsAsThePrivateSkeleton)
{
    ASSERT_FALSE(racine.existe(FICHIER));
    EXPECT_EQ(store->charger_message(""), nullptr);
    EXPECT_NE(console.lire().find("[OCPP] [RecupBaliseMsg] Erreur chargement document " +
                                  chemin() + ": XML_ERROR_FILE_NOT_FOUND"),
              std::string::npos);
    EXPECT_EQ(contenu(), squeletteSauvegarde);
    struct stat etat {};
    ASSERT_EQ(::stat(chemin().c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);

    // An empty file too; a cleaned one is the same skeleton.
    racine.ecrire(FICHIER, "");
    ::chmod(chemin().c_str(), 0644);
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    EXPECT_EQ(store->charger_message(""), nullptr);
    EXPECT_EQ(contenu(), squeletteSauvegarde);
    ASSERT_EQ(::stat(chemin().c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);
    store->ajouter(MessageOCPP_FirmwareStatusNotification("BORNE-A", URL, nullptr, nullptr, 1,
                                                          false));
    EXPECT_EQ(store->nettoyer(), 0);
    EXPECT_EQ(contenu(), squeletteSauvegarde);
}

TEST_F(SauvegardeOCPP, AFileThatDoesNotParseIsSetAsideAndLogged)
{
    const std::string tronque = "<OCPP>\n    <liste>\n        <priorite>2</priorite>\n"
                                "        <messages>\n            <StopTransaction>\n"
                                "                <header>\n";
    racine.ecrire(FICHIER, tronque);
    // The journal of its later changes goes aside with it: it applies to that file only.
    const std::string journal = "12 0123456789abcdef S 2 <StopTransaction/>\n";
    racine.ecrire(std::string(FICHIER) + ".journal", journal);
    EXPECT_EQ(store->charger_message(""), nullptr);
    auto ecartes = [&](const std::string& debut) {
        std::vector<std::filesystem::path> trouves;
        for (const auto& f : std::filesystem::directory_iterator(racine.chemin("/home/root")))
            if (f.path().filename().string().rfind(debut, 0) == 0)
                trouves.push_back(f.path());
        return trouves;
    };
    auto lire = [](const std::filesystem::path& f) {
        std::ifstream lu(f);
        return std::string(std::istreambuf_iterator<char>(lu), {});
    };
    const std::vector<std::filesystem::path> fichiers = ecartes("ocpp_save.xml.corrupt-");
    const std::vector<std::filesystem::path> journaux = ecartes("ocpp_save.xml.journal.corrupt-");
    ASSERT_EQ(fichiers.size(), 1u);
    ASSERT_EQ(journaux.size(), 1u);
    EXPECT_EQ(lire(fichiers[0]), tronque);
    EXPECT_EQ(lire(journaux[0]), journal);
    const std::string sortie = console.lire();
    EXPECT_NE(sortie.find("[RecupBaliseMsg] Erreur chargement document " + chemin() + ": XML_ERROR_"),
              std::string::npos);
    EXPECT_NE(sortie.find("[RecupBaliseMsg] document illisible mis de côté: " + fichiers[0].string()),
              std::string::npos);
    EXPECT_NE(sortie.find("[RecupBaliseMsg] journal du document illisible mis de côté: " +
                          journaux[0].string()),
              std::string::npos);
    EXPECT_TRUE(elementsSauves(contenu()).empty());
    EXPECT_NE(contenu().find("<priorite>3</priorite>"), std::string::npos);
    EXPECT_EQ(racine.lire(std::string(FICHIER) + ".journal"), "");
}

TEST_F(SauvegardeOCPP, RequestsComeBackByPriorityThenInOrderPerChargePoint)
{
    auto status = [](const char* identite, int connecteur) {
        return MessageOCPP_StatusNotification(identite, URL, nullptr, nullptr, connecteur, 0, 6,
                                              "", T0, "", "", false);
    };
    const MessageOCPP_DataTransfer bas("BORNE-B", URL, nullptr, nullptr, "v", "", "", false);
    store->ajouter(bas);
    store->ajouter(status("BORNE-A", 1));
    store->ajouter(status("BORNE-A", 2));
    store->ajouter(status("BORNE-B", 1));
    auto connecteur = [](const std::unique_ptr<MessageOCPP>& m) {
        return dynamic_cast<const MessageOCPP_StatusNotification&>(*m).get_connectorId();
    };
    std::unique_ptr<MessageOCPP> a = store->charger_message("BORNE-A");
    ASSERT_TRUE(a);
    EXPECT_EQ(connecteur(a), 1);
    store->supprimer(*a);
    a = store->charger_message("BORNE-A");
    EXPECT_EQ(connecteur(a), 2);
    // The later priority-2 request of B comes before its older priority-3 one.
    std::unique_ptr<MessageOCPP> b = store->charger_message("BORNE-B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->get_type(), "StatusNotification");
    store->supprimer(*b);
    b = store->charger_message("BORNE-B");
    EXPECT_EQ(b->get_uuid(), bas.get_uuid());
    EXPECT_EQ(store->charger_message("BORNE-C"), nullptr);
    // Any charge point with an empty identity.
    EXPECT_EQ(store->charger_message("")->get_uuid(), a->get_uuid());
}

TEST_F(SauvegardeOCPP, HandPlacedElementsAndDuplicatesAndTheLaterOfTwoLists)
{
    const std::string stop = "<transactionId>1</transactionId><timestamp>5</timestamp>"
                             "<meterStop>2</meterStop>";
    racine.ecrire(FICHIER,
                  fichier({{"2", element("Heartbeat", "", "h1") +
                                     element("StopTransaction", stop, "d1") +
                                     element("StopTransaction", stop, "d1")},
                           {"1", ""},
                           {"1", ""}}));
    std::unique_ptr<MessageOCPP> m = store->charger_message("");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->get_uuid(), "d1");
    EXPECT_EQ(store->supprimer(*m), 0);
    std::vector<std::string> restants = elementsSauves(contenu());
    ASSERT_EQ(restants.size(), 1u);
    EXPECT_EQ(restants[0].rfind("<Heartbeat>", 0), 0u);
    EXPECT_EQ(store->charger_message(""), nullptr);

    // A request of priority 1 goes into the later "liste" of priority 1.
    MessageOCPP_FirmwareStatusNotification f("BORNE-A", URL, nullptr, nullptr, 1, false);
    f.restaurer("p1", 1, 1, 2, 0, 0);
    store->ajouter(f);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(sauve().c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* premiere = document.FirstChildElement("OCPP")
                                               ->FirstChildElement("liste")
                                               ->NextSiblingElement("liste");
    EXPECT_EQ(premiere->FirstChildElement("messages")->FirstChildElement(), nullptr);
    EXPECT_NE(premiere->NextSiblingElement("liste")
                  ->FirstChildElement("messages")
                  ->FirstChildElement("FirmwareStatusNotification"),
              nullptr);

    // An update of a request no longer saved changes nothing but still writes the file (a
    // rewrite of its own number).
    const std::string avant = sauve();
    ::unlink(chemin().c_str());
    MessageOCPP_FirmwareStatusNotification absent("BORNE-A", URL, nullptr, nullptr, 1, false);
    store->mettre_a_jour(absent);
    const std::regex numero(" generation=\"[0-9]+\"");
    EXPECT_EQ(std::regex_replace(contenu(), numero, ""), std::regex_replace(avant, numero, ""));
}

TEST_F(SauvegardeOCPP, UpdatesRewriteTheCountersInPlace)
{
    MessageOCPP_StatusNotification premier("BORNE-A", URL, nullptr, nullptr, 1, 0, 6, "", T0, "",
                                           "", false);
    MessageOCPP_StatusNotification second("BORNE-A", URL, nullptr, nullptr, 2, 0, 6, "", T0, "",
                                          "", false);
    store->ajouter(premier);
    store->ajouter(second);
    premier.restaurer(premier.get_uuid(), 2, 4, 0, 0, 0);
    store->mettre_a_jour(premier);
    // The last element of its list too.
    second.restaurer(second.get_uuid(), 2, 3, 0, 0, 0);
    store->mettre_a_jour(second);
    // Read back by a store that loads the file afresh: each change is on disk, in place.
    const std::vector<std::unique_ptr<MessageOCPP>> lus = messagesSauves(chemin());
    ASSERT_EQ(lus.size(), 2u);
    EXPECT_EQ(lus[0]->get_uuid(), premier.get_uuid());
    EXPECT_EQ(lus[0]->get_numeroTentative(), 4u);
    EXPECT_EQ(lus[1]->get_uuid(), second.get_uuid());
    EXPECT_EQ(lus[1]->get_numeroTentative(), 3u);
}

TEST_F(SauvegardeOCPP, TheAnsweredStartGivesItsIdToTheRequestsOfItsTransactionStillWithout)
{
    auto start = [](const char* identite, int connecteur) {
        return std::make_unique<MessageOCPP_StartTransaction>(identite, URL, nullptr, nullptr,
                                                              connecteur, "B", T0, 0, 0, false);
    };
    auto stop = [](const char* identite, int connecteur, int id) {
        return std::make_unique<MessageOCPP_StopTransaction>(identite, URL, nullptr, nullptr, id,
                                                             T0, 10, "B", connecteur, 3, false);
    };
    auto mesure = [](const char* identite, int connecteur) {
        return std::make_unique<MessageOCPP_MeterValues>(identite, URL, nullptr, nullptr,
                                                         connecteur, 0, "5", T0, false);
    };
    const auto s1 = start("BORNE-A", 1);
    std::vector<std::unique_ptr<MessageOCPP>> sauves;
    sauves.push_back(mesure("BORNE-A", 1));    // 1: takes the id
    sauves.push_back(stop("BORNE-A", 2, 0));   // 2: another connector
    sauves.push_back(stop("BORNE-B", 1, 0));   // 3: another charge point
    sauves.push_back(stop("BORNE-A", 1, 77));  // 4: has its id
    sauves.push_back(stop("BORNE-A", 1, 0));   // 5: takes the id
    sauves.push_back(start("BORNE-A", 1));     // 6: the next transaction there
    sauves.push_back(stop("BORNE-A", 1, 0));   // 7: belongs to it
    store->ajouter(*s1);
    for (const auto& m : sauves)
        store->ajouter(*m);
    store->renseigner_transactionId(*s1, 812);

    const std::vector<std::unique_ptr<MessageOCPP>> lus = messagesSauves(chemin());
    ASSERT_EQ(lus.size(), 8u);
    auto id = [](const MessageOCPP& m) {
        if (auto* s = dynamic_cast<const MessageOCPP_StopTransaction*>(&m))
            return s->get_transactionId();
        if (auto* v = dynamic_cast<const MessageOCPP_MeterValues*>(&m))
            return v->get_transactionId();
        return -1;
    };
    const int attendus[] = {-1, 812, 0, 0, 77, 812, -1, 0};
    for (size_t i = 0; i < lus.size(); ++i)
        EXPECT_EQ(id(*lus[i]), attendus[i]) << "request " << i;
}

namespace {

// One step played on a store: add (A), update the attempt number (M), remove (S), or give the
// transaction id of an answered StartTransaction (T).
struct Pas {
    Pas(char operation_, std::string uuid_, std::string kind_ = {}, int valeur_ = 0)
        : operation(operation_), uuid(std::move(uuid_)), kind(std::move(kind_)), valeur(valeur_)
    {
    }
    char operation;
    std::string uuid;
    std::string kind;  // A: "start", "stop", "mesure", "statut"
    int valeur;        // A: the priority; M: the attempt number; T: the transaction id
};

// The saved requests in a line each: priority, kind, uuid, attempt number, transaction id.
std::vector<std::string> resume(const std::vector<std::unique_ptr<MessageOCPP>>& messages)
{
    std::vector<std::string> lignes;
    for (const std::unique_ptr<MessageOCPP>& m : messages) {
        const RequeteSauvee r = vueRequete(*m);
        lignes.push_back(std::to_string(m->get_priorite()) + " " + r.action + " " + r.idMessage +
                         " n" + std::to_string(m->get_numeroTentative()) + " tx" +
                         std::to_string(r.transactionId));
    }
    return lignes;
}

std::unique_ptr<MessageOCPP> nouvelleRequete(const Pas& pas)
{
    std::unique_ptr<MessageOCPP> m;
    if (pas.kind == "start")
        m = std::make_unique<MessageOCPP_StartTransaction>("BORNE-A", URL, nullptr, nullptr, 1,
                                                           "B", T0, 0, 0, false);
    else if (pas.kind == "stop")
        m = std::make_unique<MessageOCPP_StopTransaction>("BORNE-A", URL, nullptr, nullptr, 0, T0,
                                                          10, "B", 1, 3, false);
    else if (pas.kind == "mesure")
        m = std::make_unique<MessageOCPP_MeterValues>("BORNE-A", URL, nullptr, nullptr, 1, 0, "5",
                                                      T0, false);
    else
        m = std::make_unique<MessageOCPP_StatusNotification>("BORNE-A", URL, nullptr, nullptr, 1,
                                                             0, 6, "ligne 1\nligne 2 <&>", T0,
                                                             "", "", false);
    m->restaurer(pas.uuid, pas.valeur, 1, 0, 0, 0);
    return m;
}

}  // namespace

class JournalOCPP : public SauvegardeOCPP {
protected:
    std::string journal() const { return racine.lire(std::string(FICHIER) + ".journal"); }

    // The file made big by one saved request carrying 20 kB, so that the changes that follow
    // stay in the journal.
    void grosFichier()
    {
        MessageOCPP_DataTransfer gros("BORNE-A", URL, nullptr, nullptr, "v", "",
                                      std::string(20000, 'x'), false);
        gros.restaurer("b", 3, 1, 0, 0, 0);
        ParseurXML_OCPP(chemin()).ajouter(gros);
    }

    // Plays the steps on the store; the requests stay in `requetes` by uuid (the last added).
    void jouer(const std::vector<Pas>& pas)
    {
        for (const Pas& p : pas) {
            switch (p.operation) {
            case 'A':
                requetes[p.uuid] = nouvelleRequete(p);
                ASSERT_TRUE(store->ajouter(*requetes[p.uuid]));
                break;
            case 'M': {
                MessageOCPP& m = *requetes.at(p.uuid);
                m.restaurer(m.get_uuid(), m.get_priorite(), static_cast<unsigned>(p.valeur),
                            m.get_nombreTentativesMax(), 0, 0);
                store->mettre_a_jour(m);
                break;
            }
            case 'S':
                ASSERT_EQ(store->supprimer(*requetes.at(p.uuid)), 0);
                break;
            case 'T':
                store->renseigner_transactionId(
                    dynamic_cast<const MessageOCPP_StartTransaction&>(*requetes.at(p.uuid)),
                    p.valeur);
                break;
            }
        }
    }

    std::map<std::string, std::unique_ptr<MessageOCPP>> requetes;
};

TEST_F(JournalOCPP, AStoreLoadedFromTheFileAndItsJournalHoldsWhatTheStoreThatMadeThemHeld)
{
    struct Cas {
        const char* nom;
        bool gros;     // a big file: the changes stay in the journal...
        bool reecrit;  // ... but for one that rewrites it whole
        std::vector<Pas> pas;
        std::vector<std::string> attendu;
    };
    const Cas cas[] = {
        {"adds past the file's size, several times", false, false,
         {{'A', "u1", "stop", 2}, {'A', "u2", "statut", 2}, {'A', "u3", "mesure", 2},
          {'A', "u4", "statut", 0}, {'A', "u5", "stop", 2}, {'A', "u6", "statut", 3}},
         {"0 StatusNotification u4 n1 tx0", "2 StopTransaction u1 n1 tx0",
          "2 StatusNotification u2 n1 tx0", "2 MeterValues u3 n1 tx0",
          "2 StopTransaction u5 n1 tx0", "3 StatusNotification u6 n1 tx0"}},
        {"adds, updates and removals within the journal", true, false,
         {{'A', "u1", "stop", 2}, {'A', "u2", "statut", 2}, {'M', "u1", "", 3},
          {'A', "u3", "mesure", 1}, {'S', "u2"}, {'M', "u3", "", 2}, {'M', "u1", "", 4}},
         {"1 MeterValues u3 n2 tx0", "2 StopTransaction u1 n4 tx0", "3 DataTransfer b n1 tx0"}},
        {"the id of an answered start, within the journal", true, false,
         {{'A', "s1", "start", 2}, {'A', "m1", "mesure", 2}, {'A', "t1", "stop", 2},
          {'T', "s1", "", 812}, {'S', "s1"}},
         {"2 MeterValues m1 n1 tx812", "2 StopTransaction t1 n1 tx812", "3 DataTransfer b n1 tx0"}},
        {"the id of an answered start, past the file's size", false, false,
         {{'A', "s1", "start", 2}, {'A', "m1", "mesure", 2}, {'A', "t1", "stop", 2},
          {'T', "s1", "", 812}},
         {"2 StartTransaction s1 n1 tx0", "2 MeterValues m1 n1 tx812",
          "2 StopTransaction t1 n1 tx812"}},
        {"one uuid under two kinds", true, false,
         {{'A', "x", "stop", 2}, {'A', "y", "statut", 2}, {'A', "x", "mesure", 2},
          {'S', "y"}, {'M', "x", "", 5}},
         {"2 StopTransaction x n1 tx0", "2 MeterValues x n5 tx0", "3 DataTransfer b n1 tx0"}},
        {"duplicates: the update takes the first, the id goes to both, removal takes both",
         true, true,
         {{'A', "s", "start", 2}, {'A', "d", "stop", 2}, {'A', "d", "stop", 2},
          {'M', "d", "", 2}, {'T', "s", "", 9}, {'A', "e", "stop", 2}, {'A', "e", "stop", 2},
          {'S', "e"}},
         {"2 StartTransaction s n1 tx0", "2 StopTransaction d n2 tx9",
          "2 StopTransaction d n1 tx9", "3 DataTransfer b n1 tx0"}},
        {"one uuid in two priorities", true, true,
         {{'A', "p", "statut", 0}, {'A', "p", "statut", 2}, {'S', "p"}, {'M', "p", "", 3}},
         {"0 StatusNotification p n1 tx0", "3 DataTransfer b n1 tx0"}},
        {"removed and added back: last", true, false,
         {{'A', "a", "stop", 2}, {'A', "c", "stop", 2}, {'S', "a"}, {'A', "a", "stop", 2}},
         {"2 StopTransaction c n1 tx0", "2 StopTransaction a n1 tx0", "3 DataTransfer b n1 tx0"}},
        {"emptied, then filled again", false, false,
         {{'A', "a", "stop", 2}, {'S', "a"}, {'A', "c", "statut", 1}, {'M', "c", "", 2}},
         {"1 StatusNotification c n2 tx0"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::filesystem::remove_all(racine.chemin("/home/root"));
        std::filesystem::create_directories(racine.chemin("/home/root"));
        if (c.gros)
            grosFichier();
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        requetes.clear();
        jouer(c.pas);
        if (HasFatalFailure())
            return;
        // The journal never outgrows the file; with a big file, the file has not been rewritten.
        EXPECT_LE(journal().size(), contenu().size());
        if (c.gros && !c.reecrit) {
            EXPECT_FALSE(journal().empty());
            EXPECT_EQ(elementsSauves(contenu()).size(), 1u);
        }
        // What is on disk, read beside the store...
        EXPECT_EQ(resume(messagesSauves(chemin())), c.attendu);
        // ... is what a new store loads (and writes whole, emptying the journal)...
        const std::unique_ptr<MessageOCPP> premier =
            ParseurXML_OCPP(chemin()).charger_message("");
        ASSERT_TRUE(premier);
        EXPECT_EQ(resume(messagesSauves(chemin())), c.attendu);
        EXPECT_EQ(journal(), "");
        // ... and what the store that made them still holds.
        EXPECT_EQ(store->charger_message("")->get_uuid(), premier->get_uuid());
        store->nettoyer();
        EXPECT_TRUE(messagesSauves(chemin()).empty());
    }
}

TEST_F(JournalOCPP, ARecordCutShortOrSpoiltLosesOnlyThatChange)
{
    struct Cas {
        const char* nom;
        std::function<std::string(const std::string&)> abimer;
    };
    const Cas cas[] = {
        {"its line end missing", [](const std::string& j) { return j.substr(0, j.size() - 1); }},
        {"cut in its element", [](const std::string& j) { return j.substr(0, j.size() - 12); }},
        {"cut in its length", [](const std::string& j) {
             const size_t debut = j.rfind('\n', j.size() - 2) + 1;
             return j.substr(0, debut + 1);
         }},
        {"a byte changed", [](const std::string& j) {
             std::string k = j;
             k[k.size() - 8] ^= 0x20;
             return k;
         }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::filesystem::remove_all(racine.chemin("/home/root"));
        std::filesystem::create_directories(racine.chemin("/home/root"));
        grosFichier();
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        requetes.clear();
        jouer({{'A', "u1", "stop", 2}, {'A', "u2", "statut", 2}, {'S', "u1"}});
        // Its records, without the zeros laid down after them.
        const std::string ecrit = journal();
        racine.ecrire(std::string(FICHIER) + ".journal",
                      c.abimer(ecrit.substr(0, ecrit.find('\0'))));
        const std::size_t avant = console.lire().size();

        store = std::make_unique<ParseurXML_OCPP>(chemin());
        ASSERT_TRUE(store->charger_message(""));
        EXPECT_EQ(resume(messagesSauves(chemin())),
                  (std::vector<std::string>{"2 StopTransaction u1 n1 tx0",
                                            "2 StatusNotification u2 n1 tx0",
                                            "3 DataTransfer b n1 tx0"}));
        EXPECT_EQ(journal(), "");
        const std::string lignes = console.lire().substr(avant);
        EXPECT_NE(lignes.find("[OCPP] [Journal] enregistrement incomplet ou illisible à l'octet "),
                  std::string::npos)
            << lignes;
    }
}

TEST_F(JournalOCPP, ADrainedStoreLeavesTheSkeletonAndAnEmptyJournal)
{
    grosFichier();
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    jouer({{'A', "u1", "stop", 2}, {'A', "u2", "statut", 0}, {'S', "u1"}});
    EXPECT_FALSE(journal().empty());
    std::unique_ptr<MessageOCPP> m;
    while ((m = store->charger_message("")) != nullptr)
        ASSERT_EQ(store->supprimer(*m), 0);
    EXPECT_EQ(contenu(), squeletteSauvegarde);
    EXPECT_EQ(journal(), "");
    struct stat etat {};
    ASSERT_EQ(::stat((chemin() + ".journal").c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);
}

TEST_F(JournalOCPP, AJournalLeftByACutInTheMiddleOfARewriteIsIgnored)
{
    grosFichier();
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    jouer({{'A', "u1", "stop", 2}, {'S', "u1"}, {'A', "u1", "stop", 2}});
    // The file rewritten with the changes, the journal not yet emptied: its records are in the
    // file already, and removing then adding u1 again must not move it nor double it.
    const std::string ancien = journal();
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    ASSERT_TRUE(store->charger_message(""));
    racine.ecrire(std::string(FICHIER) + ".journal", ancien);
    EXPECT_EQ(resume(messagesSauves(chemin())),
              (std::vector<std::string>{"2 StopTransaction u1 n1 tx0", "3 DataTransfer b n1 tx0"}));
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    ASSERT_TRUE(store->charger_message(""));
    EXPECT_EQ(resume(messagesSauves(chemin())),
              (std::vector<std::string>{"2 StopTransaction u1 n1 tx0", "3 DataTransfer b n1 tx0"}));
    EXPECT_EQ(journal(), "");
}

// A StopTransaction saved, failed once (its counters written back), then answered and removed:
// when the removal's rewrite gives the file back as it was before the journal began (another
// charge point's request waiting untouched) and a power cut falls between the rename and the
// emptying of the journal, the journal's records are in the file already, and the answered
// request must not come back. Which removals are rewritten depends on the sizes, so a range of
// them is tried.
TEST_F(JournalOCPP, AJournalLeftBehindByARewriteNeverPlaysOverTheNextEvenWithTheSameContent)
{
    int coupures = 0;
    for (size_t taille = 0; taille < 600; taille += 10) {
        SCOPED_TRACE(taille);
        std::filesystem::remove_all(racine.chemin("/home/root"));
        std::filesystem::create_directories(racine.chemin("/home/root"));
        MessageOCPP_DataTransfer autre("BORNE-B", URL, nullptr, nullptr, "v", "",
                                       std::string(taille, 'x'), false);
        autre.restaurer("b", 3, 1, 0, 0, 0);
        ParseurXML_OCPP(chemin()).ajouter(autre);
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        requetes.clear();
        jouer({{'A', "s1", "stop", 2}, {'M', "s1", "", 2}});
        const std::string journalAvant = journal();
        if (journalAvant.find("<uuid>s1</uuid>") == std::string::npos)
            continue;  // the stop rewrote the file
        jouer({{'S', "s1"}});
        if (!journal().empty())
            continue;  // the removal went into the journal
        ++coupures;
        racine.ecrire(std::string(FICHIER) + ".journal", journalAvant);
        EXPECT_EQ(resume(messagesSauves(chemin())),
                  (std::vector<std::string>{"3 DataTransfer b n1 tx0"}));
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        const std::unique_ptr<MessageOCPP> premier = store->charger_message("");
        ASSERT_TRUE(premier);
        EXPECT_EQ(premier->get_uuid(), "b");
        EXPECT_EQ(resume(messagesSauves(chemin())),
                  (std::vector<std::string>{"3 DataTransfer b n1 tx0"}));
    }
    EXPECT_GT(coupures, 0);
}

namespace {

// A folder outside the station root, removed with the object.
struct Dehors {
    Dehors()
    {
        std::string modele =
            (std::filesystem::temp_directory_path() / "ocpp-dehors-XXXXXX").string();
        dossier = ::mkdtemp(modele.data()) != nullptr ? modele : std::string();
    }
    ~Dehors() { std::filesystem::remove_all(dossier); }
    std::string dossier;
};

}  // namespace

// Whatever stands in the place of the saved-request file or its journal (a link out of the
// root, a link to an endless device, a FIFO, a file larger than the store ever writes) is never
// read past its bound, never written, truncated or chmodded through, but set aside and logged;
// the store goes on with a file and a journal of its own.
TEST_F(JournalOCPP, WhatIsNoFileOfTheStoreIsSetAsideUnreadAndNeverWrittenThrough)
{
    enum Sorte { lienDehors, lienZero, fifo, enorme };
    struct Cas {
        const char* nom;
        bool journal;  // the journal, else the file
        Sorte sorte;
        const char* ligne;
    };
    const Cas cas[] = {
        {"journal linked out of the root", true, lienDehors, "(not a regular file): mis de côté: "},
        {"journal linked to /dev/zero", true, lienZero, "(not a regular file): mis de côté: "},
        {"journal as a FIFO", true, fifo, "(not a regular file): mis de côté: "},
        {"journal of 300 MB", true, enorme, "(larger than "},
        {"file linked out of the root", false, lienDehors, "(not a regular file)"},
        {"file linked to /dev/zero", false, lienZero, "(not a regular file)"},
        {"file as a FIFO", false, fifo, "(not a regular file)"},
        {"file of 300 MB", false, enorme, "(larger than 33554432 bytes)"},
    };
    const std::string precieux = "précieux\n";
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::filesystem::remove_all(racine.chemin("/home/root"));
        std::filesystem::create_directories(racine.chemin("/home/root"));
        Dehors dehors;
        const std::string cible = dehors.dossier + "/cible";
        {
            std::ofstream(cible) << precieux;
        }
        ::chmod(cible.c_str(), 0644);
        grosFichier();
        const std::string place = c.journal ? chemin() + ".journal" : chemin();
        ::unlink(place.c_str());
        switch (c.sorte) {
        case lienDehors:
            ASSERT_EQ(::symlink(cible.c_str(), place.c_str()), 0);
            break;
        case lienZero:
            ASSERT_EQ(::symlink("/dev/zero", place.c_str()), 0);
            break;
        case fifo:
            ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
            break;
        case enorme:
            {
                std::ofstream(place) << "<OCPP>";
            }
            ASSERT_EQ(::truncate(place.c_str(), 300L * 1024 * 1024), 0);
            break;
        }
        const std::size_t avant = console.lire().size();
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        requetes.clear();
        jouer({{'A', "u1", "stop", 2}, {'A', "u2", "statut", 2}, {'S', "u2"}});
        if (HasFatalFailure())
            return;
        // What the store holds is on disk in files of its own: the journal's place held the
        // changes only, so the file's request stays; the file's place held it all.
        std::vector<std::string> attendu = {"2 StopTransaction u1 n1 tx0"};
        if (c.journal)
            attendu.push_back("3 DataTransfer b n1 tx0");
        EXPECT_EQ(resume(messagesSauves(chemin())), attendu);
        struct stat etat {};
        for (const std::string& f : {chemin(), chemin() + ".journal"}) {
            ASSERT_EQ(::lstat(f.c_str(), &etat), 0) << f;
            EXPECT_TRUE(S_ISREG(etat.st_mode)) << f;
            EXPECT_EQ(etat.st_mode & 0777, 0600u) << f;
        }
        // What stood there is kept aside, as it was.
        const auto ecartes = [&] {
            std::vector<std::filesystem::path> trouves;
            for (const auto& e : std::filesystem::directory_iterator(racine.chemin("/home/root")))
                if (e.path().string().rfind(place + ".corrupt-", 0) == 0)
                    trouves.push_back(e.path());
            return trouves;
        }();
        ASSERT_EQ(ecartes.size(), 1u);
        ASSERT_EQ(::lstat(ecartes[0].c_str(), &etat), 0);
        EXPECT_EQ(S_ISLNK(etat.st_mode), c.sorte == lienDehors || c.sorte == lienZero);
        const std::string lignes = console.lire().substr(avant);
        EXPECT_NE(lignes.find(place), std::string::npos) << lignes;
        EXPECT_NE(lignes.find(c.ligne), std::string::npos) << lignes;

        // A clear never truncates through a link put back in either place.
        if (c.sorte == lienDehors) {
            ::unlink(place.c_str());
            ASSERT_EQ(::symlink(cible.c_str(), place.c_str()), 0);
            store->nettoyer();
        }
        std::ifstream lu(cible);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lu), {}), precieux);
        ASSERT_EQ(::stat(cible.c_str(), &etat), 0);
        EXPECT_EQ(etat.st_mode & 0777, 0644u);
    }
}

// The station's folder on a small file system that the tests fill up: a write the disk refuses
// costs durability, never a request.
class DisquePleinOCPP : public JournalOCPP {
protected:
    void SetUp() override
    {
        JournalOCPP::SetUp();
        if (!disque.estMonte())
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    }

    static MessageOCPP_StatusNotification statut(int connecteur)
    {
        return MessageOCPP_StatusNotification("BORNE-A", URL, nullptr, nullptr, connecteur, 0, 6,
                                              "", T0, "", "", false);
    }
    // The uuids of the requests, in their order.
    static std::vector<std::string> uuids(const std::vector<std::unique_ptr<MessageOCPP>>& lus)
    {
        std::vector<std::string> u;
        for (const auto& m : lus)
            u.push_back(m->get_uuid());
        return u;
    }
    std::vector<std::string> surDisque() const { return uuids(messagesSauves(chemin())); }

    // Room for a few dozen files: enough for the store's, and soon out of inodes when asked.
    DisqueDeStation disque{racine.chemin("/home/root"), "256k", false, 64};
};

// With or without a big saved request (the refusal meeting a journal record or a whole
// rewrite), the store goes on from memory: what it holds is what would have been on disk, the requests are
// taken from it to be sent, the disk is tried again once a second at most whatever the
// operations meanwhile, and once it takes writes the whole store is on it, as a restarted
// station reads it. The refusal is told once when it starts, once a minute while it lasts, and
// once when it ends.
TEST_F(DisquePleinOCPP, RequestsTheDiskRefusesAreKeptAndWrittenOnceItTakesWritesAgain)
{
    for (const bool gros : {true, false}) {
        SCOPED_TRACE(gros ? "with a big saved request" : "without");
        store.reset();
        std::filesystem::remove(chemin());
        std::filesystem::remove(chemin() + ".journal");
        if (gros)
            grosFichier();
        const MessageOCPP_StatusNotification a1 = statut(1), a2 = statut(2), a3 = statut(3);
        ASSERT_TRUE(ParseurXML_OCPP(chemin()).ajouter(a1));
        // Loaded while there is room: the disk first refuses the change after.
        store = std::make_unique<ParseurXML_OCPP>(chemin());
        ASSERT_TRUE(store->charger_message("BORNE-A"));
        const std::vector<std::string> avant = surDisque();
        const size_t debut = console.lire().size();

        disque.remplir();
        EXPECT_FALSE(store->ajouter(a2));
        EXPECT_FALSE(store->ajouter(a3));
        MessageOCPP_StatusNotification compte = statut(2);
        compte.restaurer(a2.get_uuid(), 2, 5, 0, 0, 0);
        store->mettre_a_jour(compte);
        EXPECT_EQ(store->supprimer(a1), 1);
        EXPECT_TRUE(store->en_retard());
        // Sent from memory: the oldest held request comes first, with its counters.
        std::unique_ptr<MessageOCPP> suivant = store->charger_message("BORNE-A");
        ASSERT_TRUE(suivant);
        EXPECT_EQ(suivant->get_uuid(), a2.get_uuid());
        EXPECT_EQ(suivant->get_numeroTentative(), 5u);
        // By priority: the big request's (3) after the statuses (2).
        std::vector<std::string> attendues = {a2.get_uuid(), a3.get_uuid()};
        if (gros)
            attendues.push_back("b");
        EXPECT_EQ(uuids(store->requetes()), attendues);
        EXPECT_EQ(surDisque(), avant);
        std::string lignes = console.lire(debut);
        EXPECT_EQ(compter(lignes, "Erreur sauvegarde document"), 1) << lignes;
        EXPECT_NE(lignes.find("No space left on device -> requêtes gardées en mémoire"),
                  std::string::npos)
            << lignes;

        // A minute on: one line says it still refuses, and no more within the next minute.
        for (int s = 0; s < 90; ++s) {
            horloge.advance(std::chrono::seconds(1));
            store->rattraper();
            store->ajouter(statut(10 + s));
            store->supprimer(*store->charger_message("BORNE-A"));
        }
        lignes = console.lire(debut);
        EXPECT_EQ(compter(lignes, "toujours refusé: No space left on device"), 1) << lignes;
        EXPECT_EQ(surDisque(), avant);

        // Room again: nothing is written before a second has passed since the last attempt,
        // then the whole store at once, after one refused attempt a second (and none for each
        // of the operations in between).
        disque.liberer();
        const std::vector<std::string> memoire = uuids(store->requetes());
        store->rattraper();
        EXPECT_EQ(surDisque(), avant);
        horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
        store->rattraper();
        EXPECT_FALSE(store->en_retard());
        EXPECT_EQ(surDisque(), memoire);
        EXPECT_EQ(uuids(ParseurXML_OCPP(chemin()).requetes()), memoire);
        lignes = console.lire(debut);
        EXPECT_EQ(compter(lignes, "écrit de nouveau après 91 refus"), 1) << lignes;
        // And the store is as durable as before: each change on disk when it returns.
        const MessageOCPP_StatusNotification a4 = statut(4);
        EXPECT_TRUE(store->ajouter(a4));
        EXPECT_EQ(surDisque(), uuids(store->requetes()));
    }
}

// What waits for a request's fate runs once: at once when the request is on disk, else when
// the disk takes it or when the request leaves the store (answered) first; one that fails is
// tried again a second later, until it passes.
TEST_F(DisquePleinOCPP, AQuittanceRunsOnceTheRequestIsOnDiskOrHasLeft)
{
    std::map<std::string, int> runs;
    auto quittance = [&runs](const std::string& nom, int echecs = 0) {
        return [&runs, nom, echecs]() { return ++runs[nom] > echecs; };
    };
    const MessageOCPP_StatusNotification s1 = statut(1), s2 = statut(2), s3 = statut(3),
                                         s4 = statut(4);
    EXPECT_TRUE(store->ajouter(s1, quittance("on disk")));
    EXPECT_EQ(runs["on disk"], 1);

    disque.remplir();
    EXPECT_FALSE(store->ajouter(s2, quittance("written later")));
    EXPECT_FALSE(store->ajouter(s3, quittance("answered first")));
    EXPECT_FALSE(store->ajouter(s4, quittance("fails twice", 2)));
    EXPECT_EQ(runs.count("written later") + runs.count("answered first"), 0u);
    // Answered while the disk still refuses: nothing hangs on the disk any more.
    store->supprimer(s3);
    EXPECT_EQ(runs["answered first"], 1);
    EXPECT_EQ(runs.count("written later"), 0u);

    disque.liberer();
    horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
    store->rattraper();
    EXPECT_EQ(runs["written later"], 1);
    EXPECT_EQ(runs["fails twice"], 1);
    EXPECT_TRUE(store->en_retard());
    store->rattraper();  // within the second: not yet
    EXPECT_EQ(runs["fails twice"], 1);
    for (int s = 0; s < 3; ++s) {
        horloge.advance(ParseurXML_OCPP::DELAI_RATTRAPAGE);
        store->rattraper();
    }
    EXPECT_EQ(runs["fails twice"], 3);
    EXPECT_FALSE(store->en_retard());
    store->supprimer(s2);
    store->supprimer(s4);
    EXPECT_EQ(runs, (std::map<std::string, int>{
                        {"on disk", 1}, {"written later", 1}, {"answered first", 1}, {"fails twice", 3}}));
}

// While the disk is behind, what memory alone holds is what the disk does not hold as memory
// does: not a request the disk took before it filled, whatever its attempt counters, but one it
// refused, and one whose transaction id memory alone knows. Answered within the same second, the
// last request empties the store on disk at once: that needs no room, and nothing answered is
// left there to be sent again after a restart.
TEST_F(DisquePleinOCPP, WhatMemoryAloneHoldsIsWhatTheDiskDoesNotHold)
{
    std::map<std::string, std::unique_ptr<MessageOCPP>> r;
    for (const Pas& p : {Pas('A', "start", "start", 1), Pas('A', "stop", "stop", 1),
                         Pas('A', "s1", "statut", 2), Pas('A', "s2", "statut", 2)}) {
        r[p.uuid] = nouvelleRequete(p);
        ASSERT_TRUE(store->ajouter(*r[p.uuid]));
    }
    EXPECT_FALSE(store->disque_en_retard());
    // Loaded while there is room: the disk first refuses the change after.
    store = std::make_unique<ParseurXML_OCPP>(chemin());
    ASSERT_TRUE(store->charger_message("BORNE-A"));
    disque.remplir();
    r["s3"] = nouvelleRequete(Pas('A', "s3", "statut", 2));
    EXPECT_FALSE(store->ajouter(*r["s3"]));
    r["s1"]->restaurer("s1", 2, 4, 0, 0, 0);
    store->mettre_a_jour(*r["s1"]);
    store->renseigner_transactionId(
        dynamic_cast<const MessageOCPP_StartTransaction&>(*r["start"]), 77);
    EXPECT_EQ(store->supprimer(*r["s2"]), 1);
    EXPECT_TRUE(store->disque_en_retard());
    const ParseurXML_OCPP::EnMemoireSeulement ecart = store->en_memoire_seulement();
    EXPECT_TRUE(ecart.retard);
    ASSERT_EQ(ecart.requetes.size(), 2u);
    EXPECT_EQ(ecart.requetes[0].rfind("[StopTransaction] uuid(stop) ", 0), 0u) << ecart.requetes[0];
    EXPECT_NE(ecart.requetes[0].find(" transactionId(77) "), std::string::npos)
        << ecart.requetes[0];
    EXPECT_EQ(ecart.requetes[1], "[StatusNotification] uuid(s3) connectorId(1) timestamp(" +
                                     std::to_string(T0) + ")");
    EXPECT_EQ(surDisque(), (std::vector<std::string>{"start", "stop", "s1", "s2"}));

    // All answered, the clock standing still, the disk still full.
    for (const char* uuid : {"start", "stop", "s1"})
        store->supprimer(*r[uuid]);
    EXPECT_TRUE(store->disque_en_retard());
    EXPECT_EQ(store->en_memoire_seulement().requetes.size(), 1u);
    EXPECT_EQ(store->supprimer(*r["s3"]), 0);
    EXPECT_FALSE(store->disque_en_retard());
    EXPECT_FALSE(store->en_memoire_seulement().retard);
    EXPECT_TRUE(surDisque().empty());
    disque.liberer();
}

// Out of inodes, with blocks to spare: a new file is refused, so no whole rewrite can pass. A
// store that empties needs none: its file is truncated in place, and what left it stays gone
// after a cut (a request answered must not be sent again). While it holds requests the disk
// refused, those are named as memory alone holds them; an erasure forgets them on disk too.
TEST_F(DisquePleinOCPP, AStoreOutOfInodesStillEmptiesForGood)
{
    const MessageOCPP_StatusNotification s1 = statut(1), s2 = statut(2), s3 = statut(3),
                                         s4 = statut(4);
    ASSERT_TRUE(store->ajouter(s1));
    disque.epuiserInodes();
    // The journal, already there, takes the changes.
    EXPECT_TRUE(store->ajouter(s2));
    EXPECT_EQ(store->supprimer(s1), 0);
    EXPECT_EQ(surDisque(), std::vector<std::string>{s2.get_uuid()});
    EXPECT_TRUE(store->en_memoire_seulement().requetes.empty());

    // Emptied: the whole rewrite has no inode for its new file.
    EXPECT_EQ(store->supprimer(s2), 0);
    EXPECT_FALSE(store->en_retard());
    EXPECT_TRUE(surDisque().empty());
    EXPECT_TRUE(uuids(ParseurXML_OCPP(chemin()).requetes()).empty());

    // The next request needs a whole write of a numbered file: memory alone holds it.
    EXPECT_FALSE(store->ajouter(s3));
    EXPECT_FALSE(store->ajouter(s4));
    const std::vector<std::string> enMemoire = store->en_memoire_seulement().requetes;
    ASSERT_EQ(enMemoire.size(), 2u);
    EXPECT_EQ(enMemoire[0], "[StatusNotification] uuid(" + s3.get_uuid() +
                                ") connectorId(3) timestamp(" + std::to_string(T0) + ")");
    EXPECT_EQ(store->supprimer(s3), 1);
    // An erasure (the central system's clear) is one operation, and the disk forgets too.
    EXPECT_EQ(store->nettoyer(), 0);
    EXPECT_TRUE(store->en_memoire_seulement().requetes.empty());
    EXPECT_FALSE(store->en_retard());
    EXPECT_TRUE(uuids(ParseurXML_OCPP(chemin()).requetes()).empty());
    disque.liberer();
}
