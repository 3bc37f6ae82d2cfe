/*
 * Decodes a CCS Combo board's data group into a plug state, error state, charge phase, voltage and
 * current. The plug state drives the vehicle cable's plugged flag. The error and phase give the
 * proposed status through the base's DC table and the stopped test through this kind's rule.
 */
#include "Modeles/Elements/PointDeCharges/connecteur_combo.h"

#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"

ConnecteurCOMBO::ConnecteurCOMBO(unsigned id, AdresseEVSE adresse)
    : Connecteur(id), session(id, adresse)
{
    set_drapeauType(false);
    get_cables().get_cableVehicule().set_peutDetecterBranchement(true);
    get_infosEcran().set_icone(ICONE_DC_COMBO, 1);
    set_delaiMaxLancement(210);
}

ConnecteurCOMBO::~ConnecteurCOMBO() = default;

void ConnecteurCOMBO::majDepuisCarte(const Esclave& carte, unsigned groupe)
{
    if (!registresPresents(carte, groupe, 51))
        return;
    const TableRegistres& c = carte.C();
    const int g = static_cast<int>(groupe);
    // The plug state first: whoever reads the phase of an unplug then reads the unplug too.
    etatPrise = static_cast<unsigned>(c.lire(g, 38));
    etatErreur = static_cast<unsigned>(c.lire(g, 10));
    phaseCharge = static_cast<unsigned>(c.lire(g, 25));
    tension = static_cast<unsigned>(c.lire(g, 50));
    courant = static_cast<unsigned>(c.lire(g, 51));
}

int ConnecteurCOMBO::statutDepuisCarte() const
{
    return statutCarteDC(etatErreur, phaseCharge);
}

bool ConnecteurCOMBO::arreteeSelon(unsigned erreur, unsigned phase)
{
    // Unlike CHAdeMO, phases 3 and 4 already count as stopped; for example, error 0 at phase 3 is
    // stopped, while error 0 at phase 2 is not.
    return (erreur >= 1 && erreur <= 4) || (erreur == 0 && phase >= 3 && phase <= 5);
}

bool ConnecteurCOMBO::estChargeArretee() const
{
    return arreteeSelon(etatErreur, phaseCharge);
}

bool ConnecteurCOMBO::estPriseBranchee() const
{
    const unsigned prise = etatPrise;
    // States 2 to 7 are plugged; 0 (the default), 1 and anything above 7 are not.
    return prise >= 2 && prise <= 7;
}

void ConnecteurCOMBO::actualiserCable()
{
    // The physical cable logs only a change, so calling this on every refresh logs each plug or
    // unplug once.
    get_cables().get_cableVehicule().set_branche(estPriseBranchee());
}

std::string ConnecteurCOMBO::decrire() const
{
    const uint32_t produit = tension.load() * courant.load();
    return texteKilowatts(produit / 1000.0);
}
