/*
 * Decodes a mode 3 socket's board group into socket, plug and cable states, the single-phase
 * sensor and the current, then passes the phase to the open session's server after each read.
 * actualiserCable reads the plug state for a cable attached to the charger and the cable state for
 * a socket. On an unrecognised value it leaves the cable as it was.
 */
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"

#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"

ConnecteurMD3::ConnecteurMD3(unsigned id, AdresseEVSE adresse)
    : Connecteur(id), session(id, adresse)
{
    set_drapeauType(true);
    get_cables().get_cableVehicule().set_peutDetecterBranchement(true);
    get_infosEcran().set_icone(ICONE_AC_TYPE2, 1);
    set_delaiMaxLancement(60);
}

ConnecteurMD3::~ConnecteurMD3() = default;

void ConnecteurMD3::majDepuisCarte(const Esclave& carte, unsigned groupe)
{
    // 58, the single-phase sensor, is the highest register read.
    if (!registresPresents(carte, groupe, 58))
        return;
    const TableRegistres& c = carte.C();
    const int g = static_cast<int>(groupe);
    etatSocle = static_cast<unsigned>(c.lire(g, 1));
    etatPrise = static_cast<unsigned>(c.lire(g, 17));
    etatCable = static_cast<unsigned>(c.lire(g, 20));
    set_monophase(c.lire(g, 58) != 0);
    courant = static_cast<unsigned>(c.lire(g, 48));
    // Only an open session gets the phase id, recomputed from the sensor and the session's grid
    // phase on every read.
    if (session.estOuverte())
        session.get_serveurEVSE()->set_phase_id(phasePourServeur(monophase, session.get_phaseReseau()));
}

void ConnecteurMD3::set_monophase(bool mono)
{
    if (mono == monophase)
        return;
    journaliser(get_nom(), NIVEAU_INFO,
                std::string("Mono/Tri sensor : ") + (mono ? "MONO" : "TRI") + " detected");
    monophase = mono;
}

int ConnecteurMD3::statutDepuisCarte() const
{
    switch (etatSocle.load()) {
    case 0:
    case 5: return STATUT_DISPONIBLE;
    case 1: return STATUT_PREPARATION;
    case 2: return STATUT_EN_CHARGE;
    case 3:
    case 4: return STATUT_EN_DEFAUT;
    default: return statutActuel();
    }
}

bool ConnecteurMD3::estVehiculeConnecte() const
{
    const unsigned prise = etatPrise;
    return prise >= 2 && prise <= 6;
}

bool ConnecteurMD3::vehiculeConnecte(bool& invalide) const
{
    const unsigned prise = etatPrise;
    // Plug 1 or 7 to 9 means no vehicle, and 2 to 6 a vehicle; any other value, such as 0, is
    // flagged invalid.
    if (prise == 1 || (prise >= 7 && prise <= 9))
        return false;
    if (prise >= 2 && prise <= 6)
        return true;
    invalide = true;
    return false;
}

bool ConnecteurMD3::priseOccupee(bool& invalide) const
{
    const unsigned cable = etatCable;
    // Cable state 0 or 5 is free, 1 to 4 is occupied, and any other value is invalid.
    if (cable == 0 || cable == 5)
        return false;
    if (cable >= 1 && cable <= 4)
        return true;
    invalide = true;
    return false;
}

void ConnecteurMD3::actualiserCable()
{
    CablePhy& cable = get_cables().get_cableVehicule();
    bool invalide = false;
    const bool branche = cable.estAttache() ? vehiculeConnecte(invalide) : priseOccupee(invalide);
    // An invalid reading (such as the plug state before the first board read) leaves the cable.
    if (!invalide)
        cable.set_branche(branche);
}

std::string ConnecteurMD3::decrire() const
{
    // Three phases at 230 V unless single-phase: 16 A gives 11040 W (11.04 kW) three-phase, or
    // 3.68 kW single-phase.
    return texteKilowatts(courant.load() * (monophase ? 1 : 3) * 230 / 1000.0);
}
