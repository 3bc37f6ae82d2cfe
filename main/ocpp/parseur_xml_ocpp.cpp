#include "ocpp/parseur_xml_ocpp.h"

#include "common/log.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "system/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

std::string texte(const XMLElement& parent, const char* nom)
{
    const XMLElement* e = parent.FirstChildElement(nom);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : std::string();
}

// An unsigned number of the element; defaut when missing or unreadable.
uint32_t nombre(const XMLElement& parent, const char* nom, uint32_t defaut)
{
    const XMLElement* e = parent.FirstChildElement(nom);
    unsigned valeur = defaut;
    if (e != nullptr && e->QueryUnsignedText(&valeur) != tinyxml2::XML_SUCCESS)
        valeur = defaut;
    return e != nullptr ? valeur : defaut;
}

// An element's key in its list's index: its kind and its uuid, which is how the operations find
// the element of a request.
std::string cle(const std::string& kind, const std::string& uuid)
{
    return kind + '\n' + uuid;
}

std::string cle(const XMLElement& element)
{
    return cle(element.Name(), texte(element, "uuid"));
}

std::string chemin_journal(const std::string& chemin)
{
    return chemin + ".journal";
}

// FNV-1a on 64 bits, in hexadecimal: the checksum of a journal record and of the file content a
// journal follows.
std::string empreinte(const char* octets, size_t taille)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < taille; ++i) {
        h ^= static_cast<unsigned char>(octets[i]);
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

constexpr size_t TAILLE_EMPREINTE = 16;

// How far ahead of its records the journal is laid down in zeros.
constexpr size_t AVANCE_JOURNAL = 64 * 1024;

// The journal's first line: the size and checksum of the file content its records follow.
std::string entete_journal(const std::string& fichier)
{
    return "OCPP-journal " + std::to_string(fichier.size()) + " " +
           empreinte(fichier.data(), fichier.size()) + "\n";
}

// One journal record: "<length> <checksum> <operation> <priority> <element>" and a line end, the
// length and checksum covering what follows them up to the line end (the element is printed on
// one line, but its texts may hold line ends of their own).
std::string enregistrement(char operation, int priorite, const XMLElement& element)
{
    tinyxml2::XMLPrinter imprimante(nullptr, true);
    element.Accept(&imprimante);
    const std::string charge =
        std::string(1, operation) + ' ' + std::to_string(priorite) + ' ' + imprimante.CStr();
    return std::to_string(charge.size()) + ' ' + empreinte(charge.data(), charge.size()) + ' ' +
           charge + '\n';
}

// Writes all of texte at that offset of the file; false (errno set) on failure.
bool ecrire_a(int fd, const std::string& texte, size_t position)
{
    for (size_t fait = 0; fait < texte.size();) {
        const ssize_t n = ::pwrite(fd, texte.data() + fait, texte.size() - fait,
                                   static_cast<off_t>(position + fait));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        fait += static_cast<size_t>(n);
    }
    return true;
}

// The whole file; false (errno set, contenu empty) when it could not be read.
bool lire_tout(const std::string& chemin, std::string& contenu)
{
    contenu.clear();
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int erreur = errno;
            ::close(fd);
            contenu.clear();
            errno = erreur;
            return false;
        }
        contenu.append(tampon, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Reads and parses the file; its content is kept for the journal's first line.
tinyxml2::XMLError charger_fichier(const std::string& chemin, XMLDocument& document,
                                   std::string& contenu)
{
    document.Clear();
    if (!lire_tout(chemin, contenu))
        return errno == ENOENT ? tinyxml2::XML_ERROR_FILE_NOT_FOUND
                               : tinyxml2::XML_ERROR_FILE_READ_ERROR;
    return document.Parse(contenu.data(), contenu.size());
}

}  // namespace

struct ParseurXML_OCPP::Liste {
    XMLElement* messages = nullptr;
    // Its elements by kind and uuid, each key's in document order.
    std::unordered_map<std::string, std::vector<XMLElement*>> index;
};

// The document's lists of saved requests, each indexed so that a change finds its elements
// without walking the list. The same steps make a change and replay its journal record, so a
// record plays back exactly as its change was made.
class ParseurXML_OCPP::Etat {
public:
    explicit Etat(XMLDocument& document_) : document(document_) {}

    void oublier() { listes.clear(); }
    // The "messages" of the priority (the later "liste" of that priority wins); the root, the
    // "liste" and the "messages" are made when missing, and cree is then set.
    Liste& liste(int priorite, bool& cree);
    static void indexer(Liste& liste, XMLElement& element)
    {
        liste.index[cle(element)].push_back(&element);
    }
    // nouveau, just written at the end of the list, takes the place of the first element of its
    // kind and uuid; when there is none it goes, and the answer is false.
    static bool remplacer(Liste& liste, XMLElement& nouveau);
    // Removes every element of that key; how many went.
    static size_t retirer(Liste& liste, const std::string& cle);
    // Plays the journal's records over the document loaded from fichier, up to the first one that
    // is cut short or unreadable (one line); how many were played, -1 when the journal does not
    // follow that content of the file (missing, or left by a cut in the middle of a rewrite).
    int rejouer(const std::string& journal, const std::string& fichier,
                const std::string& cheminJournal);

private:
    bool appliquer(const char* charge, size_t taille);

    XMLDocument& document;
    std::map<int, Liste> listes;
};

ParseurXML_OCPP::Liste& ParseurXML_OCPP::Etat::liste(int priorite, bool& cree)
{
    const auto trouvee = listes.find(priorite);
    if (trouvee != listes.end())
        return trouvee->second;
    XMLElement* ocpp = document.FirstChildElement("OCPP");
    if (ocpp == nullptr) {
        ocpp = document.NewElement("OCPP");
        document.InsertFirstChild(ocpp);
        cree = true;
    }
    XMLElement* choisie = nullptr;
    for (XMLElement* l = ocpp->FirstChildElement("liste"); l; l = l->NextSiblingElement("liste"))
        if (const XMLElement* p = l->FirstChildElement("priorite")) {
            unsigned valeur = 0;
            if (p->QueryUnsignedText(&valeur) == tinyxml2::XML_SUCCESS &&
                static_cast<int>(valeur) == priorite)
                choisie = l;
        }
    if (choisie == nullptr) {
        choisie = ocpp->InsertNewChildElement("liste");
        choisie->InsertNewChildElement("priorite")->SetText(priorite);
        cree = true;
    }
    XMLElement* messages = choisie->FirstChildElement("messages");
    if (messages == nullptr) {
        messages = choisie->InsertNewChildElement("messages");
        cree = true;
    }
    Liste& l = listes[priorite];
    l.messages = messages;
    for (XMLElement* e = messages->FirstChildElement(); e; e = e->NextSiblingElement())
        indexer(l, *e);
    return l;
}

bool ParseurXML_OCPP::Etat::remplacer(Liste& liste, XMLElement& nouveau)
{
    const auto trouve = liste.index.find(cle(nouveau));
    if (trouve == liste.index.end()) {
        liste.messages->DeleteChild(&nouveau);
        return false;
    }
    XMLElement* ancien = trouve->second.front();
    if (ancien->NextSibling() != &nouveau)
        liste.messages->InsertAfterChild(ancien, &nouveau);
    liste.messages->DeleteChild(ancien);
    trouve->second.front() = &nouveau;
    return true;
}

size_t ParseurXML_OCPP::Etat::retirer(Liste& liste, const std::string& cle)
{
    const auto trouve = liste.index.find(cle);
    if (trouve == liste.index.end())
        return 0;
    for (XMLElement* e : trouve->second)
        liste.messages->DeleteChild(e);
    const size_t retires = trouve->second.size();
    liste.index.erase(trouve);
    return retires;
}

bool ParseurXML_OCPP::Etat::appliquer(const char* charge, size_t taille)
{
    const char* fin = charge + taille;
    const char operation = taille > 2 && charge[1] == ' ' ? charge[0] : '\0';
    if (operation != 'A' && operation != 'M' && operation != 'S')
        return false;
    int priorite = 0;
    const auto [apres, erreur] = std::from_chars(charge + 2, fin, priorite);
    if (erreur != std::errc() || apres == fin || *apres != ' ')
        return false;
    XMLDocument morceau;
    if (morceau.Parse(apres + 1, static_cast<size_t>(fin - apres - 1)) != tinyxml2::XML_SUCCESS ||
        morceau.RootElement() == nullptr)
        return false;
    const XMLElement& element = *morceau.RootElement();
    bool cree = false;
    Liste& l = liste(priorite, cree);
    if (operation == 'S') {
        retirer(l, cle(element));
        return true;
    }
    XMLElement& copie = *l.messages->InsertEndChild(element.DeepClone(&document))->ToElement();
    if (operation == 'A')
        indexer(l, copie);
    else
        remplacer(l, copie);
    return true;
}

int ParseurXML_OCPP::Etat::rejouer(const std::string& journal, const std::string& fichier,
                                   const std::string& cheminJournal)
{
    const std::string entete = entete_journal(fichier);
    if (journal.compare(0, entete.size(), entete) != 0) {
        if (journal.find_first_not_of('\0') != std::string::npos)
            log(NIVEAU_INFO, "[Journal] " + cheminJournal +
                                 " ne suit pas le document: ignoré, déjà compris dedans");
        return -1;
    }
    int joues = 0;
    // The records end at the zeros laid down ahead of them, or at the end of the file.
    for (size_t pos = entete.size(); pos < journal.size() && journal[pos] != '\0'; ++joues) {
        // "<length> <checksum> <charge>\n"
        const char* debut = journal.data() + pos;
        const char* fin = journal.data() + journal.size();
        size_t taille = 0;
        const auto [apres, erreur] = std::from_chars(debut, fin, taille);
        const size_t reste = static_cast<size_t>(fin - apres);
        const bool entier = erreur == std::errc() && apres != debut &&
                            reste > TAILLE_EMPREINTE + 2 && *apres == ' ' &&
                            apres[1 + TAILLE_EMPREINTE] == ' ' &&
                            taille < reste - TAILLE_EMPREINTE - 2;
        const char* charge = entier ? apres + 1 + TAILLE_EMPREINTE + 1 : nullptr;
        const bool lisible =
            entier && charge[taille] == '\n' &&
            empreinte(charge, taille).compare(0, TAILLE_EMPREINTE, apres + 1, TAILLE_EMPREINTE) ==
                0 &&
            appliquer(charge, taille);
        if (!lisible) {
            log(NIVEAU_ERREUR, "[Journal] enregistrement incomplet ou illisible à l'octet " +
                                   std::to_string(pos) + " de " + cheminJournal +
                                   ": ignoré, avec ce qui le suit");
            break;
        }
        pos = static_cast<size_t>(charge + taille + 1 - journal.data());
    }
    return joues;
}

ParseurXML_OCPP::ParseurXML_OCPP(const std::string& chemin_)
    : chemin(chemin_), cheminJournal(chemin_journal(chemin_)),
      etat(std::make_unique<Etat>(document))
{
}

ParseurXML_OCPP::~ParseurXML_OCPP()
{
    fermer_journal();
}

void ParseurXML_OCPP::log(int niveau, const std::string& texte)
{
    journaliser("XML", niveau, "[OCPP] " + texte);
}

void ParseurXML_OCPP::squelette()
{
    etat->oublier();
    document.Clear();
    XMLElement* ocpp = document.NewElement("OCPP");
    document.InsertFirstChild(ocpp);
    for (int p = 0; p < NOMBRE_PRIORITES; ++p) {
        XMLElement* liste = ocpp->InsertNewChildElement("liste");
        liste->InsertNewChildElement("priorite")->SetText(p);
        liste->InsertNewChildElement("messages");
    }
}

void ParseurXML_OCPP::charger()
{
    if (charge)
        return;
    charge = true;
    fermer_journal();
    etat->oublier();
    std::string contenu;
    const tinyxml2::XMLError erreur = charger_fichier(chemin, document, contenu);
    if (erreur != tinyxml2::XML_SUCCESS) {
        log(NIVEAU_ERREUR, "[RecupBaliseMsg] Erreur chargement document " + chemin + ": " +
                               tinyxml2::XMLDocument::ErrorIDToName(erreur));
        if (erreur != tinyxml2::XML_ERROR_FILE_NOT_FOUND &&
            erreur != tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
            // Saved requests are never silently thrown away: the file is kept for a look by
            // hand, with the journal of its later changes.
            const std::string ecarte = plateforme::renameCorruptAside(chemin);
            log(NIVEAU_ERREUR, "[RecupBaliseMsg] document illisible " +
                                   (ecarte.empty() ? "non déplacé: " + chemin
                                                   : "mis de côté: " + ecarte));
            if (::access(cheminJournal.c_str(), F_OK) == 0) {
                const std::string journalEcarte = plateforme::renameCorruptAside(cheminJournal);
                log(NIVEAU_ERREUR, "[RecupBaliseMsg] journal du document illisible " +
                                       (journalEcarte.empty() ? "non déplacé: " + cheminJournal
                                                              : "mis de côté: " + journalEcarte));
            }
        }
    }
    // Private (it carries payment reports) before anything is written: the atomic replace keeps
    // the mode it finds.
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (erreur != tinyxml2::XML_SUCCESS) {
        squelette();
        ecrire("[Generation]");
        return;
    }
    tailleFichier = contenu.size();
    std::string journalLu;
    lire_tout(cheminJournal, journalLu);  // a missing journal is none
    // The changes played go into the file at once, so the journal starts afresh.
    if (etat->rejouer(journalLu, contenu, cheminJournal) > 0)
        ecrire("[Generation]");
    else
        remettre_journal(contenu);
}

tinyxml2::XMLError ParseurXML_OCPP::lire(const std::string& chemin, XMLDocument& document)
{
    std::string contenu;
    const tinyxml2::XMLError erreur = charger_fichier(chemin, document, contenu);
    if (erreur != tinyxml2::XML_SUCCESS)
        return erreur;
    std::string journal;
    lire_tout(chemin_journal(chemin), journal);
    Etat(document).rejouer(journal, contenu, chemin_journal(chemin));
    return tinyxml2::XML_SUCCESS;
}

void ParseurXML_OCPP::fermer_journal()
{
    if (journal >= 0)
        ::close(journal);
    journal = -1;
    journalPret = false;
}

bool ParseurXML_OCPP::remettre_journal(const std::string& contenuFichier)
{
    journalPret = false;
    if (journal < 0) {
        journal = ::open(cheminJournal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (journal < 0) {
            log(NIVEAU_ERREUR, "[Journal] Erreur ouverture " + cheminJournal + ": " +
                                   std::strerror(errno));
            return false;
        }
        ::fchmod(journal, 0600);
        plateforme::syncParentDirectory(cheminJournal);
    }
    if (::ftruncate(journal, 0) != 0 || ::fdatasync(journal) != 0) {
        // Until a later rewrite empties it, every change rewrites the whole file.
        log(NIVEAU_ERREUR, "[Journal] Erreur remise à zéro " + cheminJournal + ": " +
                               std::strerror(errno));
        return false;
    }
    enteteJournal = entete_journal(contenuFichier);
    tailleJournal = 0;
    capaciteJournal = 0;
    journalPret = true;
    return true;
}

bool ParseurXML_OCPP::ecrire(const char* operation)
{
    tinyxml2::XMLPrinter imprimante;
    document.Print(&imprimante);
    const std::string contenu(imprimante.CStr(), static_cast<size_t>(imprimante.CStrSize() - 1));
    if (!plateforme::writeFileAtomically(chemin, contenu)) {
        // The next operation reloads what the disk holds, so memory never runs ahead of it.
        charge = false;
        log(NIVEAU_ERREUR, std::string(operation) + " Erreur sauvegarde document " + chemin +
                               ": " + std::strerror(errno));
        return false;
    }
    tailleFichier = contenu.size();
    remettre_journal(contenu);
    return true;
}

bool ParseurXML_OCPP::noter(const char* operation, const std::string& enregistrements)
{
    // Once empty, the file is the skeleton at once, as operators and readers expect it; a list
    // made meanwhile is in no file yet.
    bool cree = false;
    bool vide = true;
    for (int p = 0; p < NOMBRE_PRIORITES; ++p)
        vide = etat->liste(p, cree).messages->FirstChildElement() == nullptr && vide;
    // The first record after a rewrite comes after the line naming the file it follows.
    const std::string ajout =
        (tailleJournal == 0 ? enteteJournal : std::string()) + enregistrements;
    // Past the file's size, the rewrite costs no more than the journal written since the last
    // one: the bytes written stay in proportion to the changes.
    if (!journalPret || vide || cree || tailleJournal + ajout.size() > tailleFichier)
        return ecrire(operation);
    // Records are written over zeros laid down ahead of them, a stretch at a time (no further
    // than the file's size, which the journal never passes): the journal's size stays the same,
    // so synchronising a record carries no change of the file system's metadata.
    const size_t besoin = tailleJournal + ajout.size();
    std::string bloc = ajout;
    if (besoin > capaciteJournal)
        bloc.resize(std::max(besoin, std::min(besoin + AVANCE_JOURNAL, tailleFichier)) -
                        tailleJournal,
                    '\0');
    if (ecrire_a(journal, bloc, tailleJournal) && ::fdatasync(journal) == 0) {
        capaciteJournal = std::max(capaciteJournal, tailleJournal + bloc.size());
        tailleJournal = besoin;
        return true;
    }
    const int erreur = errno;
    // A record cut short must not stand before later ones; the next operation reloads the disk.
    if (::ftruncate(journal, static_cast<off_t>(tailleJournal)) == 0)
        capaciteJournal = tailleJournal;
    else
        journalPret = false;
    charge = false;
    log(NIVEAU_ERREUR, std::string(operation) + " Erreur sauvegarde document " + cheminJournal +
                           ": " + std::strerror(erreur));
    return false;
}

ParseurXML_OCPP::Liste& ParseurXML_OCPP::liste(int priorite)
{
    bool cree = false;
    Liste& l = etat->liste(priorite, cree);
    if (cree)
        ecrire("[RecupBaliseMsg]");
    return l;
}

XMLElement& ParseurXML_OCPP::ecrire_element(XMLElement& parent, const MessageOCPP& message)
{
    XMLElement& e = *parent.InsertNewChildElement(message.get_type().c_str());
    XMLElement& entete = *e.InsertNewChildElement("header");
    entete.InsertNewChildElement("chargeBoxIdentity")->SetText(message.get_chargeBoxIdentity().c_str());
    entete.InsertNewChildElement("url")->SetText(message.get_url().c_str());
    message.sauvegarder_champs(e);
    e.InsertNewChildElement("uuid")->SetText(message.get_uuid().c_str());
    e.InsertNewChildElement("priorite")->SetText(message.get_priorite());
    e.InsertNewChildElement("numeroTentative")->SetText(message.get_numeroTentative());
    e.InsertNewChildElement("nombreTentativesMax")->SetText(message.get_nombreTentativesMax());
    e.InsertNewChildElement("interval")->SetText(message.get_interval());
    e.InsertNewChildElement("intervalEcoule")->SetText(message.get_intervalEcoule());
    return e;
}

std::unique_ptr<MessageOCPP> ParseurXML_OCPP::reconstruire(const XMLElement& element,
                                                           int prioriteListe)
{
    using Relire = std::unique_ptr<MessageOCPP> (*)(const std::string&, const std::string&,
                                                    const XMLElement&);
    static const std::pair<const char*, Relire> kinds[] = {
        {"DataTransfer", &MessageOCPP_DataTransfer::relire},
        {"DiagnosticsStatusNotification", &MessageOCPP_DiagnosticsStatusNotification::relire},
        {"FirmwareStatusNotification", &MessageOCPP_FirmwareStatusNotification::relire},
        {"MeterValues", &MessageOCPP_MeterValues::relire},
        {"StartTransaction", &MessageOCPP_StartTransaction::relire},
        {"StatusNotification", &MessageOCPP_StatusNotification::relire},
        {"StopTransaction", &MessageOCPP_StopTransaction::relire}};
    const XMLElement* entete = element.FirstChildElement("header");
    const XMLElement* req = element.FirstChildElement("req");
    if (entete == nullptr || req == nullptr)
        return nullptr;
    for (const auto& [nom, relire] : kinds) {
        if (std::strcmp(nom, element.Name()) != 0)
            continue;
        std::unique_ptr<MessageOCPP> message =
            relire(texte(*entete, "chargeBoxIdentity"), texte(*entete, "url"), *req);
        if (message)
            message->restaurer(texte(element, "uuid"),
                               static_cast<int>(nombre(element, "priorite",
                                                       static_cast<uint32_t>(prioriteListe))),
                               nombre(element, "numeroTentative", 0),
                               nombre(element, "nombreTentativesMax", 0),
                               nombre(element, "interval", 0), nombre(element, "intervalEcoule", 0));
        return message;
    }
    return nullptr;
}

bool ParseurXML_OCPP::ajouter(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const int p = message.get_priorite();
    Liste& l = liste(p);
    XMLElement& element = ecrire_element(*l.messages, message);
    Etat::indexer(l, element);
    return noter("[Ajout]", enregistrement('A', p, element));
}

std::unique_ptr<MessageOCPP> ParseurXML_OCPP::charger_message(const std::string& identite)
{
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    for (int p = 0; p < NOMBRE_PRIORITES; ++p)
        for (XMLElement* e = liste(p).messages->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            std::unique_ptr<MessageOCPP> message = reconstruire(*e, p);
            if (message && (identite.empty() || message->get_chargeBoxIdentity() == identite))
                return message;
        }
    return nullptr;
}

void ParseurXML_OCPP::mettre_a_jour(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return;
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const int p = message.get_priorite();
    Liste& l = liste(p);
    XMLElement& nouveau = ecrire_element(*l.messages, message);
    const std::string note = enregistrement('M', p, nouveau);
    // An element no longer saved: nothing changes, and the file is written whole all the same.
    if (Etat::remplacer(l, nouveau))
        noter("[Maj]", note);
    else
        ecrire("[Maj]");
}

int ParseurXML_OCPP::supprimer(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return 1;
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const int p = message.get_priorite();
    if (Etat::retirer(liste(p), cle(message.get_type(), message.get_uuid())) == 0)
        return ecrire("[Suppr]") ? 0 : 1;
    XMLDocument morceau;
    XMLElement* cible = morceau.NewElement(message.get_type().c_str());
    morceau.InsertFirstChild(cible);
    cible->InsertNewChildElement("uuid")->SetText(message.get_uuid().c_str());
    return noter("[Suppr]", enregistrement('S', p, *cible)) ? 0 : 1;
}

int ParseurXML_OCPP::nettoyer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    charge = true;
    squelette();
    return ecrire("[Nettoyage]") ? 0 : 1;
}

void ParseurXML_OCPP::effacer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    log(NIVEAU_INFO, "[Clear] Effacement contenu de fichier " + chemin);
    if (std::FILE* f = std::fopen(chemin.c_str(), "w"))
        std::fclose(f);
    fermer_journal();
    if (::truncate(cheminJournal.c_str(), 0) != 0 && errno != ENOENT)
        log(NIVEAU_ERREUR, "[Clear] Erreur effacement " + cheminJournal + ": " +
                               std::strerror(errno));
    charge = false;
}

void ParseurXML_OCPP::renseigner_transactionId(const MessageOCPP_StartTransaction& start,
                                               int transactionId)
{
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    std::string notes;
    bool entier = false;
    for (int p = 0; p < NOMBRE_PRIORITES; ++p) {
        Liste& l = liste(p);
        bool apres = false;
        for (XMLElement* e = l.messages->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const XMLElement* entete = e->FirstChildElement("header");
            XMLElement* req = e->FirstChildElement("req");
            if (entete == nullptr || req == nullptr ||
                texte(*entete, "chargeBoxIdentity") != start.get_chargeBoxIdentity())
                continue;
            const std::string nom = e->Name();
            const bool stop = nom == "StopTransaction";
            if (nom == "StartTransaction" && nombre(*req, "connectorId", 0) ==
                                                 static_cast<uint32_t>(start.get_connectorId())) {
                if (apres)
                    break;  // the next transaction of that connector begins here
                apres = texte(*e, "uuid") == start.get_uuid();
                continue;
            }
            if (!apres || (!stop && nom != "MeterValues") ||
                nombre(*req, "connectorId", 0) != static_cast<uint32_t>(start.get_connectorId()))
                continue;
            XMLElement* id = req->FirstChildElement("transactionId");
            if (id != nullptr && texte(*req, "transactionId") == "0") {
                id->SetText(transactionId);
                // Its record replays as the rewrite of the first element of its kind and uuid:
                // behind a duplicate, only the whole file says which one changed.
                entier = entier || l.index.find(cle(*e))->second.front() != e;
                notes += enregistrement('M', p, *e);
            }
        }
    }
    if (entier)
        ecrire("[Maj]");
    else if (!notes.empty())
        noter("[Maj]", notes);
}
