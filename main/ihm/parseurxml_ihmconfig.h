#pragma once
// Reader and writer of the element "ihm" of the set-up document. The writer changes only the
// badge validation flags and leaves the rest of the file (the charge points' part among it) as
// it was; it gives up when the file does not load, so a broken file is never replaced. Reads and
// writes hold the file's lock, shared with the charge points' parsers of the same file.

#include "Configuration/parseurxml.h"

#include <string>

class ConfigIHM;

class ParseurXML_IHMConfig : public ParseurXML {
public:
    ParseurXML_IHMConfig(const std::string& chemin, ConfigIHM* config);

    int lireDocument(tinyxml2::XMLDocument& document) override;
    // 0 applied, 1 refused.
    int lireIHM(const tinyxml2::XMLElement* ihm);
    // 0 written, 1 not written.
    int mettreAJour();
    int majIdentification(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* ihm);

private:
    void log(int niveau, const std::string& texte) const;
    tinyxml2::XMLElement* trouverIHM(tinyxml2::XMLDocument& document, bool annoncer) const;

    const std::string prefixe = "[IHM] ";
    ConfigIHM* config;
};
