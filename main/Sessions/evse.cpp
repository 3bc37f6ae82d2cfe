#include "Sessions/evse.h"

ServeurEVSE::ServeurEVSE(const AdresseEVSE& adresse)
{
    configuration.ipAddr = adresse.adresse;
    configuration.port = adresse.port;
}
