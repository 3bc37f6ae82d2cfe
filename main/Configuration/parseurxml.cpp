/*
 * Implements the XML base. parser() loads the bound file through the station file reader, hands a
 * parsed document to the derived lireDocument(), and moves aside a file that is there but does not
 * parse. sauvegarder() lets the derived ecrireDocument() fill a fresh document, prints it and
 * replaces the file atomically. The field readers look up a direct child by name and share
 * lireChamp(), which prints a console message on any failure. Every number goes through
 * lireEntierBorne(), which trims blanks and accepts only a whole decimal within the given range.
 */
#include "Configuration/parseurxml.h"

#include "Configuration/fichier_station.h"
#include "common/log.h"
#include "system/atomic_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLError;

namespace {

const char* const formatManquant = "champs manquant: %s - arret \n";
const char* const formatConversion = "  %s (aucun) -> erreur de conversion\n";

// Converts into a local first, so a requete that writes its output before failing never changes
// valeur. A null noeud counts as a missing element.
template <class T, class Requete>
int lireChamp(const std::string& nom, const XMLElement* noeud, T& valeur, Requete requete)
{
    const XMLElement* element = noeud ? noeud->FirstChildElement(nom.c_str()) : nullptr;
    if (element == nullptr) {
        std::printf(formatManquant, nom.c_str());
        std::fflush(stdout);
        return -1;
    }
    T lu{};
    if (requete(element, lu) != tinyxml2::XML_SUCCESS) {
        std::printf(formatConversion, nom.c_str());
        std::fflush(stdout);
        return -1;
    }
    valeur = lu;
    return 0;
}

}  // namespace

// fichierAffecte is decided once from the path; with an empty path, parser() and sauvegarder()
// return before touching any file.
ParseurXML::ParseurXML(const std::string& chemin_) : fichierAffecte(!chemin_.empty()), chemin(chemin_)
{
    if (fichierAffecte)
        journaliser(tag, NIVEAU_INFO, "Parseur créé -> fichier " + chemin);
    else
        journaliser(tag, NIVEAU_INFO, "Parseur: Erreur -> fichier manquant (" + chemin + ")");
}

ParseurXML::~ParseurXML() = default;

bool ParseurXML::estErreurAcces(XMLError erreur)
{
    return erreur == tinyxml2::XML_ERROR_FILE_NOT_FOUND ||
           erreur == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED ||
           erreur == tinyxml2::XML_ERROR_FILE_READ_ERROR;
}

std::string ParseurXML::get_nom() const
{
    return tag;
}

// Base writer: leaves the document empty and returns 1.
int ParseurXML::ecrireDocument(XMLDocument&)
{
    return 1;
}

// Base reader: returns 1, so parser() on a bare ParseurXML reports 1 even when the file loads.
int ParseurXML::lireDocument(XMLDocument&)
{
    return 1;
}

int ParseurXML::parser()
{
    if (!fichierAffecte) {
        journaliser(get_nom(), NIVEAU_ERREUR, "[Parse] Erreur -> fichier non affecté ");
        return -1;
    }
    // Entities are processed and whitespace is kept as written, so text values come back
    // unchanged.
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.ClearError();
    const XMLError erreur = chargerDocument(document);
    if (erreur != tinyxml2::XML_SUCCESS) {
        journaliser(get_nom(), NIVEAU_ERREUR,
                    "[Parse] Erreur chargement document " + chemin + ": " +
                        XMLDocument::ErrorIDToName(erreur));
        // Only a file that was reached but did not parse is moved aside; missing, unopenable and
        // refused files give access errors and stay where they are.
        if (!estErreurAcces(erreur)) {
            const std::string ecarte = plateforme::renameCorruptAside(chemin);
            journaliser(get_nom(), NIVEAU_ERREUR,
                        "[Parse] document illisible " + chemin +
                            (ecarte.empty() ? " - mise à l'écart impossible"
                                            : " mis à l'écart: " + ecarte));
        }
        return erreur;
    }
    return lireDocument(document);
}

int ParseurXML::sauvegarder()
{
    if (!fichierAffecte)
        return 0;
    // The document starts empty each time, so the saved file holds only what ecrireDocument()
    // adds.
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    ecrireDocument(document);
    document.ClearError();
    // Any write failure is reported as XML_ERROR_FILE_COULD_NOT_BE_OPENED, the only code besides 0
    // that sauvegarder() returns.
    if (!ecrireFichier(document)) {
        const XMLError erreur = tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
        journaliser(get_nom(), NIVEAU_ERREUR,
                    "Erreur document " + chemin + ": " + XMLDocument::ErrorIDToName(erreur));
        return erreur;
    }
    synchroniserFS();
    return 0;
}

XMLError ParseurXML::chargerDocument(XMLDocument& document) const
{
    std::string contenu;
    plateforme::removeLeftoversOnce(chemin);
    const plateforme::ReadResult lecture = lireFichierStation(get_nom(), chemin, contenu);
    switch (lecture.status) {
    case plateforme::ReadResult::ok:
        // Parses the in-memory text with its length, so the content need not end in a null byte.
        return document.Parse(contenu.data(), contenu.size());
    case plateforme::ReadResult::missing:
        return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
    case plateforme::ReadResult::failed:
        return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    case plateforme::ReadResult::notRegular:
    // There is no default: these two statuses end as XML_ERROR_FILE_READ_ERROR, which
    // estErreurAcces() counts, so parser() never moves a refused file aside.
    case plateforme::ReadResult::tooLarge:
        break;
    }
    return tinyxml2::XML_ERROR_FILE_READ_ERROR;
}

bool ParseurXML::ecrireFichier(const XMLDocument& document) const
{
    // A null FILE makes the printer write into memory, and false for compact gives indented
    // output.
    tinyxml2::XMLPrinter impression(nullptr, false);
    document.Print(&impression);
    return plateforme::writeFileAtomically(chemin, impression.CStr());
}

ParseurXML::Nombre ParseurXML::lireEntierBorne(const char* texte, long long min, long long max,
                                                long long& valeur)
{
    // A null text means there was no text at all, which callers can tell apart from bad text.
    if (texte == nullptr)
        return Nombre::absent;
    const char* debut = texte;
    const char* fin = texte + std::strlen(texte);
    // Blanks are space, tab, newline and carriage return, trimmed from both ends: "  42\n" becomes
    // "42".
    auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (debut < fin && blanc(*debut))
        ++debut;
    while (fin > debut && blanc(fin[-1]))
        --fin;
    // from_chars takes a minus sign but no plus sign, no base prefix and no exponent.
    if (debut == fin || (*debut == '-' && min >= 0))
        return Nombre::invalide;
    long long lu = 0;
    const auto [arret, erreur] = std::from_chars(debut, fin, lu);
    // arret must reach the trimmed end, so "11abc" stops at 'a' and is rejected; then the caller's
    // bounds apply, e.g. "300" with max 255 fails.
    if (erreur != std::errc() || arret != fin || lu < min || lu > max)
        return Nombre::invalide;
    valeur = lu;
    return Nombre::lu;
}

int ParseurXML::lireChampUInt(const std::string& nom, const XMLElement* noeud, unsigned& valeur)
{
    return lireChamp(nom, noeud, valeur, [](const XMLElement* e, unsigned& v) {
        // lireEntier takes T from v, so the bounds come from the destination type: "4294967295"
        // fits lireChampUInt but not lireChampInt.
        return lireEntier(e->GetText(), v) == Nombre::lu ? tinyxml2::XML_SUCCESS
                                                        : tinyxml2::XML_CAN_NOT_CONVERT_TEXT;
    });
}

int ParseurXML::lireChampInt(const std::string& nom, const XMLElement* noeud, int& valeur)
{
    return lireChamp(nom, noeud, valeur, [](const XMLElement* e, int& v) {
        return lireEntier(e->GetText(), v) == Nombre::lu ? tinyxml2::XML_SUCCESS
                                                        : tinyxml2::XML_CAN_NOT_CONVERT_TEXT;
    });
}

int ParseurXML::lireChampBool(const std::string& nom, const XMLElement* noeud, bool& valeur)
{
    // Any result other than XML_SUCCESS from QueryBoolText, an element without text included,
    // counts as a conversion error.
    return lireChamp(nom, noeud, valeur,
                     [](const XMLElement* e, bool& v) { return e->QueryBoolText(&v); });
}

int ParseurXML::lireChampTexte(const std::string& nom, const XMLElement* noeud, std::string& valeur)
{
    return lireChamp(nom, noeud, valeur, [](const XMLElement* e, std::string& v) {
        const char* texte = e->GetText();
        v = texte ? texte : "";
        return tinyxml2::XML_SUCCESS;
    });
}

unsigned ParseurXML::lireChampUIntDefaut(const std::string& nom, const XMLElement* noeud,
                                         unsigned defaut)
{
    const XMLElement* element = noeud ? noeud->FirstChildElement(nom.c_str()) : nullptr;
    // valeur starts at defaut and lireEntier leaves it alone on failure, so both failure branches
    // return the default without assigning it.
    unsigned valeur = defaut;
    if (element == nullptr) {
        std::printf("  %s (aucun) -> valeur par défaut (%i) \n", nom.c_str(), static_cast<int>(defaut));
    } else if (lireEntier(element->GetText(), valeur) != Nombre::lu) {
        std::printf("  %s (aucun) -> erreur de conversion -> valeur par défaut (%i) \n", nom.c_str(),
                    static_cast<int>(defaut));
    }
    std::fflush(stdout);
    return valeur;
}
