#include "Sessions/session.h"

Session::Session(int idConnecteur_, const AdresseEVSE& adresse)
    : idConnecteur(idConnecteur_), serveur(std::make_unique<ServeurEVSE>(adresse))
{
}

Session::~Session() = default;

void Session::actualiser()
{
    // The set-point pickup, the stop of a session whose close was requested and the state
    // machine's step are run here once the link to the energy-management service exists.
}

Session_AC_MD3::Session_AC_MD3(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_AC(static_cast<int>(idConnecteur), adresse)
{
}

Session_AC_EF::Session_AC_EF(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_AC(static_cast<int>(idConnecteur), adresse)
{
}

Session_DC_Chademo::Session_DC_Chademo(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_DC(static_cast<int>(idConnecteur), adresse)
{
}

Session_DC_Combo::Session_DC_Combo(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_DC(static_cast<int>(idConnecteur), adresse)
{
}
