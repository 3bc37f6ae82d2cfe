#pragma once
// Reader and writer of one charge point's element "PDC" of the set-up file: its connectors'
// energy limits and its OCPP description. The reader applies the element only when it is
// complete; the writer loads the whole file, rewrites the identity, chargePoint and meter
// attributes of its element and writes the file back, so every other element keeps its
// content. Every parser of the file shares one lock per path, so concurrent load-edit-save
// cycles never lose each other's changes, and a file that does not load is never rewritten.

#include "Configuration/parseurxml.h"

#include <limits>
#include <map>
#include <optional>
#include <string>

class PDC;

class ParseurXML_PDCConfig : public ParseurXML {
public:
    ParseurXML_PDCConfig(const std::string& chemin, PDC* pdc);

    // 0 when the element was read and applied, 1 otherwise.
    int lireDocument(tinyxml2::XMLDocument& document) override;
    // Loads the file into the document and rewrites the charge point's element in it: 0 when
    // the document is ready to be written, 1 when it must not be.
    int ecrireDocument(tinyxml2::XMLDocument& document) override;
    // The save of the charge point's element: under the file's lock, builds the document with
    // ecrireDocument and writes it only when that succeeded. 0 when written, 1 otherwise.
    int enregistrer();

    int lireElementPDC(const tinyxml2::XMLElement* element);
    int ecrireElementPDC(tinyxml2::XMLElement* element);
    // The set-up pMax of a connector of the element read, for a connector created after the
    // reading; none when the file gave none.
    std::optional<unsigned> get_pMax(unsigned connecteur) const;

private:
    void log(int niveau, const std::string& texte) const;
    void logManquant(const std::string& chemin) const;
    // A numeric attribute through the checked reader; one present but invalid is logged with
    // the element and attribute names. False when absent or invalid (valeur then unchanged).
    bool lireAttributEntier(const tinyxml2::XMLElement* element, const char* nom,
                            unsigned& valeur,
                            unsigned max = std::numeric_limits<unsigned>::max()) const;
    tinyxml2::XMLElement* trouverElementPDC(tinyxml2::XMLDocument& document, unsigned numero) const;

    const std::string prefixe;
    PDC* const pdc;
    std::map<unsigned, unsigned> pMaxLus;
};
