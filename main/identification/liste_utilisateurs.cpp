/*
 * Keeps the admin, white and black user lists in one XML document: a USERS root holding list
 * elements (type, version, optional pdc) whose user children carry UID, GID, update and term. Each
 * public operation of the parser checks the list type, takes the parser's mutex, reloads the whole
 * file through RecupBaliseList (which repairs or regenerates it and creates a missing list), edits
 * the tree and writes it back with sauver. Journal collects each operation's log lines and prints
 * them together. The free liste_utilisateurs_* functions wrap the parser for callers that hold
 * only an identifier.
 */
#include "identification/liste_utilisateurs.h"

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "system/atomic_file.h"
#include "system/clock.h"

#include <algorithm>
#include <array>
#include <iostream>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLError;

// Buffers one operation's log lines and prints them all at destruction or on imprimer. Because it
// keeps a reference to the tag, it must not outlive the object that owns that string.
class ParseurXML_Users::Journal {
public:
    explicit Journal(const std::string& tag_) : tag(tag_) {}
    ~Journal() { imprimer(); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void ligne(int niveau, const std::string& texte) { lignes += enteteLog(tag, niveau) + texte + '\n'; }
    // One insertion, so that no other thread's line lands among these.
    void imprimer()
    {
        if (!lignes.empty())
            std::cout << lignes << std::flush;
        lignes.clear();
    }

private:
    const std::string& tag;
    std::string lignes;
};

namespace {

// The date form without offset. strptime stops right after the seconds, so an offset such as
// "+0100" or "Z" is left for the caller to read.
const char* const FORMAT_DATE = "%Y-%m-%dT%H:%M:%S";

// Wall-clock seconds are used both for an entry's update time and for expiry checks against term.
time_t maintenant()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

// The value of the attribute "type" of a list.
const char* attributType(int type)
{
    switch (type) {
    case LISTE_ADMIN: return "admin";
    case LISTE_BLANCHE: return "white";
    case LISTE_NOIRE: return "black";
    default: return "";
    }
}

std::string prefixePDC(int pdc)
{
    // pdc 0 stands for the station-wide admin list, which gets no prefix. For example, pdc 2 gives
    // "[PDC 2] ".
    return pdc != 0 ? "[PDC " + std::to_string(pdc) + "] " : std::string();
}

// A missing attribute reads as an empty string, so callers never handle null.
std::string attribut(const XMLElement* e, const char* nom)
{
    const char* v = e->Attribute(nom);
    return v != nullptr ? v : "";
}

// The list's log name; an unrecognised type is refused with that line (empty answer).
std::string nomOuRefus(int type, const std::string& refus, ParseurXML_Users::Journal& journal)
{
    std::string nom = nom_type_liste_utilisateurs(type);
    if (nom.empty())
        journal.ligne(NIVEAU_ERREUR, refus);
    return nom;
}

// Returns the first user whose UID equals the identifier exactly; any later duplicate is never
// seen. The search is a linear scan of the list's children.
XMLElement* chercherUtilisateur(XMLElement* liste, const std::string& id)
{
    for (XMLElement* u = liste->FirstChildElement("user"); u != nullptr;
         u = u->NextSiblingElement("user")) {
        if (attribut(u, "UID") == id)
            return u;
    }
    return nullptr;
}

// "[PDC id] [Namelist] UID( id )" and the group and end of validity the element has.
std::string decrireElement(const XMLElement* u, int type, int pdc)
{
    std::string texte = prefixePDC(pdc) + "[" + nom_type_liste_utilisateurs(type) + "list] UID( " +
                        attribut(u, "UID") + " )";
    if (const char* gid = u->Attribute("GID"))
        texte += " GID( " + parentJournal(gid) + " )";
    if (const char* term = u->Attribute("term"))
        texte += std::string(" term( ") + term + " )";
    return texte;
}

// Appends the user's element to the list.
XMLElement* ajouterUtilisateur(XMLDocument& document, XMLElement* liste,
                               const Utilisateur& utilisateur)
{
    // An update or term of 0 means none, so the attribute is left out; an empty GID is left out
    // too. The new user is appended at the end of the list.
    XMLElement* u = document.NewElement("user");
    if (utilisateur.update != 0)
        u->SetAttribute("update", formaterDateUtilisateur(utilisateur.update).c_str());
    if (utilisateur.term != 0)
        u->SetAttribute("term", formaterDateUtilisateur(utilisateur.term).c_str());
    u->SetAttribute("UID", utilisateur.UID.c_str());
    if (!utilisateur.GID.empty())
        u->SetAttribute("GID", utilisateur.GID.c_str());
    liste->InsertEndChild(u);
    return u;
}

// A new list starts at version 0. The pdc attribute is omitted for 0, which RecupBaliseList reads
// back as 0.
XMLElement* creerListe(XMLDocument& document, XMLElement* racine, int type, int pdc)
{
    XMLElement* liste = document.NewElement("list");
    liste->SetAttribute("type", attributType(type));
    liste->SetAttribute("version", "0");
    if (pdc != 0)
        liste->SetAttribute("pdc", pdc);
    racine->InsertEndChild(liste);
    return liste;
}

}  // namespace

bool Utilisateur::estExpire() const
{
    // A term of 0 means no end of validity. A set term has expired from that very second onward.
    return term != 0 && maintenant() >= term;
}

std::string formaterDateUtilisateur(time_t date)
{
    // Written in local time with a numeric offset, so lireDateUtilisateur reads it back as the
    // same instant.
    return formaterDateLocale(static_cast<long>(date), "%Y-%m-%dT%H:%M:%S%z");
}

std::optional<time_t> lireDateUtilisateur(const std::string& texte)
{
    std::tm tm{};
    const char* reste = strptime(texte.c_str(), FORMAT_DATE, &tm);
    // strptime returns null when the text does not match the date form at all.
    if (reste == nullptr)
        return std::nullopt;
    if (*reste == '\0') {
        // Without an offset, the text is local time and mktime works out daylight saving itself.
        // An invalid result of -1 counts as unreadable.
        tm.tm_isdst = -1;
        const time_t t = std::mktime(&tm);
        return t == static_cast<time_t>(-1) ? std::nullopt : std::optional<time_t>(t);
    }
    // The offset: "+hhmm", "-hhmm" or "Z".
    long decalage = 0;
    const std::string fin = reste;
    if (fin == "Z") {
        decalage = 0;
    } else if (fin.size() == 5 && (fin[0] == '+' || fin[0] == '-') &&
               fin.find_first_not_of("0123456789", 1) == std::string::npos) {
        // The digit check above makes stol safe here. For example, "+0130" gives 1*3600 + 30*60 =
        // 5400 seconds.
        const long heures = std::stol(fin.substr(1, 2));
        const long minutes = std::stol(fin.substr(3, 2));
        // Out-of-range fields, such as "+2400" or "+0060", make the whole date unreadable.
        if (heures > 23 || minutes > 59)
            return std::nullopt;
        decalage = (heures * 3600 + minutes * 60) * (fin[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // timegm reads the fields as UTC. The text shows local time, which is UTC plus the offset, so
    // the offset is subtracted.
    return timegm(&tm) - decalage;
}

// ---------------------------------------------------------------------------------------------

ParseurXML_Users::ParseurXML_Users(const std::string& chemin) : ParseurXML(chemin) {}

std::string ParseurXML_Users::get_nom() const
{
    return tag;
}

// Returns whether the file was written and logs the failure into the given journal. The file
// system is synchronised whether or not the write succeeded.
bool ParseurXML_Users::sauver(const XMLDocument& document, const std::string& prefixeTexte,
                              Journal& journal)
{
    const bool ecrit = ecrireFichier(document);
    if (!ecrit) {
        journal.ligne(NIVEAU_ERREUR,
                      prefixeTexte + "Erreur sauvegarde document " + get_chemin() + ": " +
                          XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED));
    }
    synchroniserFS();
    return ecrit;
}

// Rebuilds the document from nothing: one station-wide admin list, plus a white and a black list
// for each charge point of the model when there is one. Every list starts at version 0. With no
// model, only the admin list is created.
bool ParseurXML_Users::regenerer(XMLDocument& document, Journal& journal)
{
    document.Clear();
    XMLElement* racine = document.NewElement("USERS");
    document.InsertEndChild(racine);
    creerListe(document, racine, LISTE_ADMIN, 0);
    if (Model* modele = get_model()) {
        for (PDC* pdc : modele->get_PDCs()) {
            const int id = static_cast<int>(pdc->get_id());
            creerListe(document, racine, LISTE_BLANCHE, id);
            creerListe(document, racine, LISTE_NOIRE, id);
        }
    }
    return sauver(document, "Regénération -> ", journal);
}

// Always starts from the file on disk, so every call sees the other operations' saved changes. It
// returns the list of that type and charge point, creating it if needed, so the result is never
// null. With reset, an existing list is replaced by an empty one. The file is written only when
// something changed, so plain reads do not rewrite it.
XMLElement* ParseurXML_Users::RecupBaliseList(XMLDocument& document, int type, int pdc, bool reset,
                                              Journal& journal)
{
    const std::string devant = prefixePDC(pdc) + "[RecupBaliseList] ";
    bool modifie = false;
    document.Clear();
    const XMLError erreur = document.LoadFile(get_chemin().c_str());
    if (erreur != tinyxml2::XML_SUCCESS) {
        journal.ligne(NIVEAU_ERREUR, devant + "Erreur chargement document " + get_chemin() + ": " +
                                         XMLDocument::ErrorIDToName(erreur));
        // A file that is there but is not a users document keeps its users aside.
        if (!estErreurAcces(erreur)) {
            // Returns the path the unreadable file was moved to, or an empty string when the move
            // failed.
            const std::string ecarte = plateforme::renameCorruptAside(get_chemin());
            journal.ligne(NIVEAU_ERREUR,
                          devant + "document illisible " + get_chemin() +
                              (ecarte.empty() ? " - mise à l'écart impossible"
                                              : " mis à l'écart: " + ecarte));
        }
        // After a load failure of any kind, the in-memory document is regenerated and saved. The
        // search below then runs on that fresh tree.
        regenerer(document, journal);
    }

    XMLElement* racine = document.FirstChildElement("USERS");
    if (racine == nullptr) {
        // A document without a USERS root gets an empty one at the front, and it is saved below.
        racine = document.NewElement("USERS");
        document.InsertFirstChild(racine);
        modifie = true;
    }

    XMLElement* trouvee = nullptr;
    const std::string valeurType = attributType(type);
    for (XMLElement* l = racine->FirstChildElement("list"); l != nullptr;
         l = l->NextSiblingElement("list")) {
        const char* t = l->Attribute("type");
        if (t == nullptr || valeurType != t)
            continue;
        int numero = 0;
        // A list without a readable pdc attribute counts as pdc 0.
        if (l->QueryIntAttribute("pdc", &numero) != tinyxml2::XML_SUCCESS)
            numero = 0;
        // The loop keeps going after a match, so when two lists match, the last one in the file is
        // the one used.
        if (numero == pdc)
            trouvee = l;
    }
    if (trouvee != nullptr && reset) {
        racine->DeleteChild(trouvee);
        trouvee = nullptr;
    }
    if (trouvee == nullptr) {
        trouvee = creerListe(document, racine, type, pdc);
        modifie = true;
    }
    // Saving only on change keeps lookups such as valider and lireGID from writing the file.
    if (modifie)
        sauver(document, devant, journal);
    return trouvee;
}

// Adds a user to one list. Only white-list users may carry a GID or a term. An admin or black-list
// identifier already present is left as it is and reported as success. A white-list identifier
// already present is replaced, so its new element goes to the end of the list.
bool ParseurXML_Users::inscrire(const Utilisateur& utilisateur, int type, int pdc)
{
    Journal journal(tag);
    const std::string& id = utilisateur.UID;
    const std::string nom =
        nomOuRefus(type, "Inscription: ( " + id + " ), nom de liste inconnu -> annulée", journal);
    if (nom.empty())
        return false;
    if (type != LISTE_BLANCHE && (!utilisateur.GID.empty() || utilisateur.term != 0)) {
        journal.ligne(NIVEAU_ERREUR, "Inscription: ( " + id +
                                         " ), trop de champs renseignés pour cette liste -> annulée");
        return false;
    }
    // The type and field checks need no file access, so the lock is taken only after them.
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string devant = prefixePDC(pdc) + "[" + nom + "list] Inscription: ";
    XMLDocument document;
    XMLElement* liste = RecupBaliseList(document, type, pdc, false, journal);

    if (XMLElement* ancien = chercherUtilisateur(liste, id)) {
        if (type != LISTE_BLANCHE) {
            journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) déjà renseigné -> annulée");
            return true;
        }
        journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) déjà renseigné -> mise à jour ");
        journal.ligne(NIVEAU_RETRAIT, decrireElement(ancien, type, pdc));
        liste->DeleteChild(ancien);
    }

    XMLElement* u = ajouterUtilisateur(document, liste, utilisateur);
    journal.ligne(NIVEAU_AJOUT, decrireElement(u, type, pdc));
    return sauver(document, devant, journal);
}

// Puts the given users and version in place of the list's whole content, all in one save.
bool ParseurXML_Users::remplacer(int type, int pdc, int version,
                                 const std::vector<Utilisateur>& utilisateurs)
{
    Journal journal(tag);
    const std::string nom =
        nomOuRefus(type, "Remplacement: nom de liste inconnu -> annulé", journal);
    if (nom.empty())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    return remplacerVerrouille(type, pdc, version, utilisateurs, journal);
}

// The caller must already hold the parser's mutex; effacer relies on this to call it inside its
// own lock. The old list's parent is the USERS root, since RecupBaliseList only searches there. An
// empty vector leaves an empty list with the given version.
bool ParseurXML_Users::remplacerVerrouille(int type, int pdc, int version,
                                           const std::vector<Utilisateur>& utilisateurs,
                                           Journal& journal)
{
    const std::string devant = prefixePDC(pdc) + "[" + nom_type_liste_utilisateurs(type) +
                               "list] Remplacement: ";
    XMLDocument document;
    XMLElement* ancienne = RecupBaliseList(document, type, pdc, false, journal);
    XMLElement* racine = ancienne->Parent()->ToElement();
    // The new list is built beside the old one (at the end, as a list emptied is) and takes
    // its place in the same write.
    XMLElement* liste = creerListe(document, racine, type, pdc);
    liste->SetAttribute("version", std::to_string(version).c_str());
    for (const Utilisateur& utilisateur : utilisateurs)
        journal.ligne(NIVEAU_AJOUT,
                      decrireElement(ajouterUtilisateur(document, liste, utilisateur), type, pdc));
    // Dropping the old list only after the new one is filled means the single save below writes
    // either the old content or the new one.
    racine->DeleteChild(ancienne);
    journal.ligne(NIVEAU_INFO, devant + std::to_string(utilisateurs.size()) +
                                   " utilisateur(s), version (" + std::to_string(version) + ")");
    return sauver(document, devant, journal);
}

// verrouDejaPris lets a caller that already holds the mutex remove a user without locking it
// again. std::mutex is not recursive, so a second lock would deadlock. The scoped journal prints
// its refusal line before any lock is taken.
bool ParseurXML_Users::supprimer(const Utilisateur& utilisateur, int type, int pdc,
                                 bool verrouDejaPris)
{
    {
        Journal journal(tag);
        if (nomOuRefus(type, "Suppression: ( " + utilisateur.UID + " ), nom de liste inconnu -> annulée",
                       journal)
                .empty())
            return false;
    }
    if (verrouDejaPris)
        return supprimerVerrouille(utilisateur, type, pdc);
    std::lock_guard<std::mutex> verrou(mutex);
    return supprimerVerrouille(utilisateur, type, pdc);
}

// The caller holds the mutex. An identifier that is not in the list counts as success, and the
// file is not written.
bool ParseurXML_Users::supprimerVerrouille(const Utilisateur& utilisateur, int type, int pdc)
{
    Journal journal(tag);
    const std::string& id = utilisateur.UID;
    const std::string devant = " " + prefixePDC(pdc) + "[" + nom_type_liste_utilisateurs(type) +
                               "list] Suppression: ";
    // A one-time code refused by the central system is removed too.
    journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " )");
    XMLDocument document;
    XMLElement* liste = RecupBaliseList(document, type, pdc, false, journal);
    XMLElement* u = chercherUtilisateur(liste, id);
    if (u == nullptr) {
        journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) n'est pas dans la liste -> annulée");
        return true;
    }
    journal.ligne(NIVEAU_RETRAIT, decrireElement(u, type, pdc));
    liste->DeleteChild(u);
    return sauver(document, devant, journal);
}

// Fills *code, when given: 1 for an unknown list or an identifier not found, 2 for an expired
// white-list entry, and 0 when validated. A user found in the black list leaves *code as the
// caller set it. For the white list, the caller's record gets the stored term back (0 when none).
bool ParseurXML_Users::valider(Utilisateur& utilisateur, int type, int* code, int pdc)
{
    const std::string& id = utilisateur.UID;
    std::string nom;
    {
        Journal journal(tag);
        nom = nomOuRefus(type, "Validation:  Id( " + id + " ), nom de liste inconnu -> annulée",
                         journal);
    }
    if (nom.empty()) {
        if (code != nullptr)
            *code = 1;
        return false;
    }
    std::lock_guard<std::mutex> verrou(mutex);
    bool expire = false;
    bool valide = false;
    {
        Journal journal(tag);
        const std::string devant = pdc != 0 ? "[PDC " + std::to_string(pdc) + "] [" + nom +
                                                  "list] Validation: "
                                            : "[" + nom + "list] Validation:  ";
        journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) recherche:");
        std::string resultat = devant + "( " + identifiantJournal(id) + " ) ";
        XMLDocument document;
        XMLElement* liste = RecupBaliseList(document, type, pdc, false, journal);
        const XMLElement* u = chercherUtilisateur(liste, id);
        if (u != nullptr) {
            resultat += "trouvé";
            if (type == LISTE_BLANCHE) {
                const char* term = u->Attribute("term");
                utilisateur.term = 0;
                if (term != nullptr) {
                    // An end of validity that cannot be read grants nothing.
                    const std::optional<time_t> date = lireDateUtilisateur(term);
                    // An unreadable term becomes 1, a second long past, so estExpire refuses the
                    // entry and it is erased below.
                    utilisateur.term = date ? *date : 1;
                }
                if (utilisateur.estExpire()) {
                    expire = true;
                    // term is never null here, because an expiry needs a non-zero term and only a
                    // present term attribute sets one.
                    resultat += std::string(", expiré (date de fin: ") + term + ")";
                    if (code != nullptr)
                        *code = 2;
                } else {
                    resultat += ", non expiré ";
                    resultat += term != nullptr ? std::string("(date de fin: ") + term + ")"
                                                : std::string("(date de fin: non renseignée)");
                    valide = true;
                }
            } else if (type == LISTE_ADMIN) {
                resultat += ", valide";
                valide = true;
            }
        } else {
            resultat += "non trouvé";
            if (code != nullptr)
                *code = 1;
        }
        // The black list works the other way round: an identifier is valid only when it is absent
        // from it.
        if (type == LISTE_NOIRE)
            valide = u == nullptr;
        journal.ligne(NIVEAU_INFO, resultat);
        if (valide) {
            journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) -> validé");
            if (code != nullptr)
                *code = 0;
        } else {
            journal.ligne(NIVEAU_INFO, devant + "( " + identifiantJournal(id) + " ) -> refusé" +
                                           (expire ? ", effacement" : ""));
        }
    }
    // The erasure runs once the journal above has printed, still under the lock taken for the
    // lookup, which is why the lock-free variant is called.
    if (expire)
        supprimerVerrouille(utilisateur, type, pdc);
    return valide;
}

// Gives -1 for an unknown list type or a missing or unreadable version attribute. A list that did
// not exist is created first, so it reads as 0.
int ParseurXML_Users::lireVersion(int type, int pdc)
{
    Journal journal(tag);
    const std::string nom = nomOuRefus(
        type, "Lecture de version: nom de liste inconnu -> retour de (" + std::string("-1") + ")",
        journal);
    if (nom.empty())
        return -1;
    std::lock_guard<std::mutex> verrou(mutex);
    XMLDocument document;
    const XMLElement* liste = RecupBaliseList(document, type, pdc, false, journal);
    int version = -1;
    const bool lue = liste->QueryIntAttribute("version", &version) == tinyxml2::XML_SUCCESS;
    if (!lue)
        version = -1;
    journal.ligne(NIVEAU_INFO, prefixePDC(pdc) + "[" + nom + "list] Lecture de version: " +
                                   (lue ? "" : "attribut non trouvé") + "retour de ( " +
                                   std::to_string(version) + " )");
    return version;
}

// Sets the version attribute of the list, creating the list if needed, and always writes the file.
bool ParseurXML_Users::affecterVersion(int type, int version, int pdc)
{
    Journal journal(tag);
    const std::string nom = nomOuRefus(type, "Affectation de version: nom de liste inconnu", journal);
    if (nom.empty())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string devant = (pdc != 0 ? "[PDC " + std::to_string(pdc) + "]  " : std::string()) +
                               "[" + nom + "list] Affectation de version: ";
    journal.ligne(NIVEAU_INFO, devant + "à (" + std::to_string(version) + ")");
    XMLDocument document;
    XMLElement* liste = RecupBaliseList(document, type, pdc, false, journal);
    liste->SetAttribute("version", std::to_string(version).c_str());
    return sauver(document, devant, journal);
}

// Only white-list users carry a GID. The result is empty for any other list, for an unknown
// identifier, and for a user without a GID.
std::string ParseurXML_Users::lireGID(const Utilisateur& utilisateur, int type, int pdc)
{
    Journal journal(tag);
    const std::string& id = utilisateur.UID;
    const std::string vu = identifiantJournal(id);
    const std::string nom = nomOuRefus(
        type, "Lecture de GID: ( " + vu + " ), nom de liste inconnu -> annulée", journal);
    if (nom.empty())
        return std::string();
    if (type != LISTE_BLANCHE) {
        journal.ligne(NIVEAU_ERREUR, "Lecture de GID: ( " + vu +
                                         " ), champ GID non géré par la liste -> annulée");
        return std::string();
    }
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string devant = prefixePDC(pdc) + "[" + nom + "list] Lecture de GID: ";
    journal.ligne(NIVEAU_INFO, devant + "( " + vu + " )" + " début de lecture ");
    std::string resultat = devant + "( " + vu + " )";
    XMLDocument document;
    const XMLElement* u = chercherUtilisateur(RecupBaliseList(document, type, pdc, false, journal), id);
    std::string gid;
    if (u != nullptr) {
        resultat += " trouvé";
        if (const char* g = u->Attribute("GID")) {
            gid = g;
            resultat += " -> GID( " + parentJournal(gid) + " )";
        } else {
            resultat += " -> GID: champ non renseigné";
        }
    } else {
        resultat += " n'est pas dans la liste";
    }
    journal.ligne(NIVEAU_INFO, resultat);
    journal.ligne(NIVEAU_INFO, devant + "( " + vu + " )  -> retour de ( " + gid + " )");
    return gid;
}

// Empties the list and sets its version to 0 in one save, inside this method's own lock.
bool ParseurXML_Users::effacer(int type, int pdc)
{
    Journal journal(tag);
    const std::string nom = nomOuRefus(type, "Effacement: nom de liste inconnu -> annulé", journal);
    if (nom.empty())
        return false;
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string devant = prefixePDC(pdc) + "[" + nom + "list] Effacement: ";
    journal.ligne(NIVEAU_INFO, devant + "début");
    const bool vide = remplacerVerrouille(type, pdc, 0, {}, journal);
    journal.ligne(vide ? NIVEAU_INFO : NIVEAU_ERREUR, devant + (vide ? "fin" : "échec"));
    return vide;
}

// Read-only check against both lists, with no type argument to validate. The identifier is refused
// when it is in the black list, or when it is in the white list with an expired or unreadable
// term. Unlike valider, it erases nothing. Both lookups share one document, which the second
// RecupBaliseList reloads; the black-list result is therefore used before that reload.
bool ParseurXML_Users::estRefuse(const Utilisateur& utilisateur, int pdc)
{
    Journal journal(tag);
    const std::string& id = utilisateur.UID;
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string devant = prefixePDC(pdc) + "Consultation: ( " + id + " ) ";
    XMLDocument document;
    if (chercherUtilisateur(RecupBaliseList(document, LISTE_NOIRE, pdc, false, journal), id)) {
        journal.ligne(NIVEAU_INFO, devant + "en liste noire -> refusé");
        return true;
    }
    const XMLElement* u =
        chercherUtilisateur(RecupBaliseList(document, LISTE_BLANCHE, pdc, false, journal), id);
    if (u != nullptr && u->Attribute("term") != nullptr) {
        const std::optional<time_t> date = lireDateUtilisateur(u->Attribute("term"));
        Utilisateur lu;
        lu.term = date ? *date : 1;
        if (lu.estExpire()) {
            journal.ligne(NIVEAU_INFO, devant + "expiré en liste blanche -> refusé");
            return true;
        }
    }
    journal.ligne(NIVEAU_INFO, devant + "non refusé par les listes");
    return false;
}

// ---------------------------------------------------------------------------------------------

ListeUtilisateurs::ListeUtilisateurs(const std::string& chemin)
    : parseur(std::make_unique<ParseurXML_Users>(chemin))
{
}

ListeUtilisateurs::~ListeUtilisateurs() = default;

// Readable names for the log. An empty name marks a type that is not one of the three lists.
std::string nom_type_liste_utilisateurs(int type)
{
    switch (type) {
    case LISTE_ADMIN: return "Admin";
    case LISTE_BLANCHE: return "White";
    case LISTE_NOIRE: return "Black";
    default: return std::string();
    }
}

bool liste_utilisateurs_existe(ListeUtilisateurs&, int type)
{
    // Only checks that the type is known; the file itself is not looked at.
    return !nom_type_liste_utilisateurs(type).empty();
}

int liste_utilisateurs_lire_version(ListeUtilisateurs& liste, int type, int pdc)
{
    return liste.get_parseur()->lireVersion(type, pdc);
}

bool liste_utilisateurs_ecrire_version(ListeUtilisateurs& liste, int type, int pdc, int version)
{
    return liste.get_parseur()->affecterVersion(type, version, pdc);
}

bool liste_utilisateurs_effacer(ListeUtilisateurs& liste, int type, int pdc)
{
    return liste.get_parseur()->effacer(type, pdc);
}

namespace {

// A record of the identifier alone.
Utilisateur utilisateurSeul(const std::string& id)
{
    Utilisateur u;
    u.UID = id;
    return u;
}

}  // namespace

bool liste_utilisateurs_inscrire(ListeUtilisateurs& liste, int type, const std::string& id,
                                 const std::string& gid, std::optional<time_t> term, int pdc)
{
    // update is set to now. A missing term becomes 0, which means the entry never expires.
    Utilisateur u = utilisateurSeul(id);
    u.GID = gid;
    u.update = maintenant();
    u.term = term.value_or(0);
    return liste.get_parseur()->inscrire(u, type, pdc);
}

bool liste_utilisateurs_remplacer(ListeUtilisateurs& liste, int type, int pdc, int version,
                                  const std::vector<Utilisateur>& utilisateurs)
{
    return liste.get_parseur()->remplacer(type, pdc, version, utilisateurs);
}

bool liste_utilisateurs_supprimer(ListeUtilisateurs& liste, int type, const std::string& id, int pdc)
{
    return liste.get_parseur()->supprimer(utilisateurSeul(id), type, pdc, false);
}

bool liste_utilisateurs_valider(ListeUtilisateurs& liste, int type, const std::string& id, int pdc,
                                int* code)
{
    Utilisateur u = utilisateurSeul(id);
    return liste.get_parseur()->valider(u, type, code, pdc);
}

std::string liste_utilisateurs_lire_GID(ListeUtilisateurs& liste, int type, const std::string& id,
                                        int pdc)
{
    return liste.get_parseur()->lireGID(utilisateurSeul(id), type, pdc);
}

bool liste_utilisateurs_version_plus_recente(ListeUtilisateurs& liste, int version, int type,
                                             int pdc)
{
    // True when the given version is at least the stored one, so an equal version also passes. For
    // example, stored 3 and given 3 gives true. An unknown type reads as -1, so any version of 0
    // or more passes.
    return version >= liste_utilisateurs_lire_version(liste, type, pdc);
}

bool liste_utilisateurs_refuse(ListeUtilisateurs& liste, const std::string& id, int pdc)
{
    return liste.get_parseur()->estRefuse(utilisateurSeul(id), pdc);
}

bool est_identifiant_special(const std::string& id)
{
    // Exact matches against this fixed set are never cached in the white list.
    static const std::array<const char*, 8> speciaux = {"S1000000EC", "S2000000SE", "S3000000PO",
                                                        "S4000000CU", "S5000000HR", "S6000000SR",
                                                        "S7000000RU", "S8000000RS"};
    return std::find_if(speciaux.begin(), speciaux.end(),
                        [&](const char* s) { return id == s; }) != speciaux.end();
}

// Applies an Authorize answer to the white list of that charge point. A refusal removes the
// identifier. An acceptance adds it, or replaces its entry, unless it is a one-time code, a
// special identifier, or the authorisation cache is disabled. With pdc < 0 or no list, only the
// log lines are produced.
void liste_utilisateurs_tenir_blanche(ListeUtilisateurs* liste, int pdc, const std::string& id,
                                      bool accepte, const std::string& gid,
                                      std::optional<time_t> term, bool cacheActive,
                                      const std::function<void(const std::string&)>& ligne)
{
    if (!accepte) {
        ligne(") Réponse reçue - Autre qu'accepted reçu ");
        ligne(") Suppression de l'ID de la liste blanche");
        if (pdc >= 0 && liste != nullptr)
            liste_utilisateurs_supprimer(*liste, LISTE_BLANCHE, id, pdc);
        return;
    }
    ligne(") Réponse reçue - Accepted reçu ");
    // "c/" alone is no code to keep out of the list.
    if (id.size() > 2 && estCodeUnique(id)) {
        ligne(") -> OTP, non rajouté en liste blanche");
        return;
    }
    if (est_identifiant_special(id)) {
        ligne(") -> ID spécial, non rajouté en liste blanche");
        return;
    }
    if (!cacheActive) {
        ligne(") AuthorizationCacheEnabled disabled -> users list remains unchanged");
        return;
    }
    ligne(") AuthorizationCacheEnabled enabled -> users list will be updated");
    if (pdc >= 0 && liste != nullptr)
        liste_utilisateurs_inscrire(*liste, LISTE_BLANCHE, id, gid, term, pdc);
}
