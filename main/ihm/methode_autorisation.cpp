/*
 * Converts between the text names of the badge authentication method and the interface
 * configuration. A name becomes method code 0, 1 or 2, and the configuration's validation bits
 * become a name again.
 */
#include "ihm/methode_autorisation.h"

#include "Configuration/etat_global.h"
#include "ihm/config_ihm.h"

void definirMethodeAutorisation(const std::string& texte, bool sauver)
{
    ConfigIHM* config = get_configIHM();
    if (config == nullptr)
        return;
    // The match is exact, so a mixed-case name such as "Server" changes nothing.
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
    // The bits are tested server, then local, then all, so when several are set the first one in
    // that order gives the name.
    const unsigned v = config->get_validations();
    if ((v & ConfigIHM::VALIDATION_SERVEUR) != 0)
        return "server";
    if ((v & ConfigIHM::VALIDATION_LOCALE) != 0)
        return "local";
    if ((v & ConfigIHM::VALIDATION_TOUT) != 0)
        return "all";
    return "undefined";
}
