#pragma once
// Base of the XML document readers and writers of the station controller: binds one parser to
// one file, loads the file and hands the document to the derived reader, builds a fresh
// document through the derived writer and saves it atomically, and offers field readers for
// the text of a named child element.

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
    // The library could not reach the file at all (as opposed to a file that is not XML).
    static bool estErreurAcces(tinyxml2::XMLError erreur);
    // Writes the document to the parser's file atomically (indented form); false when the
    // write failed, the old file then being left whole.
    bool ecrireFichier(const tinyxml2::XMLDocument& document) const;

private:
    const std::string tag = "XML";
    bool fichierAffecte;
    std::string chemin;
};
