/*
 * Decodes a CHAdeMO board's data group into an error state, charge phase, end condition, voltage
 * and current. From these it derives a proposed status, a stopped test and a power text. Its
 * defaults (error 2, phase 5) read as a fault and as stopped until the board has been read.
 */
#include "Modeles/Elements/PointDeCharges/connecteur_chademo.h"

#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"

std::string texteConditionChademo(unsigned condition)
{
    static const char* const textes[] = {"NONE",
                                         "CHARGER_BY_FLAG_STOP",
                                         "CHARGER_BY_TIME_REACH",
                                         "CHARGER_BY_UNDER_POWER_LIMIT",
                                         "VEHICLE_BY_FLAG_STOP",
                                         "VEHICLE_BY_FLAG_VEHICLE_CHARGING",
                                         "VEHICLE_BY_CURRENT_REQUEST"};
    // Conditions beyond the seven entries read UNDEFINED; for example, 7.
    return condition < sizeof textes / sizeof textes[0] ? textes[condition] : "UNDEFINED";
}

ConnecteurCHADEMO::ConnecteurCHADEMO(unsigned id, AdresseEVSE adresse)
    : Connecteur(id), session(id, adresse)
{
    set_drapeauType(true);
    get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    get_infosEcran().set_icone(ICONE_DC_CHADEMO, 1);
    set_delaiMaxLancement(210);
}

ConnecteurCHADEMO::~ConnecteurCHADEMO() = default;

void ConnecteurCHADEMO::majDepuisCarte(const Esclave& carte, unsigned groupe)
{
    // 51 is the highest register read; if it is missing, the previous values stay.
    if (!registresPresents(carte, groupe, 51))
        return;
    const TableRegistres& c = carte.C();
    const int g = static_cast<int>(groupe);
    etatErreur = static_cast<unsigned>(c.lire(g, 10));
    phaseCharge = static_cast<unsigned>(c.lire(g, 25));
    set_etatChademo(static_cast<unsigned>(c.lire(g, 35)));
    tension = static_cast<unsigned>(c.lire(g, 50));
    courant = static_cast<unsigned>(c.lire(g, 51));
}

void ConnecteurCHADEMO::set_etatChademo(unsigned condition)
{
    // The end condition is logged only when it changes.
    if (condition == etatChademo)
        return;
    journaliser(get_nom(), NIVEAU_INFO,
                "Stop normal -> conditon = " + texteConditionChademo(condition));
    etatChademo = condition;
}

int ConnecteurCHADEMO::statutDepuisCarte() const
{
    return statutCarteDC(etatErreur, phaseCharge);
}

bool ConnecteurCHADEMO::arreteeSelon(unsigned erreur, unsigned phase)
{
    // Stopped on any error from 1 to 4, or with no error at phase 5 only; for example, error 0 at
    // phase 3 is still running.
    return (erreur >= 1 && erreur <= 4) || (erreur == 0 && phase == 5);
}

bool ConnecteurCHADEMO::estChargeArretee() const
{
    return arreteeSelon(etatErreur, phaseCharge);
}

bool ConnecteurCHADEMO::estHorsFinDeCharge() const
{
    const unsigned phase = phaseCharge;
    // Example: error 0 at phase 3 gives false; error 1 at phase 3, or error 0 at phase 5, gives
    // true.
    return !(etatErreur == 0 && phase >= 2 && phase <= 4);
}

std::string ConnecteurCHADEMO::decrire() const
{
    // The product divided by 1000 gives the kW figure; for example, 400 and 100 give 40000, shown
    // as 40.00.
    const uint32_t produit = tension.load() * courant.load();
    return texteKilowatts(produit / 1000.0);
}
