/*
 * Decodes a domestic EF socket's board group into a socket state, plug absence and current. From
 * these it derives its proposed status, its cable state and a power text. Plug detection is turned
 * off at construction, so actualiserCable leaves the cable untouched unless detection is turned
 * back on.
 */
#include "Modeles/Elements/PointDeCharges/connecteur_ef.h"

#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"

ConnecteurEF::ConnecteurEF(unsigned id, AdresseEVSE adresse) : Connecteur(id), session(id, adresse)
{
    set_drapeauType(true);
    get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    get_infosEcran().set_icone(ICONE_AC_EF, 1);
    set_delaiMaxLancement(60);
}

ConnecteurEF::~ConnecteurEF() = default;

void ConnecteurEF::majDepuisCarte(const Esclave& carte, unsigned groupe)
{
    if (!registresPresents(carte, groupe, 48))
        return;
    const TableRegistres& c = carte.C();
    const int g = static_cast<int>(groupe);
    etatSocle = static_cast<unsigned>(c.lire(g, 1));
    absencePrise = c.lire(g, 30) != 0;
    courant = static_cast<unsigned>(c.lire(g, 48));
}

int ConnecteurEF::statutDepuisCarte() const
{
    switch (etatSocle.load()) {
    case 0:
    case 5: return STATUT_DISPONIBLE;
    case 1: return STATUT_PREPARATION;
    // A socket in state 2 drawing 0 A still shows preparation; at 6 A it shows charging.
    case 2: return courant != 0 ? STATUT_EN_CHARGE : STATUT_PREPARATION;
    case 3:
    case 4: return STATUT_EN_DEFAUT;
    default: return statutActuel();
    }
}

void ConnecteurEF::actualiserCable()
{
    CablePhy& cable = get_cables().get_cableVehicule();
    if (cable.peutDetecterBranchement())
        cable.set_branche(!absencePrise);
}

std::string ConnecteurEF::decrire() const
{
    // One phase at 230 V: 10 A gives 2300 W, shown as 2.30 kW.
    return texteKilowatts(courant.load() * 230 / 1000.0);
}
