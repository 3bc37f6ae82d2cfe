#pragma once
// Base of the XML document readers and writers of the station controller: binds one parser to
// one file, loads the file and hands the document to the derived reader, builds a fresh
// document through the derived writer and saves it atomically, and offers field readers for
// the text of a named child element.

#include <limits>
#include <memory>
#include <string>

#include <tinyxml2.h>

class ParseurXML {
public:
    explicit ParseurXML(const std::string& chemin);
    virtual ~ParseurXML();

    virtual std::string get_nom() const;
    // Fills the given empty document with what the file must hold after a save.
    virtual int ecrireDocument(tinyxml2::XMLDocument& document);
    // Reads the loaded document; 0 when everything was read.
    virtual int lireDocument(tinyxml2::XMLDocument& document);

    // 0 when the derived reader returned 0; its own result otherwise; the XML library's error
    // code when the file does not load; -1 without a file. A file that is there but does not
    // parse is moved aside, so that no later save replaces it unseen.
    int parser();
    // 0 when written (or without a file); the XML library's error code otherwise.
    int sauvegarder();

    // Outcome of reading a whole number.
    enum class Nombre { lu, absent, invalide };
    // The one reader of the numbers of the XML files (attributes and element texts): a whole
    // decimal number within [min, max], blanks around it allowed, a minus sign only where min is
    // negative. "-22000" for an unsigned, "11abc", "1e3", "0x10", "1.5", "" and a number past
    // the range are invalid and leave valeur as it was; a null text is absent.
    template <class T>
    static Nombre lireEntier(const char* texte, T& valeur, T min = std::numeric_limits<T>::min(),
                             T max = std::numeric_limits<T>::max())
    {
        long long lu = 0;
        const Nombre resultat = lireEntierBorne(texte, min, max, lu);
        if (resultat == Nombre::lu)
            valeur = static_cast<T>(lu);
        return resultat;
    }

    // Field readers over the first direct child element of that name: 0 (value stored) or -1
    // (missing or not convertible: message printed, destination unchanged).
    static int lireChampUInt(const std::string& nom, const tinyxml2::XMLElement* noeud,
                             unsigned& valeur);
    static int lireChampInt(const std::string& nom, const tinyxml2::XMLElement* noeud, int& valeur);
    static int lireChampBool(const std::string& nom, const tinyxml2::XMLElement* noeud,
                             bool& valeur);
    // An element without text gives an empty text.
    static int lireChampTexte(const std::string& nom, const tinyxml2::XMLElement* noeud,
                              std::string& valeur);
    static unsigned lireChampUIntDefaut(const std::string& nom, const tinyxml2::XMLElement* noeud,
                                        unsigned defaut);

protected:
    const std::string& get_chemin() const { return chemin; }
    // Loads the parser's file into the document: the XML library's result, with
    // XML_ERROR_FILE_NOT_FOUND for a missing file and XML_ERROR_FILE_READ_ERROR for one that is
    // not a regular file or is over the size cap (reported, and never read).
    tinyxml2::XMLError chargerDocument(tinyxml2::XMLDocument& document) const;
    // The library could not reach the file at all (as opposed to a file that is not XML).
    static bool estErreurAcces(tinyxml2::XMLError erreur);
    // Writes the document to the parser's file atomically (indented form); false when the
    // write failed, the old file then being left whole.
    bool ecrireFichier(const tinyxml2::XMLDocument& document) const;

private:
    static Nombre lireEntierBorne(const char* texte, long long min, long long max,
                                  long long& valeur);

    const std::string tag = "XML";
    bool fichierAffecte;
    std::string chemin;
};
