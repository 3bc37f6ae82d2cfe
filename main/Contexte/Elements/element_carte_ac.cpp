/*
 * Reads the configured product variant and formats an element's node and side for the log.
 */
#include "Contexte/Elements/element_carte_ac.h"

#include "Configuration/configuration_produit.h"

#include <cstdio>

int ElementCarteAC::varianteProduit()
{
    return ConfigurationProduit::instance().get_variante();
}

std::string ElementCarteAC::decrirePlace() const
{
    char texte[64];
    std::snprintf(texte, sizeof texte, "( id: 0x%02x | side: %u )", id, cote);
    return texte;
}
