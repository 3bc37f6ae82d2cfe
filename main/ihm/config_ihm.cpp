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
    journaliser(nom, NIVEAU_INFO, std::string("Authentication method: ") + libelle +
                                      " \u2212> " + (valeur ? "true" : "false"));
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
        journaliser(nom, NIVEAU_ERREUR, "Méthode de validation demandée: inconnue");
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
        journaliser(nom, NIVEAU_ERREUR, "aucune méthode d'authentification renseignée");
        resultat = false;
    }
    const int actives = int(validationServeur) + int(validationLocale) + int(validationToutAccepte);
    const std::string selection = "autocorrection: sélection de méthode d'authentification: ";
    if (actives == 0) {
        journaliser(nom, NIVEAU_ERREUR, "aucune méthode d'authentification renseignée pour badge");
        journaliser(nom, NIVEAU_INFO, selection + "par serveur");
        set_methodeAuthentification(0, true);
    } else if (actives > 1) {
        journaliser(nom, NIVEAU_ERREUR,
                    "plusieurs méthodes d'authentifications incompatibles renseignées pour badge");
        int methode = 2;
        const char* texte = "tout accepter";
        if (validationServeur) {
            methode = 0;
            texte = "par serveur";
        } else if (validationLocale) {
            methode = 1;
            texte = "en local";
        }
        journaliser(nom, NIVEAU_INFO, selection + texte);
        set_methodeAuthentification(methode, true);
    }
    return resultat;
}
