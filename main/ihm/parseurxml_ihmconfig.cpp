/*
 * Reads the element "ihm" under "borne" of the set-up document and writes back its badge
 * validation flags. A read gathers every value into a Lecture and passes it to ConfigIHM only when
 * no required element was missing, so a refused read changes none of ConfigIHM's settings.
 * Languages are different: they go into the translator's places while they are read, but their
 * count is only set on a read that is applied. A write loads the file again with its whitespace
 * kept, changes only the validation flags through majIdentification, saves the file and syncs the
 * file system. Reads and writes take the same per-path lock from verrouPourFichier.
 */
#include "ihm/parseurxml_ihmconfig.h"

#include "common/log.h"
#include "ihm/config_ihm.h"
#include "ihm/traducteur.h"
#include "Configuration/verrou_fichiers.h"

#include <QString>

#include <iostream>
#include <limits>
#include <vector>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Joins the names with " - ", for example {"OCPP", "version"} gives "OCPP - version"; an empty
// list gives "".
std::string joindre(const std::vector<std::string>& noms)
{
    std::string chemin;
    for (const std::string& nom : noms)
        chemin += (chemin.empty() ? "" : " - ") + nom;
    return chemin;
}

// Qt's shortest form: 20.0 gives "20", 0.25 gives "0.25".
std::string texteDouble(double valeur)
{
    return QString::number(valeur).toStdString();
}

// One read of the element "ihm": the values found, with the defaults of a read, and the mark
// of a missing required element.
struct Lecture {
    bool badge = false;
    bool serveur = false;
    bool locale = false;
    bool tout = false;
    bool otp = false;
    bool cbnfc = false;
    // Defaults of the card tariff, kept for any attribute of "cost" that is absent, empty or
    // refused: 3 for Tfree and 20 for Cmax.
    std::string priceSchemeID = "undefined";
    int Tfree = 3;
    int Tcontract = 0;
    double Ccontract = 0.0;
    double Cminute = 0.0;
    double Cmax = 20.0;
    bool traduction = false;
    bool veille = false;
    int nombreLangues = 0;
    unsigned port = 80;
    std::string adresseEcoute;
    // Kept when the optional element connexionsEcoute is absent.
    unsigned connexionsEcoute = 16;
    std::string url;
    std::string version;
    std::string protocole;
    bool compression = false;
    bool infosCharge = false;
    // Set by exiger. When it is true, lireIHM returns 1 before any setter runs.
    bool manque = false;
};

}  // namespace

ParseurXML_IHMConfig::ParseurXML_IHMConfig(const std::string& chemin, ConfigIHM* config_)
    : ParseurXML(chemin), config(config_)
{
}

void ParseurXML_IHMConfig::log(int niveau, const std::string& texte) const
{
    journaliser(get_nom(), niveau, prefixe + texte);
}

// Only the first "borne" is searched. Every child is looked at, so when there are several "ihm"
// elements the last one is used. annoncer logs each child's name and is true only on a read.
XMLElement* ParseurXML_IHMConfig::trouverIHM(XMLDocument& document, bool annoncer) const
{
    XMLElement* borne = document.FirstChildElement("borne");
    if (borne == nullptr) {
        log(NIVEAU_ERREUR, "Balise de tete de document non trouvée: borne");
        return nullptr;
    }
    XMLElement* ihm = nullptr;
    for (XMLElement* enfant = borne->FirstChildElement(); enfant;
         enfant = enfant->NextSiblingElement()) {
        if (annoncer)
            log(NIVEAU_INFO, std::string("Nouvelle balise détectée: ") + enfant->Name());
        if (std::string(enfant->Name()) == "ihm")
            ihm = enfant;
    }
    if (ihm == nullptr)
        log(NIVEAU_ERREUR, "Balise de tete de document non trouvée: ihm");
    return ihm;
}

int ParseurXML_IHMConfig::lireDocument(XMLDocument& document)
{
    // The same lock as mettreAJour, so a read never sees a half-written file.
    std::lock_guard<std::mutex> verrou(verrouPourFichier(get_chemin()));
    const XMLElement* ihm = trouverIHM(document, true);
    return ihm ? lireIHM(ihm) : 1;
}

int ParseurXML_IHMConfig::lireIHM(const XMLElement* ihm)
{
    Lecture l;

    // A required element: logged and marked when absent.
    auto exiger = [&](const XMLElement* parent, const char* nom,
                      const std::vector<std::string>& chemin) -> const XMLElement* {
        // Only the first child with that name is used.
        const XMLElement* element = parent->FirstChildElement(nom);
        if (element == nullptr) {
            log(NIVEAU_ERREUR, "balise manquante: " + joindre(chemin));
            // The read goes on after a missing element, so a single pass logs every missing
            // element before it is refused.
            l.manque = true;
        }
        return element;
    };
    // A required boolean: a text that does not convert keeps the default (message printed).
    auto booleen = [&](const XMLElement* parent, const char* nom, std::vector<std::string> chemin,
                       bool& valeur) {
        if (exiger(parent, nom, chemin))
            lireChampBool(nom, parent, valeur);
    };
    auto texte = [&](const XMLElement* parent, const char* nom, std::vector<std::string> chemin,
                     std::string& valeur) {
        if (exiger(parent, nom, chemin))
            lireChampTexte(nom, parent, valeur);
    };

    // The tariff of bank-card payment. A missing or empty attribute keeps its default; one that
    // does not convert keeps its default too, so a typing error never makes charging free.
    auto lireTarif = [&](const XMLElement* cost) {
        // A missing "cost" is logged but does not set manque: the tariff keeps its defaults and
        // the read can still be applied.
        if (cost == nullptr) {
            log(NIVEAU_ERREUR, "balise manquante: " + joindre({"identification", "cbnfc", "cost"}));
            return;
        }
        auto attribut = [&](const char* nom, const std::string& defaut) -> const char* {
            const char* valeur = cost->Attribute(nom);
            // An empty attribute is treated like a missing one.
            if (valeur == nullptr || *valeur == '\0') {
                log(NIVEAU_ERREUR, "attribut manquant: " +
                                       joindre({"identification", "cbnfc", "cost", nom}));
                log(NIVEAU_ERREUR, "valeur par défaut: " + defaut);
                return nullptr;
            }
            return valeur;
        };
        auto refuser = [&](const char* nom, const char* valeur, const std::string& defaut) {
            log(NIVEAU_ERREUR, std::string("Cost: ") + nom + " -> " + valeur +
                                   " : erreur de conversion - valeur par défaut: " + defaut);
        };
        // Taken as written, with no conversion.
        if (const char* valeur = attribut("priceSchemeID", l.priceSchemeID)) {
            l.priceSchemeID = valeur;
            log(NIVEAU_INFO, std::string("Cost: priceSchemeID -> ") + valeur);
        }
        // Each pair points into l, so a value that lireEntier accepts lands directly in the
        // Lecture.
        for (auto [nom, champ] : {std::pair<const char*, int*>{"Tfree", &l.Tfree},
                                  std::pair<const char*, int*>{"Tcontract", &l.Tcontract}}) {
            const char* valeur = attribut(nom, std::to_string(*champ));
            if (valeur == nullptr)
                continue;
            // Durations of the tariff: never negative.
            if (lireEntier(valeur, *champ, 0, std::numeric_limits<int>::max()) != Nombre::lu) {
                refuser(nom, valeur, std::to_string(*champ));
                continue;
            }
            log(NIVEAU_INFO, std::string("Cost: ") + nom + " -> " + std::to_string(*champ));
        }
        for (auto [nom, champ] : {std::pair<const char*, double*>{"Ccontract", &l.Ccontract},
                                  std::pair<const char*, double*>{"Cminute", &l.Cminute},
                                  std::pair<const char*, double*>{"Cmax", &l.Cmax}}) {
            const char* valeur = attribut(nom, texteDouble(*champ));
            if (valeur == nullptr)
                continue;
            bool converti = false;
            const double reel = QString::fromUtf8(valeur).toDouble(&converti);
            if (!converti) {
                refuser(nom, valeur, texteDouble(*champ));
                continue;
            }
            *champ = reel;
            log(NIVEAU_INFO, std::string("Cost: ") + nom + " -> " + texteDouble(reel));
        }
    };

    // Languages in document order, up to the translator's places; one that is not valid takes
    // no place.
    auto lireLangues = [&](const XMLElement* traduction) {
        // Without a translator no language is read, and nombreLangues stays 0.
        Traducteur* traducteur = config->get_traducteur();
        if (traducteur == nullptr)
            return;
        for (const XMLElement* langue = traduction->FirstChildElement("langue"); langue;
             langue = langue->NextSiblingElement("langue")) {
            // continue rather than break: each extra language element logs its own message.
            if (l.nombreLangues >= traducteur->get_nombre_max_langues()) {
                log(NIVEAU_ERREUR, "nouvelle balise langue: nombre max de langue atteint - ignorée");
                continue;
            }
            const char* code = langue->GetText();
            // An empty element is skipped without a message and takes no place.
            if (code == nullptr || *code == '\0')
                continue;
            auto nouvelle = std::make_unique<Langue>(code);
            if (!nouvelle->est_valide()) {
                log(NIVEAU_ERREUR, std::string("langue ") + code + " non disponible - ignorée");
                continue;
            }
            // Places fill 0, 1, 2 and so on in document order. With 4 places, a fifth valid
            // language is logged and ignored.
            traducteur->set_langue(l.nombreLangues++, std::move(nouvelle));
        }
    };

    // Checks are nested, so a missing "identification" gives one message and its children are not
    // checked.
    if (const XMLElement* identification = exiger(ihm, "identification", {"identification"})) {
        if (const XMLElement* badge =
                exiger(identification, "badge", {"identification", "badge"})) {
            booleen(badge, "enable", {"identification", "badge", "enable"}, l.badge);
            if (const XMLElement* validation = exiger(
                    badge, "validation", {"identification", "badge", "validation"})) {
                booleen(validation, "serveur",
                        {"identification", "badge", "validation", "serveur"}, l.serveur);
                booleen(validation, "locale", {"identification", "badge", "validation", "locale"},
                        l.locale);
                booleen(validation, "tout", {"identification", "badge", "validation", "tout"},
                        l.tout);
            }
        }
        // otp and cbnfc are optional; when absent, both stay false.
        if (const XMLElement* otp = identification->FirstChildElement("otp"))
            booleen(otp, "enable", {"identification", "otp", "enable"}, l.otp);
        if (const XMLElement* cbnfc = identification->FirstChildElement("cbnfc")) {
            booleen(cbnfc, "enable", {"identification", "cbnfc", "enable"}, l.cbnfc);
            // The tariff is read only when card payment is enabled; otherwise the defaults are
            // applied.
            if (l.cbnfc)
                lireTarif(cbnfc->FirstChildElement("cost"));
        }
    }

    if (const XMLElement* traduction = exiger(ihm, "traduction", {"traduction"})) {
        booleen(traduction, "enable", {"traduction", "enable"}, l.traduction);
        booleen(traduction, "veille", {"traduction", "veille"}, l.veille);
        lireLangues(traduction);
    }

    if (const XMLElement* connectivite = exiger(ihm, "connectivite", {"connectivite"})) {
        if (const XMLElement* ocpp = exiger(connectivite, "OCPP", {"OCPP"})) {
            if (exiger(ocpp, "portEcoute", {"OCPP", "portEcoute"}))
                lireChampUInt("portEcoute", ocpp, l.port);
            // Optional: the SOAP server's address (every interface without it) and its cap on
            // connections served at once.
            if (ocpp->FirstChildElement("adresseEcoute"))
                lireChampTexte("adresseEcoute", ocpp, l.adresseEcoute);
            if (ocpp->FirstChildElement("connexionsEcoute"))
                lireChampUInt("connexionsEcoute", ocpp, l.connexionsEcoute);
            texte(ocpp, "urlServeur", {"OCPP", "urlServeur"}, l.url);
            texte(ocpp, "version", {"OCPP", "version"}, l.version);
            texte(ocpp, "protocole", {"OCPP", "protocole"}, l.protocole);
            booleen(ocpp, "compression", {"OCPP", "compression"}, l.compression);
            // Read for its form only: TLS follows the central system's address, not this flag.
            bool securite = false;
            booleen(ocpp, "securite", {"OCPP", "securite"}, securite);
        }
    }

    // Optional at both levels; infosCharge stays false when either one is absent.
    if (const XMLElement* infos = ihm->FirstChildElement("infos_charge")) {
        if (infos->FirstChildElement("enable"))
            lireChampBool("enable", infos, l.infosCharge);
    }

    if (l.manque) {
        log(NIVEAU_ERREUR, "champs requis manquants");
        return 1;
    }

    config->set_badge(l.badge);
    // Server wins over local, and local wins over all. For example locale true and tout true give
    // 1, and no flag set gives 0. false means the value is applied without being saved.
    config->set_methodeAuthentification(l.serveur ? 0 : l.locale ? 1 : l.tout ? 2 : 0, false);
    config->set_otp(l.otp);
    config->set_cbnfc(l.cbnfc);
    config->set_priceSchemeID(l.priceSchemeID);
    config->set_Tfree(l.Tfree);
    config->set_Tcontract(l.Tcontract);
    config->set_Ccontract(l.Ccontract);
    config->set_Cminute(l.Cminute);
    config->set_Cmax(l.Cmax);
    // Without a translator, the language switch and count are not applied.
    if (Traducteur* traducteur = config->get_traducteur()) {
        traducteur->set_traduction_activee(l.traduction);
        traducteur->set_nombre_langues(l.nombreLangues);
    }
    config->set_veille(l.veille);
    config->set_port_ecoute(l.port);
    config->set_adresse_ecoute(l.adresseEcoute);
    config->set_connexions_ecoute(l.connexionsEcoute);
    config->set_urlServeur(l.url);
    config->set_version(l.version);
    config->set_protocole(l.protocole);
    config->set_compression(l.compression);
    config->set_infos_charge(l.infosCharge);
    return 0;
}

int ParseurXML_IHMConfig::mettreAJour()
{
    std::lock_guard<std::mutex> verrou(verrouPourFichier(get_chemin()));
    // Entities are processed and whitespace is kept, so the parts left unchanged are written back
    // with their layout.
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // The document is loaded from disk again rather than reusing the one that was read, so the
    // write starts from the file's current content.
    const tinyxml2::XMLError chargement = chargerDocument(document);
    if (chargement != tinyxml2::XML_SUCCESS) {
        log(NIVEAU_ERREUR, "[Parse] Erreur chargement document " + get_chemin() + ": " +
                               XMLDocument::ErrorIDToName(chargement));
        return 1;
    }
    XMLElement* ihm = trouverIHM(document, false);
    // With no "borne" or "ihm" element, nothing is written.
    if (ihm == nullptr)
        return 1;
    // Its result is not checked; it always returns 0.
    majIdentification(document, ihm);

    int resultat = 0;
    // Any failed save is reported under the name for a file that could not be opened.
    if (!ecrireFichier(document)) {
        log(NIVEAU_ERREUR, "[Maj] Erreur sauvegarde document " + get_chemin() + ": " +
                               XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED));
        resultat = 1;
    }
    // Runs even after a failed save.
    synchroniserFS();
    return resultat;
}

int ParseurXML_IHMConfig::majIdentification(XMLDocument& document, XMLElement* ihm)
{
    // Appends a missing element at the end of the parent, with texteInitial as its text when one
    // is given.
    auto trouverOuCreer = [&](XMLElement* parent, const char* nom,
                              const char* texteInitial) -> XMLElement* {
        XMLElement* element = parent->FirstChildElement(nom);
        if (element == nullptr) {
            element = parent->InsertEndChild(document.NewElement(nom))->ToElement();
            if (texteInitial)
                element->SetText(texteInitial);
        }
        return element;
    };
    XMLElement* identification = trouverOuCreer(ihm, "identification", nullptr);
    XMLElement* badge = identification->FirstChildElement("badge");
    if (badge == nullptr) {
        // A created "badge" gets an enable of "true"; a created "validation" starts empty.
        badge = identification->InsertEndChild(document.NewElement("badge"))->ToElement();
        badge->InsertEndChild(document.NewElement("enable"))->ToElement()->SetText("true");
    }
    XMLElement* validation = trouverOuCreer(badge, "validation", nullptr);
    // Any initial "false" is overwritten at once, so each of the three flags ends up with the
    // value the configuration gives now.
    trouverOuCreer(validation, "serveur", "false")->SetText(config->get_validationServeur() ? "true" : "false");
    trouverOuCreer(validation, "locale", "false")->SetText(config->get_validationLocale() ? "true" : "false");
    trouverOuCreer(validation, "tout", "false")->SetText(config->get_validationToutAccepte() ? "true" : "false");
    return 0;
}
