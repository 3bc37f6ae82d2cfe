#include "ihm/methode_autorisation.h"

#include "Configuration/etat_global.h"
#include "ihm/config_ihm.h"

void definirMethodeAutorisation(const std::string& texte, bool sauver)
{
    ConfigIHM* config = get_configIHM();
    if (config == nullptr)
        return;
    if (texte == "server" || texte == "SERVER")
        config->set_methodeAuthentification(0, sauver);
    else if (texte == "local" || texte == "LOCAL")
        config->set_methodeAuthentification(1, sauver);
    else if (texte == "all" || texte == "ALL")
        config->set_methodeAuthentification(2, sauver);
}

std::string texteMethodeAutorisation()
{
    const ConfigIHM* config = get_configIHM();
    if (config == nullptr)
        return "undefined";
    if (config->get_validationServeur())
        return "server";
    if (config->get_validationLocale())
        return "local";
    if (config->get_validationToutAccepte())
        return "all";
    return "undefined";
}
