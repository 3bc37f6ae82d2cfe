/*
 * Keeps a cable's plugged state and logs each change under the owner's name, tagged with the kind
 * the subclass returns. set_branche runs changerBranchement and then tracerBranchement; a caller
 * that must not log at that point can call the two separately. CablesConnecteur builds its
 * simulated and physical cables with the same name.
 */
#include "Modeles/Elements/PointDeCharges/cable.h"

#include "Modeles/Elements/PointDeCharges/outils_modele.h"

Cable::Cable(const std::string& nom_) : nom(nom_) {}

void Cable::tracer(const std::string& texte) const
{
    journaliser(nom, NIVEAU_INFO, get_type() + " cable " + texte);
}

void Cable::set_branche(bool b)
{
    if (changerBranchement(b))
        tracerBranchement(b);
}

bool Cable::changerBranchement(bool b)
{
    // Only a real change counts: setting the current state returns false, so nothing is logged and
    // the plug time is kept.
    if (b == branche)
        return false;
    if (b)
        heureBranchement = maintenantSecondes();
    branche = b;
    return true;
}

void Cable::tracerBranchement(bool b) const
{
    tracer(b ? "is plugged" : "is disconnected");
}

void CablePhy::set_peutDetecterBranchement(bool peut)
{
    if (peut == peutDetecter)
        return;
    peutDetecter = peut;
    tracer(peut ? "can detect if it is plugged or not" : "can not detect if it is plugged or not");
}

void CablePhy::set_attache(bool a)
{
    if (a == attache)
        return;
    attache = a;
    tracer(a ? "is attached to the charger" : "is not attached to the charger");
}

CablesConnecteur::CablesConnecteur(const std::string& nom) : simule(nom), vehicule(nom) {}
