#include "ihm/config_ihm.h"

#include "common/log.h"
#include "ihm/parseurxml_ihmconfig.h"

#include <iostream>

ConfigIHM::ConfigIHM(const std::string& chemin)
    : parseur(std::make_unique<ParseurXML_IHMConfig>(chemin, this))
{
}

ConfigIHM::~ConfigIHM() = default;

void ConfigIHM::set_traducteur(Traducteur* t)
{
    traducteur = t;
}

void ConfigIHM::verifier()
{
    valide = parseur->parser() == 0 && autocorriger();
}

void ConfigIHM::changerValidation(std::atomic<bool>& drapeau, const char* libelle, bool valeur,
                                  bool sauver)
{
    if (drapeau.exchange(valeur) == valeur)
        return;
    std::cout << enteteLog(nom, NIVEAU_INFO) << "Authentication method: " << libelle
              << " \u2212> " << (valeur ? "true" : "false") << std::endl;
    if (sauver)
        parseur->mettreAJour();
}

void ConfigIHM::set_validationServeur(bool valeur, bool sauver)
{
    changerValidation(validationServeur, "server", valeur, sauver);
}

void ConfigIHM::set_validationLocale(bool valeur, bool sauver)
{
    changerValidation(validationLocale, "local", valeur, sauver);
}

void ConfigIHM::set_validationToutAccepte(bool valeur, bool sauver)
{
    changerValidation(validationToutAccepte, "all", valeur, sauver);
}

int ConfigIHM::set_methodeAuthentification(int methode, bool sauver)
{
    if (methode >= 0 && methode <= 2) {
        set_validationServeur(methode == 0, false);
        set_validationLocale(methode == 1, false);
        set_validationToutAccepte(methode == 2, false);
    } else {
        std::cout << enteteLog(nom, NIVEAU_ERREUR) << "Méthode de validation demandée: inconnue"
                  << std::endl;
    }
    return sauver ? parseur->mettreAJour() : 0;
}

void ConfigIHM::set_securite(bool valeur, bool sauver)
{
    securite = valeur;
    if (sauver)
        parseur->mettreAJour();
}

bool ConfigIHM::autocorriger()
{
    bool resultat = true;
    if (!badge && !otp && !cbnfc) {
        std::cout << enteteLog(nom, NIVEAU_ERREUR) << "aucune méthode d'authentification renseignée"
                  << std::endl;
        resultat = false;
    }
    const int actives = int(validationServeur) + int(validationLocale) + int(validationToutAccepte);
    const std::string selection = "autocorrection: sélection de méthode d'authentification: ";
    if (actives == 0) {
        std::cout << enteteLog(nom, NIVEAU_ERREUR)
                  << "aucune méthode d'authentification renseignée pour badge" << std::endl;
        std::cout << enteteLog(nom, NIVEAU_INFO) << selection << "par serveur" << std::endl;
        set_methodeAuthentification(0, true);
    } else if (actives > 1) {
        std::cout << enteteLog(nom, NIVEAU_ERREUR)
                  << "plusieurs méthodes d'authentifications incompatibles renseignées pour badge"
                  << std::endl;
        int methode = 2;
        const char* texte = "tout accepter";
        if (validationServeur) {
            methode = 0;
            texte = "par serveur";
        } else if (validationLocale) {
            methode = 1;
            texte = "en local";
        }
        std::cout << enteteLog(nom, NIVEAU_INFO) << selection << texte << std::endl;
        set_methodeAuthentification(methode, true);
    }
    return resultat;
}
