/*
 * Holds the screen-side settings, filled in by the ParseurXML_IHMConfig it owns, which receives
 * this object and writes the document back through mettreAJour. verifier parses, then autocorriger
 * checks that an identification means is set and reduces the three validation flags to one, saving
 * the choice. Those flags share one atomic word that changes only through changerValidations,
 * which logs each flag that moved.
 */
#include "ihm/config_ihm.h"

#include "common/log.h"
#include "ihm/parseurxml_ihmconfig.h"

#include <iostream>
#include <utility>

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
    // A parse error makes the configuration invalid without autocorrection running; autocorriger
    // returns false only when no identification means is enabled.
    valide = parseur->parser() == 0 && autocorriger();
}

void ConfigIHM::changerValidations(unsigned masque, unsigned valeur, bool sauver)
{
    unsigned avant = validations.load();
    // On failure compare_exchange_weak reloads avant with the current word, so after the loop
    // avant is exactly the word replaced. Example: avant 1, masque 7, valeur 2 stores 2 and gives
    // changees 3, logging server false and local true.
    while (!validations.compare_exchange_weak(avant, (avant & ~masque) | (valeur & masque))) {
    }
    const unsigned changees = (avant ^ valeur) & masque;
    const std::pair<unsigned, const char*> libelles[] = {
        {VALIDATION_SERVEUR, "server"}, {VALIDATION_LOCALE, "local"}, {VALIDATION_TOUT, "all"}};
    for (const auto& [drapeau, libelle] : libelles)
        if ((changees & drapeau) != 0)
            journaliser(nom, NIVEAU_INFO, std::string("Authentication method: ") + libelle +
                                              " \u2212> " +
                                              ((valeur & drapeau) != 0 ? "true" : "false"));
    // Nothing is written when no flag changed.
    if (changees != 0 && sauver)
        parseur->mettreAJour();
}

void ConfigIHM::set_validationServeur(bool valeur, bool sauver)
{
    changerValidations(VALIDATION_SERVEUR, valeur ? VALIDATION_SERVEUR : 0, sauver);
}

void ConfigIHM::set_validationLocale(bool valeur, bool sauver)
{
    changerValidations(VALIDATION_LOCALE, valeur ? VALIDATION_LOCALE : 0, sauver);
}

void ConfigIHM::set_validationToutAccepte(bool valeur, bool sauver)
{
    changerValidations(VALIDATION_TOUT, valeur ? VALIDATION_TOUT : 0, sauver);
}

int ConfigIHM::set_methodeAuthentification(int methode, bool sauver)
{
    // Method n sets only bit 1<<n (0 server 1, 1 local 2, 2 all 4). Saving is done once below
    // instead of inside changerValidations, so the document is written even for an unknown method
    // or no change.
    if (methode >= 0 && methode <= 2) {
        const unsigned tous = VALIDATION_SERVEUR | VALIDATION_LOCALE | VALIDATION_TOUT;
        changerValidations(tous, 1U << methode, false);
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
    // A single load of the atomic, so the count and the choice below use the same flags.
    const unsigned v = validations;
    const int actives = int((v & VALIDATION_SERVEUR) != 0) + int((v & VALIDATION_LOCALE) != 0) +
                        int((v & VALIDATION_TOUT) != 0);
    const std::string selection = "autocorrection: sélection de méthode d'authentification: ";
    if (actives == 0) {
        journaliser(nom, NIVEAU_ERREUR, "aucune méthode d'authentification renseignée pour badge");
        journaliser(nom, NIVEAU_INFO, selection + "par serveur");
        set_methodeAuthentification(0, true);
    } else if (actives > 1) {
        journaliser(nom, NIVEAU_ERREUR,
                    "plusieurs méthodes d'authentifications incompatibles renseignées pour badge");
        // With several flags, server wins over local and local over accepting all: flags 6 (local
        // and all) select method 1.
        int methode = 2;
        const char* texte = "tout accepter";
        if ((v & VALIDATION_SERVEUR) != 0) {
            methode = 0;
            texte = "par serveur";
        } else if ((v & VALIDATION_LOCALE) != 0) {
            methode = 1;
            texte = "en local";
        }
        journaliser(nom, NIVEAU_INFO, selection + texte);
        set_methodeAuthentification(methode, true);
    }
    return resultat;
}
