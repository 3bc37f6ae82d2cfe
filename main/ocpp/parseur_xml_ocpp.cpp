#include "ocpp/parseur_xml_ocpp.h"

#include "common/log.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/crash_point.h"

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
#include <unordered_set>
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

// Every saved element of every list, while f (taking the element) returns true; false when it
// stopped.
template <class F>
bool pour_chaque_element(const XMLDocument& document, F f)
{
    const XMLElement* racine = document.FirstChildElement("OCPP");
    for (const XMLElement* l = racine ? racine->FirstChildElement("liste") : nullptr; l;
         l = l->NextSiblingElement("liste"))
        for (const XMLElement* m = l->FirstChildElement("messages"); m;
             m = m->NextSiblingElement("messages"))
            for (const XMLElement* e = m->FirstChildElement(); e; e = e->NextSiblingElement())
                if (!f(*e))
                    return false;
    return true;
}

// A saved request as the log lines name it: what says which request, which transaction and
// which energy, never an identifier nor payment data.
std::string description(const XMLElement& e)
{
    std::string t = "[" + std::string(e.Name()) + "] uuid(" + texte(e, "uuid") + ")";
    if (const XMLElement* req = e.FirstChildElement("req"))
        for (const char* champ :
             {"connectorId", "transactionId", "meterStart", "meterStop", "timestamp"})
            if (req->FirstChildElement(champ) != nullptr)
                t += " " + std::string(champ) + "(" + texte(*req, champ) + ")";
    return t;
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

// The largest saved-request file the store reads: some 50,000 saved requests, a week of meter
// values of several connectors without the central system. Anything larger is no file of the
// store's (a copy of something else, a device) and is set aside unread.
constexpr size_t TAILLE_MAX_FICHIER = 32 * 1024 * 1024;

const char* const ATTRIBUT_GENERATION = "generation";

// The number of the rewrite that made the file, from its root; 0 for the skeleton and for a
// file written before rewrites were numbered.
uint64_t generation_de(const XMLDocument& document)
{
    const XMLElement* racine = document.FirstChildElement("OCPP");
    return racine != nullptr ? racine->Unsigned64Attribute(ATTRIBUT_GENERATION, 0) : 0;
}

// The journal's first line: the size and checksum of the file content its records follow and,
// for a numbered file, the number of its rewrite. Two rewrites can give the same content (a
// removal that brings the file back to what it was); their numbers differ, so a journal left
// behind by a cut between the rename and the journal's truncation never plays over the next.
std::string entete_journal(const std::string& fichier, uint64_t generation)
{
    return "OCPP-journal " + std::to_string(fichier.size()) + " " +
           empreinte(fichier.data(), fichier.size()) +
           (generation != 0 ? " " + std::to_string(generation) : std::string()) + "\n";
}

// The rewrite number a journal's first line names (0 when none or unreadable).
uint64_t generation_journal(const std::string& journal)
{
    const size_t fin = journal.find('\n');
    const std::string ligne = journal.substr(0, fin == std::string::npos ? 0 : fin);
    size_t champs = 0;
    uint64_t generation = 0;
    for (size_t debut = 0; debut < ligne.size();) {
        const size_t blanc = std::min(ligne.find(' ', debut), ligne.size());
        if (++champs == 4)
            std::from_chars(ligne.data() + debut, ligne.data() + blanc, generation);
        debut = blanc + 1;
    }
    return ligne.rfind("OCPP-journal ", 0) == 0 ? generation : 0;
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

// A file of the store, read whole: a regular file only, never through a link, of at most that
// size; anything else is refused unread.
plateforme::ReadResult lire_fichier(const std::string& chemin, std::string& contenu,
                                    size_t maximum)
{
    return plateforme::readFile(chemin, contenu, maximum, false);
}

// The journal that follows that content of the file: it never grows past the file, so a larger
// one is refused unread.
plateforme::ReadResult lire_journal(const std::string& chemin, const std::string& fichier,
                                    std::string& journal)
{
    return lire_fichier(chemin, journal, fichier.size());
}

bool refuse(const plateforme::ReadResult& lu)
{
    return lu.status == plateforme::ReadResult::notRegular ||
           lu.status == plateforme::ReadResult::tooLarge;
}

// Opens a file of the store for writing with those flags (O_CREAT: made 0600): never through a
// link, and only a regular file (a FIFO or a device is refused without blocking). -1 otherwise.
int ouvrir_ecriture(const std::string& chemin, int drapeaux)
{
    const int fd = ::open(chemin.c_str(),
                          O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | drapeaux,
                          0600);
    struct stat etat {};
    if (fd >= 0 && (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads and parses the file; its content is kept for the journal's first line. refus: why the
// file was refused unread (a link, not a regular file, too large), else empty.
tinyxml2::XMLError charger_fichier(const std::string& chemin, XMLDocument& document,
                                   std::string& contenu, std::string& refus)
{
    document.Clear();
    const plateforme::ReadResult lu = lire_fichier(chemin, contenu, TAILLE_MAX_FICHIER);
    refus = refuse(lu) ? lu.reason() : std::string();
    if (lu.status == plateforme::ReadResult::missing)
        return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
    if (!lu)
        return tinyxml2::XML_ERROR_FILE_READ_ERROR;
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
    const std::string entete = entete_journal(fichier, generation_de(document));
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
    plateforme::removeLeftoversOnce(chemin);
    std::string contenu;
    std::string refus;
    const tinyxml2::XMLError erreur = charger_fichier(chemin, document, contenu, refus);
    if (erreur != tinyxml2::XML_SUCCESS) {
        log(NIVEAU_ERREUR, "[RecupBaliseMsg] Erreur chargement document " + chemin + ": " +
                               tinyxml2::XMLDocument::ErrorIDToName(erreur) +
                               (refus.empty() ? std::string() : " (" + refus + ")"));
        if (erreur != tinyxml2::XML_ERROR_FILE_NOT_FOUND &&
            erreur != tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
            // Saved requests are never silently thrown away: the file is kept for a look by
            // hand, with the journal of its later changes.
            const std::string ecarte = plateforme::renameCorruptAside(chemin);
            log(NIVEAU_ERREUR, "[RecupBaliseMsg] document illisible " +
                                   (ecarte.empty() ? "non déplacé: " + chemin
                                                   : "mis de côté: " + ecarte));
            struct stat etatJournal {};
            if (::lstat(cheminJournal.c_str(), &etatJournal) == 0) {
                const std::string journalEcarte = plateforme::renameCorruptAside(cheminJournal);
                log(NIVEAU_ERREUR, "[RecupBaliseMsg] journal du document illisible " +
                                       (journalEcarte.empty() ? "non déplacé: " + cheminJournal
                                                              : "mis de côté: " + journalEcarte));
            }
        }
    }
    // Private (it carries payment reports) before anything is written: the atomic replace keeps
    // the mode it finds.
    const int fd = ouvrir_ecriture(chemin, O_CREAT);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (erreur != tinyxml2::XML_SUCCESS) {
        generationFichier = 0;
        squelette();
        ecrire("[Generation]", {});
        return;
    }
    tailleFichier = contenu.size();
    generationFichier = generation_de(document);
    std::string journalLu;
    const plateforme::ReadResult lu = lire_journal(cheminJournal, contenu, journalLu);
    if (refuse(lu))
        ecarter_journal(lu.reason());
    // The next rewrite is numbered past the file and past a journal that could not be emptied.
    derniereGeneration =
        std::max({derniereGeneration, generationFichier, generation_journal(journalLu)});
    // The changes played go into the file at once, so the journal starts afresh.
    if (etat->rejouer(journalLu, contenu, cheminJournal) > 0)
        ecrire("[Generation]", {});
    else
        remettre_journal(contenu);
}

std::vector<std::unique_ptr<MessageOCPP>> ParseurXML_OCPP::requetes()
{
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    return reconstruire_tout(document);
}

std::vector<std::unique_ptr<MessageOCPP>> ParseurXML_OCPP::reconstruire_tout(
    const XMLDocument& document)
{
    std::vector<std::unique_ptr<MessageOCPP>> lus;
    const XMLElement* racine = document.FirstChildElement("OCPP");
    for (int p = 0; racine != nullptr && p < NOMBRE_PRIORITES; ++p) {
        // The later of two lists of a priority is the one in use.
        const XMLElement* messages = nullptr;
        for (const XMLElement* l = racine->FirstChildElement("liste"); l;
             l = l->NextSiblingElement("liste"))
            if (l->FirstChildElement("priorite") != nullptr &&
                l->FirstChildElement("priorite")->IntText(-1) == p)
                messages = l->FirstChildElement("messages");
        for (const XMLElement* e = messages ? messages->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement())
            if (std::unique_ptr<MessageOCPP> m = reconstruire(*e, p))
                lus.push_back(std::move(m));
    }
    return lus;
}

tinyxml2::XMLError ParseurXML_OCPP::lire(const std::string& chemin, XMLDocument& document)
{
    std::string contenu;
    std::string refus;
    const tinyxml2::XMLError erreur = charger_fichier(chemin, document, contenu, refus);
    if (erreur != tinyxml2::XML_SUCCESS)
        return erreur;
    std::string journal;
    lire_journal(chemin_journal(chemin), contenu, journal);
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

void ParseurXML_OCPP::ecarter_journal(const std::string& raison)
{
    const std::string ecarte = plateforme::renameCorruptAside(cheminJournal);
    log(NIVEAU_ERREUR, "[Journal] " + cheminJournal + " refusé (" + raison + "): " +
                           (ecarte.empty() ? "non déplacé" : "mis de côté: " + ecarte));
}

bool ParseurXML_OCPP::remettre_journal(const std::string& contenuFichier)
{
    journalPret = false;
    if (journal < 0) {
        // Something else in its place (a link, a FIFO, a folder) goes aside, never written
        // through.
        struct stat etat {};
        if (::lstat(cheminJournal.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode))
            ecarter_journal("not a regular file");
        journal = ouvrir_ecriture(cheminJournal, O_CREAT);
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
    enteteJournal = entete_journal(contenuFichier, generationFichier);
    tailleJournal = 0;
    capaciteJournal = 0;
    journalPret = true;
    return true;
}

bool ParseurXML_OCPP::ecrire(const char* operation, std::string_view type)
{
    // Behind the disk, each operation only changes memory: one whole write a delay at most. The
    // write that empties the store is never held back: it needs no room on the disk, and the
    // requests answered must not wait there to be sent again after a restart.
    if (retard && !vide() &&
        plateforme::horloge().monotonic() - dernierEssai < DELAI_RATTRAPAGE)
        return false;
    return ecrire_document(operation, type);
}

bool ParseurXML_OCPP::ecrire_document(const char* operation, std::string_view type)
{
    // Each rewrite that holds requests gets the next number, which its journal will name; the
    // empty store is the bare skeleton, which no journal record ever follows.
    const uint64_t generation = vide() ? 0 : derniereGeneration + 1;
    if (XMLElement* racine = document.FirstChildElement("OCPP")) {
        if (generation != 0)
            racine->SetAttribute(ATTRIBUT_GENERATION, generation);
        else
            racine->DeleteAttribute(ATTRIBUT_GENERATION);
    }
    derniereGeneration = std::max(derniereGeneration, generation);
    tinyxml2::XMLPrinter imprimante;
    document.Print(&imprimante);
    std::string contenu(imprimante.CStr(), static_cast<size_t>(imprimante.CStrSize() - 1));
    plateforme::crashPoint("ocpp-reecriture-avant", type);
    bool ecrit = plateforme::writeFileAtomically(chemin, contenu);
    const int erreur = errno;
    // An empty store needs no new file: emptied in place, the file reads back as the skeleton,
    // so that a disk with no inode or block to spare still forgets the requests that left.
    if (!ecrit && generation == 0 && plateforme::truncateFileDurably(chemin)) {
        ecrit = true;
        contenu.clear();
    }
    // Between the rename and the journal's emptying: the journal left names the file before.
    plateforme::crashPoint("ocpp-reecriture-apres", type);
    if (!ecrit) {
        refus_disque(operation, chemin, erreur);
        return false;
    }
    tailleFichier = contenu.size();
    generationFichier = generation;
    remettre_journal(contenu);
    if (retard) {
        retard = false;
        log(NIVEAU_INFO, "[Sauvegarde] document " + chemin + " écrit de nouveau après " +
                             std::to_string(refus) +
                             " refus: les requêtes gardées en mémoire sont sur disque");
        // Every request is on disk now: what waited for that is due.
        tout_echoir();
    }
    return true;
}

void ParseurXML_OCPP::refus_disque(const char* operation, const std::string& cible, int erreur)
{
    const auto maintenant = plateforme::horloge().monotonic();
    dernierEssai = maintenant;
    if (!retard) {
        retard = true;
        refus = 1;
        rappelRefus = plateforme::LogThrottle(DELAI_RAPPEL_REFUS);
        rappelRefus.allow(maintenant);
        log(NIVEAU_ERREUR, std::string(operation) + " Erreur sauvegarde document " + cible + ": " +
                               std::strerror(erreur) +
                               " -> requêtes gardées en mémoire, écrites dès que le disque le "
                               "permet");
        return;
    }
    ++refus;
    if (!rappelRefus.allow(maintenant))
        return;
    log(NIVEAU_ERREUR, "[Sauvegarde] document " + chemin + " toujours refusé: " +
                           std::strerror(erreur) + " (" + std::to_string(refus) +
                           " refus), requêtes gardées en mémoire");
}

void ParseurXML_OCPP::regler_quittances()
{
    for (auto it = quittances.begin(); it != quittances.end();)
        it = it->due && it->rappel() ? quittances.erase(it) : it + 1;
}

void ParseurXML_OCPP::echoir(const std::string& kind, const std::string& uuid)
{
    const std::string qui = cle(kind, uuid);
    for (Quittance& q : quittances)
        q.due = q.due || q.cle == qui;
    regler_quittances();
}

void ParseurXML_OCPP::tout_echoir()
{
    for (Quittance& q : quittances)
        q.due = true;
    regler_quittances();
}

void ParseurXML_OCPP::confier(const std::function<bool()>& quittance)
{
    if (!quittance)
        return;
    std::lock_guard<std::mutex> verrou(mutex);
    quittances.push_back({std::string(), quittance, true});
    regler_quittances();
}

void ParseurXML_OCPP::rattraper()
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (!retard && quittances.empty())
        return;
    const auto maintenant = plateforme::horloge().monotonic();
    if (maintenant - dernierEssai < DELAI_RATTRAPAGE)
        return;
    // A quittance that failed on its own is tried again at the same pace.
    dernierEssai = maintenant;
    if (retard)
        ecrire_document("[Rattrapage]", {});
    else
        regler_quittances();
}

ParseurXML_OCPP::EnMemoireSeulement ParseurXML_OCPP::en_memoire_seulement() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    EnMemoireSeulement ecart;
    ecart.retard = retard;
    if (!retard)
        return ecart;
    // Read under the lock, so that no write changes the disk meanwhile; unreadable, it holds
    // nothing a restart could send.
    XMLDocument disque;
    std::unordered_multiset<std::string> surDisque;
    if (lire(chemin, disque) == tinyxml2::XML_SUCCESS)
        pour_chaque_element(disque, [&surDisque](const XMLElement& e) {
            surDisque.insert(description(e));
            return true;
        });
    pour_chaque_element(document, [&](const XMLElement& e) {
        std::string t = description(e);
        const auto tenue = surDisque.find(t);
        if (tenue != surDisque.end())
            surDisque.erase(tenue);
        else
            ecart.requetes.push_back(std::move(t));
        return true;
    });
    return ecart;
}

bool ParseurXML_OCPP::disque_en_retard() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return retard;
}

bool ParseurXML_OCPP::en_retard() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return retard || !quittances.empty();
}

bool ParseurXML_OCPP::vide() const
{
    return pour_chaque_element(document, [](const XMLElement&) { return false; });
}

bool ParseurXML_OCPP::noter(const char* operation, std::string_view type,
                            const std::string& enregistrements)
{
    // Once empty, the file is the skeleton at once, as operators and readers expect it; a list
    // made meanwhile is in no file yet.
    bool cree = false;
    for (int p = 0; p < NOMBRE_PRIORITES; ++p)
        etat->liste(p, cree);
    // The first record after a rewrite comes after the line naming the file it follows.
    const std::string ajout =
        (tailleJournal == 0 ? enteteJournal : std::string()) + enregistrements;
    // Past the file's size, the rewrite costs no more than the journal written since the last
    // one: the bytes written stay in proportion to the changes.
    // A file that carries no rewrite number (the skeleton, or one from before numbering) takes
    // no journal record: the change rewrites it, numbered.
    // Behind the disk, the journal follows a file memory has left: only a whole write can do.
    if (retard || !journalPret || vide() || cree || generationFichier == 0 ||
        tailleJournal + ajout.size() > tailleFichier)
        return ecrire(operation, type);
    // Records are written over zeros laid down ahead of them, a stretch at a time (no further
    // than the file's size, which the journal never passes): the journal's size stays the same,
    // so synchronising a record carries no change of the file system's metadata.
    const size_t besoin = tailleJournal + ajout.size();
    std::string bloc = ajout;
    if (besoin > capaciteJournal)
        bloc.resize(std::max(besoin, std::min(besoin + AVANCE_JOURNAL, tailleFichier)) -
                        tailleJournal,
                    '\0');
    plateforme::crashPoint("ocpp-journal-avant", type);
    const bool ecrit = ecrire_a(journal, bloc, tailleJournal) && ::fdatasync(journal) == 0;
    plateforme::crashPoint("ocpp-journal-apres", type);
    if (ecrit) {
        capaciteJournal = std::max(capaciteJournal, tailleJournal + bloc.size());
        tailleJournal = besoin;
        return true;
    }
    const int erreur = errno;
    // A record cut short must not stand before later ones.
    if (::ftruncate(journal, static_cast<off_t>(tailleJournal)) == 0)
        capaciteJournal = tailleJournal;
    else
        journalPret = false;
    refus_disque(operation, cheminJournal, erreur);
    return false;
}

ParseurXML_OCPP::Liste& ParseurXML_OCPP::liste(int priorite, std::string_view type)
{
    bool cree = false;
    Liste& l = etat->liste(priorite, cree);
    if (cree)
        ecrire("[RecupBaliseMsg]", type);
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

bool ParseurXML_OCPP::ajouter(const MessageOCPP& message, const std::function<bool()>& quittance)
{
    if (!message.est_persistant())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const std::string type = message.get_type();
    plateforme::crashPoint("ocpp-ajout-avant", type);
    const int p = message.get_priorite();
    Liste& l = liste(p, type);
    XMLElement& element = ecrire_element(*l.messages, message);
    Etat::indexer(l, element);
    const bool surDisque = noter("[Ajout]", type, enregistrement('A', p, element));
    plateforme::crashPoint("ocpp-ajout-apres", type);
    // On disk, what must follow the record runs before anyone can take the request; otherwise
    // it waits for the disk, or for the request's answer.
    if (quittance) {
        quittances.push_back({cle(type, message.get_uuid()), quittance, surDisque});
        regler_quittances();
    }
    return surDisque;
}

std::unique_ptr<MessageOCPP> ParseurXML_OCPP::charger_message(const std::string& identite)
{
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    for (int p = 0; p < NOMBRE_PRIORITES; ++p)
        for (XMLElement* e = liste(p, {}).messages->FirstChildElement(); e;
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
    const std::string type = message.get_type();
    plateforme::crashPoint("ocpp-maj-avant", type);
    const int p = message.get_priorite();
    Liste& l = liste(p, type);
    XMLElement& nouveau = ecrire_element(*l.messages, message);
    const std::string note = enregistrement('M', p, nouveau);
    // An element no longer saved: nothing changes, and the file is written whole all the same.
    if (Etat::remplacer(l, nouveau))
        noter("[Maj]", type, note);
    else
        ecrire("[Maj]", type);
    plateforme::crashPoint("ocpp-maj-apres", type);
}

int ParseurXML_OCPP::supprimer(const MessageOCPP& message)
{
    if (!message.est_persistant())
        return 1;
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const std::string type = message.get_type();
    plateforme::crashPoint("ocpp-retrait-avant", type);
    const bool note = retirer(message);
    plateforme::crashPoint("ocpp-retrait-apres", type);
    return note ? 0 : 1;
}

bool ParseurXML_OCPP::retirer(const MessageOCPP& message)
{
    const std::string type = message.get_type();
    const int p = message.get_priorite();
    const size_t retires = Etat::retirer(liste(p, type), cle(type, message.get_uuid()));
    // Its fate is sealed: what waited for it need wait no longer.
    echoir(type, message.get_uuid());
    if (retires == 0)
        return ecrire("[Suppr]", type);
    XMLDocument morceau;
    XMLElement* cible = morceau.NewElement(type.c_str());
    morceau.InsertFirstChild(cible);
    cible->InsertNewChildElement("uuid")->SetText(message.get_uuid().c_str());
    return noter("[Suppr]", type, enregistrement('S', p, *cible));
}

int ParseurXML_OCPP::nettoyer()
{
    std::lock_guard<std::mutex> verrou(mutex);
    charge = true;
    squelette();
    // Forced, whatever the delay. Refused, memory (empty) stays ahead of the disk until a later
    // write passes, as for any other operation.
    const bool ecrit = ecrire_document("[Nettoyage]", {});
    tout_echoir();
    return ecrit ? 0 : 1;
}

void ParseurXML_OCPP::renseigner_transactionId(const MessageOCPP_StartTransaction& start,
                                               int transactionId)
{
    std::lock_guard<std::mutex> verrou(mutex);
    charger();
    const std::string type = start.get_type();
    plateforme::crashPoint("ocpp-id-avant", type);
    std::string notes;
    bool entier = false;
    for (int p = 0; p < NOMBRE_PRIORITES; ++p) {
        Liste& l = liste(p, type);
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
        ecrire("[Maj]", type);
    else if (!notes.empty())
        noter("[Maj]", type, notes);
    plateforme::crashPoint("ocpp-id-apres", type);
}
