/*
 * Reads and writes one charge point's element of the XML set-up file. The element is the first
 * "PDC" child of the root "borne" whose numero matches. A read needs every expected attribute;
 * only a complete element updates the charge point's OCPP information and its connectors'
 * installed pMax, which is also kept for get_pMax. A save loads the file, rewrites the OCPP
 * attributes from the current information and writes the file back. Both the element read and the
 * save hold the per-path file lock.
 */
#include "Modeles/Elements/PointDeCharges/parseurxml_pdcconfig.h"

#include "Configuration/verrou_fichiers.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"

#include <limits>
#include <mutex>
#include <vector>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

ParseurXML_PDCConfig::ParseurXML_PDCConfig(const std::string& chemin, PDC* pdc_)
    : ParseurXML(chemin), prefixe("[" + pdc_->get_nom() + "] "), pdc(pdc_)
{
}

void ParseurXML_PDCConfig::log(int niveau, const std::string& texte) const
{
    journaliser(get_nom(), niveau, prefixe + texte);
}

void ParseurXML_PDCConfig::logManquant(const std::string& chemin) const
{
    log(NIVEAU_ERREUR, "balise manquante: " + chemin);
}

bool ParseurXML_PDCConfig::lireAttributEntier(const XMLElement* element, const char* nom,
                                              unsigned& valeur, unsigned max) const
{
    // An absent attribute returns false without a log line. Missing and malformed numbers both
    // fail the caller, but only malformed ones are reported.
    switch (lireEntier(element->Attribute(nom), valeur, 0u, max)) {
    case Nombre::lu:
        return true;
    case Nombre::invalide:
        log(NIVEAU_ERREUR, std::string("nombre invalide: ") + element->Name() + " - " + nom +
                               " = \"" + element->Attribute(nom) + "\"");
        break;
    case Nombre::absent:
        break;
    }
    return false;
}

XMLElement* ParseurXML_PDCConfig::trouverElementPDC(XMLDocument& document, unsigned numero) const
{
    XMLElement* borne = document.FirstChildElement("borne");
    if (borne == nullptr) {
        log(NIVEAU_ERREUR, "Balise de tete de document non trouvée: borne");
        return nullptr;
    }
    // Elements without a readable numero are passed over. The first match wins, so a later element
    // with the same number is never read.
    for (XMLElement* element = borne->FirstChildElement("PDC"); element;
         element = element->NextSiblingElement("PDC")) {
        unsigned lu = 0;
        if (lireAttributEntier(element, "numero", lu) && lu == numero) {
            log(NIVEAU_INFO, std::string("balise ") + element->Name() + " correspondante trouvée");
            return element;
        }
    }
    log(NIVEAU_ERREUR, "Balise de tete de document non trouvée: PDC");
    return nullptr;
}

int ParseurXML_PDCConfig::lireDocument(XMLDocument& document)
{
    // This is the same per-path mutex that enregistrer holds, so the element is not read while a
    // save of this file is under way.
    std::lock_guard<std::mutex> verrou(verrouPourFichier(get_chemin()));
    const XMLElement* element = trouverElementPDC(document, pdc->get_id());
    // Returns 1 when no element's numero equals the charge point's id.
    return element ? lireElementPDC(element) : 1;
}

int ParseurXML_PDCConfig::lireElementPDC(const XMLElement* element)
{
    // Any missing attribute, element or connector clears this flag, but reading carries on. Each
    // missing element therefore gets its own log line.
    bool complet = true;
    auto texte = [&](const XMLElement* e, const char* nom, std::string& valeur) {
        const char* lu = e->Attribute(nom);
        if (lu == nullptr)
            complet = false;
        else
            valeur = lu;
    };
    // A number that is absent or not a whole number in its range leaves the element unread.
    auto entier = [&](const XMLElement* e, const char* nom, unsigned& valeur,
                      unsigned max = std::numeric_limits<unsigned>::max()) {
        if (!lireAttributEntier(e, nom, valeur, max))
            complet = false;
    };

    std::string uuid;
    unsigned numero = 0;
    texte(element, "uuid", uuid);
    entier(element, "numero", numero);

    std::vector<unsigned> connecteurs;
    std::vector<unsigned> pMax;
    for (const XMLElement* c = element->FirstChildElement("connecteur"); c;
         c = c->NextSiblingElement("connecteur")) {
        std::string alias;
        unsigned id = 0;
        texte(c, "uuid", uuid);
        texte(c, "alias", alias);
        entier(c, "numero", id);
        const XMLElement* energie = c->FirstChildElement("energie");
        // A connector without its energie element is not recorded, and the whole read fails.
        if (energie == nullptr) {
            logManquant("connecteur - energie");
            complet = false;
            continue;
        }
        unsigned pMin = 0, puissanceMax = 0, cMax = 0, phases = 0;
        // pMin, cMax and phases must be present and valid for the read to succeed, though only
        // pMax is kept.
        entier(energie, "pMin", pMin);
        entier(energie, "pMax", puissanceMax);
        entier(energie, "cMax", cMax);
        entier(energie, "phases", phases);
        connecteurs.push_back(id);
        pMax.push_back(puissanceMax);
    }
    // An element with no connector is treated as incomplete.
    if (connecteurs.empty())
        complet = false;

    std::string identity, vendor, model, serialNumber, boxSerialNumber, meterType, meterSerial;
    unsigned intervalle = 0;
    if (const XMLElement* ocpp = element->FirstChildElement("OCPP")) {
        if (const XMLElement* coordonnees = ocpp->FirstChildElement("coordonnees")) {
            texte(coordonnees, "identity", identity);
            if (const XMLElement* chargePoint = coordonnees->FirstChildElement("chargePoint")) {
                texte(chargePoint, "vendor", vendor);
                texte(chargePoint, "model", model);
                texte(chargePoint, "serialNumber", serialNumber);
                texte(chargePoint, "boxSerialNumber", boxSerialNumber);
            } else {
                logManquant("OCPP - coordonnees - chargePoint");
                complet = false;
            }
        } else {
            logManquant("OCPP - coordonnees");
            complet = false;
        }
        if (const XMLElement* meter = ocpp->FirstChildElement("meter")) {
            texte(meter, "type", meterType);
            texte(meter, "serialNumber", meterSerial);
            // Kept as a signed number by the OCPP information.
            entier(meter, "valueSampleInterval", intervalle,
                   static_cast<unsigned>(std::numeric_limits<int>::max()));
        } else {
            logManquant("OCPP - meter");
            complet = false;
        }
    } else {
        logManquant("OCPP");
        complet = false;
    }
    // The read is all or nothing: nothing below is stored unless every attribute above was read.
    if (!complet)
        return 1;

    PDC_Infos_OCPP& infos = *pdc->get_infosOCPP();
    infos.set_identity(identity, false);
    infos.set_chargePointModel(model, false);
    infos.set_chargePointVendor(vendor, false);
    infos.set_chargePointSerialNumber(serialNumber, false);
    infos.set_chargeBoxSerialNumber(boxSerialNumber, false);
    infos.set_meterSerialNumber(meterSerial, false);
    infos.set_meterType(meterType, false);
    // The interval was limited to the int maximum when it was read, so this conversion keeps its
    // value.
    infos.set_meterValueSampleInterval(static_cast<int>(intervalle), false);
    for (std::size_t i = 0; i < connecteurs.size(); ++i) {
        // The value is kept even when the charge point has no connector of that number, so
        // get_pMax still answers for it. If a connector number appears twice, the later pMax wins.
        pMaxLus[connecteurs[i]] = pMax[i];
        if (Connecteur* connecteur = pdc->get_connecteur(connecteurs[i]))
            set_limite_installee(connecteur->get_limitesEnergie(), pMax[i]);
    }
    return 0;
}

std::optional<unsigned> ParseurXML_PDCConfig::get_pMax(unsigned connecteur) const
{
    const auto it = pMaxLus.find(connecteur);
    // Returns none for a connector not seen in a complete read.
    return it != pMaxLus.end() ? std::optional<unsigned>(it->second) : std::nullopt;
}

int ParseurXML_PDCConfig::ecrireDocument(XMLDocument& document)
{
    // Only the attributes set below change in the loaded document; the rest of the file is written
    // back as loaded.
    const tinyxml2::XMLError chargement = chargerDocument(document);
    if (chargement != tinyxml2::XML_SUCCESS) {
        log(NIVEAU_ERREUR, "[Parse] Erreur chargement document " + get_chemin() + ": " +
                               XMLDocument::ErrorIDToName(chargement));
        return 1;
    }
    XMLElement* element =
        trouverElementPDC(document, static_cast<unsigned>(pdc->get_infosOCPP()->get_numero()) * 10);
    return element ? ecrireElementPDC(element) : 1;
}

int ParseurXML_PDCConfig::ecrireElementPDC(XMLElement* element)
{
    XMLElement* ocpp = element->FirstChildElement("OCPP");
    if (ocpp == nullptr) {
        logManquant("OCPP");
        return 1;
    }
    const PDC_Infos_OCPP& infos = *pdc->get_infosOCPP();
    // A missing coordonnees or chargePoint element is logged, but the meter attributes are still
    // written.
    if (XMLElement* coordonnees = ocpp->FirstChildElement("coordonnees")) {
        coordonnees->SetAttribute("identity", infos.get_identity().c_str());
        if (XMLElement* chargePoint = coordonnees->FirstChildElement("chargePoint")) {
            chargePoint->SetAttribute("vendor", infos.get_chargePointVendor().c_str());
            chargePoint->SetAttribute("model", infos.get_chargePointModel().c_str());
            chargePoint->SetAttribute("serialNumber", infos.get_chargePointSerialNumber().c_str());
            chargePoint->SetAttribute("boxSerialNumber", infos.get_chargeBoxSerialNumber().c_str());
        } else {
            logManquant("OCPP - coordonnees - chargePoint");
        }
    } else {
        logManquant("OCPP - coordonnees");
    }
    XMLElement* meter = ocpp->FirstChildElement("meter");
    if (meter == nullptr) {
        logManquant("OCPP - meter");
        // A missing meter is logged yet answers 0, so the file is still saved with the coordinates
        // changed.
        return 0;
    }
    meter->SetAttribute("type", infos.get_meterType().c_str());
    meter->SetAttribute("serialNumber", infos.get_meterSerialNumber().c_str());
    meter->SetAttribute("valueSampleInterval", infos.get_meterValueSampleInterval());
    return 0;
}

int ParseurXML_PDCConfig::enregistrer()
{
    // The lock is held across the load, the changes and the write, the same mutex that
    // lireDocument takes for this path.
    std::lock_guard<std::mutex> verrou(verrouPourFichier(get_chemin()));
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (ecrireDocument(document) != 0)
        return 1;
    document.ClearError();
    // Any write failure is reported as a file-open error.
    if (!ecrireFichier(document)) {
        log(NIVEAU_ERREUR, "Erreur document " + get_chemin() + ": " +
                               XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED));
        return 1;
    }
    // Reached only after a successful write.
    synchroniserFS();
    return 0;
}
