/*
 * Loads, creates and reads the tool's XML configuration files through tinyxml2. Each of
 * verifier(), parser() and creer() refuses to work until affecter_fichier() has set a path. Each
 * loads or builds its own local document, so elements are only valid during that call. parser()
 * hands the loaded document to the concrete analyser(), and creer() lets remplir() fill a new
 * document before saving it. The typed lire_* methods share one template that finds a child,
 * converts its text and logs the outcome. The batch helpers gather every missing or invalid item
 * into a single warning line.
 */
#include "lecteur_xml.h"

#include "common/log.h"
#include "console.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// tinyxml2's text for the last error, turned into an empty string when there is none so it can
// always be appended to a log line.
std::string erreur(const XMLDocument& document)
{
    const char* texte = document.ErrorStr();
    return texte ? texte : "";
}

// " \"attribute\"(<element>)" for each item of a list of problems.
std::string mentionAttribut(const XMLElement* element, const std::string& attribut)
{
    // For attribute "actif" on <carte> this gives ` "actif"(<carte>)`; callers concatenate these
    // and drop the first leading space with substr(1).
    return " \"" + attribut + "\"(<" + std::string(element ? element->Name() : "") + ">)";
}

// "obligatoire" becomes "obligatoire " and "" stays "", so an absent precision leaves no double
// space in the message.
std::string blancApres(std::string precision)
{
    if (!precision.empty())
        precision += ' ';
    return precision;
}

}  // namespace

LecteurXML::LecteurXML(std::string nom) : nom_(std::move(nom))
{
}

LecteurXML::~LecteurXML() = default;

// An empty path still counts as set, but tag() then stays empty.
void LecteurXML::affecter_fichier(const std::string& chemin)
{
    chemin_ = chemin;
    fichier_affecte_ = true;
}

std::string LecteurXML::tag() const
{
    return chemin_.empty() ? std::string() : nom_;
}

void LecteurXML::journal(unsigned niveau, const std::string& texte) const
{
    ecrireConsole(tag(), niveau, texte);
}

// The document is loaded only to check that it opens and parses, and it is discarded at once.
bool LecteurXML::verifier()
{
    if (!fichier_affecte_) {
        journal(CONSOLE_ERREUR, "fichier non affecté");
        return false;
    }
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(chemin_.c_str()) != tinyxml2::XML_SUCCESS) {
        journal(CONSOLE_ERREUR, chemin_ + ": ouverture du document impossible: " + erreur(document));
        return false;
    }
    return true;
}

// Returns 1 when no file is set or loading fails, otherwise analyser()'s result. The document is
// destroyed on return, so analyser() must not keep its element pointers.
int LecteurXML::parser()
{
    if (!fichier_affecte_) {
        journal(CONSOLE_ERREUR, "parsage: fichier non affecté");
        return 1;
    }
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(chemin_.c_str()) != tinyxml2::XML_SUCCESS) {
        journal(CONSOLE_ERREUR,
                chemin_ + ": parsage: erreur sur chargement du document, " + erreur(document));
        return 1;
    }
    return analyser(document);
}

// The document is saved whatever remplir() returned. A failed save returns 1 and hides remplir()'s
// result, and synchroniserFS() runs only after a successful save.
int LecteurXML::creer()
{
    if (!fichier_affecte_) {
        journal(CONSOLE_INFO, "création du document: fichier non affecté");
        return 1;
    }
    journal(CONSOLE_INFO, chemin_ + ": création du document");
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const int resultat = remplir(document);
    if (document.SaveFile(chemin_.c_str(), false) != tinyxml2::XML_SUCCESS) {
        journal(CONSOLE_ERREUR, chemin_ +
                                    ": création du documment: erreur sur sauvegarde du document, " +
                                    erreur(document));
        return 1;
    }
    synchroniserFS();
    return resultat;
}

// Returns 0 on success and -1 on a missing child or failed conversion. Conversion goes into a
// temporary, so valeur keeps its previous content on any failure.
template <typename T, typename Conversion, typename Affichage>
int LecteurXML::lire(const std::string& nom, XMLElement* parent, T& valeur, Conversion convertir,
                     Affichage afficher)
{
    XMLElement* enfant = parent ? parent->FirstChildElement(nom.c_str()) : nullptr;
    if (!enfant) {
        journal(CONSOLE_ATTENTION, chemin_ + "champ manquant: " + nom + " - arret");
        return -1;
    }
    T lu{};
    if (!convertir(enfant, lu)) {
        journal(CONSOLE_ATTENTION, chemin_ + "  " + nom + " -> erreur de conversion");
        return -1;
    }
    valeur = lu;
    journal(CONSOLE_INFO, chemin_ + nom + " (" + afficher(lu) + ")");
    return 0;
}

namespace {

// Each converter reports whether tinyxml2 could parse the element's text as the type.
bool versUint(XMLElement* e, uint32_t& v) { return e->QueryUnsignedText(&v) == tinyxml2::XML_SUCCESS; }
bool versInt(XMLElement* e, int32_t& v) { return e->QueryIntText(&v) == tinyxml2::XML_SUCCESS; }
bool versBool(XMLElement* e, bool& v) { return e->QueryBoolText(&v) == tinyxml2::XML_SUCCESS; }
bool versTexte(XMLElement* e, std::string& v)
{
    const char* texte = e->GetText();
    v = texte ? texte : "";  // an element without text reads as the empty text
    return true;
}

std::string enDecimal(uint32_t v) { return std::to_string(v); }
std::string enDecimalSigne(int32_t v) { return std::to_string(v); }
std::string enBooleen(bool v) { return v ? "true" : "false"; }
std::string telQuel(const std::string& v) { return v; }

}  // namespace

int LecteurXML::lire_uint(const std::string& nom, XMLElement* parent, uint32_t& valeur)
{
    return lire(nom, parent, valeur, versUint, enDecimal);
}

int LecteurXML::lire_int(const std::string& nom, XMLElement* parent, int32_t& valeur)
{
    return lire(nom, parent, valeur, versInt, enDecimalSigne);
}

int LecteurXML::lire_bool(const std::string& nom, XMLElement* parent, bool& valeur)
{
    return lire(nom, parent, valeur, versBool, enBooleen);
}

int LecteurXML::lire_texte(const std::string& nom, XMLElement* parent, std::string& valeur)
{
    return lire(nom, parent, valeur, versTexte, telQuel);
}

// Returns the value itself, not a status. With defaut 500 and text "abc", it logs a warning ending
// "remplacé par: 500" and returns 500.
uint32_t LecteurXML::lire_uint_defaut(const std::string& nom, XMLElement* parent, uint32_t defaut)
{
    XMLElement* enfant = parent ? parent->FirstChildElement(nom.c_str()) : nullptr;
    const std::string remplace = " - par défaut, remplacé par: " + std::to_string(defaut);
    if (!enfant) {
        journal(CONSOLE_ATTENTION, chemin_ + "champ manquant: " + nom + remplace);
        return defaut;
    }
    uint32_t valeur = 0;
    if (!versUint(enfant, valeur)) {
        journal(CONSOLE_ATTENTION, chemin_ + "  " + nom + " -> erreur de conversion" + remplace);
        return defaut;
    }
    journal(CONSOLE_INFO, chemin_ + nom + " (" + std::to_string(valeur) + ")");
    return valeur;
}

std::string LecteurXML::entete(unsigned niveau) const
{
    // The context is the text last given to set_contexte(), empty until then.
    return formaterEnteteConsole(tag(), niveau) + contexte_ + ' ';
}

std::string LecteurXML::entete_libelle(const std::string& libelle, unsigned niveau) const
{
    return entete(niveau) + libelle + ' ';
}

// With no parent the search is among the document's top-level elements; with neither a document
// nor a parent it returns null.
XMLElement* LecteurXML::trouver_balise(XMLDocument* document, XMLElement* parent,
                                       const std::string& nom, bool signaler)
{
    if (!parent) {
        XMLElement* trouvee = document ? document->FirstChildElement(nom.c_str()) : nullptr;
        if (!trouvee && signaler)
            ecrireLigne(entete(CONSOLE_ATTENTION) + "balise <" + nom + "> non trouvée");
        return trouvee;
    }
    XMLElement* trouvee = parent->FirstChildElement(nom.c_str());
    if (!trouvee && signaler)
        ecrireLigne(entete(CONSOLE_ATTENTION) + "balise <" + nom + "> non trouvée dans <" +
                    parent->Name() + ">");
    return trouvee;
}

// Every item's trouvee is overwritten, null for a missing tag, and lookups log nothing
// individually. With <a> and <b> missing and precision "obligatoire", one line reads "balise
// obligatoire manquante: <a> <b>". Returns 0 when all are found, else 1.
int LecteurXML::lire_balises(std::vector<ItemBalise>& items, const std::string& libelle,
                             std::string precision, bool signaler)
{
    std::string manquantes;
    for (ItemBalise& item : items) {
        item.trouvee = trouver_balise(nullptr, item.parent, item.nom, false);
        if (!item.trouvee)
            manquantes += " <" + item.nom + ">";
    }
    precision = blancApres(precision);
    if (manquantes.empty())
        return 0;
    if (signaler)
        ecrireLigne(entete_libelle(libelle, CONSOLE_ATTENTION) + "balise " + precision +
                    "manquante: " + manquantes.substr(1));
    return 1;
}

// Returns false if any item's text is refused by estBooleen(), listing every refused attribute on
// one warning line.
bool LecteurXML::verifier_booleens(const std::vector<ItemBooleen>& items, const std::string& libelle,
                                   bool signaler)
{
    std::string refuses;
    for (const ItemBooleen& item : items)
        if (!estBooleen(item.texte))
            refuses += mentionAttribut(item.element, item.attribut);
    if (refuses.empty())
        return true;
    if (signaler)
        ecrireLigne(entete_libelle(libelle, CONSOLE_ATTENTION) + "attribut non booléen: " +
                    refuses.substr(1));
    return false;
}

// Only non-empty attributes write item.valeur; absent and empty ones keep their previous value and
// are reported on two separate lines. The result is 1 if either list is non-empty.
int LecteurXML::lire_attributs(std::vector<ItemAttribut>& items, const std::string& libelle,
                               std::string precision, bool signaler)
{
    std::string manquants;
    std::string vides;
    for (ItemAttribut& item : items) {
        const char* valeur = item.element ? item.element->Attribute(item.attribut.c_str()) : nullptr;
        if (!valeur)
            manquants += mentionAttribut(item.element, item.attribut);
        else if (*valeur == '\0')
            vides += mentionAttribut(item.element, item.attribut);
        else
            item.valeur = valeur;
    }
    precision = blancApres(precision);
    if (signaler) {
        const std::string tete = "attribut " + precision;
        if (!manquants.empty())
            ecrireLigne(entete_libelle(libelle, CONSOLE_ATTENTION) + tete + "manquant: " +
                        manquants.substr(1));
        if (!vides.empty())
            ecrireLigne(entete_libelle(libelle, CONSOLE_ATTENTION) + tete + "vide: " +
                        vides.substr(1));
    }
    return manquants.empty() && vides.empty() ? 0 : 1;
}
