#pragma once
// What the station model's tests share: a Qt application for the objects that arm timers, the
// sample set-up file, a model of two charge points and four connectors of different kinds, and
// the log lines of a captured output without their date.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "racine_station.h"

#include <QCoreApplication>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline void assurerAppliQt()
{
    static int argc = 1;
    static char nom[] = "station_modele_tests";
    static char* argv[] = {nom, nullptr};
    static QCoreApplication* appli =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)appli;
}

inline std::string lireFichierTexte(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void installerSetupEssai(const RacineStation& racine)
{
    racine.ecrire("/home/root/setup.xml", lireFichierTexte(GOLDEN_DIR "/setup_modele.xml"));
}

// Charge point 10: EF 11, mode 3 type 2 12; charge point 20: CHAdeMO 21, CCS Combo 22; built on
// the bare station model or on the full one (Model).
template <class Base>
class ModeleDeuxPDC : public Base {
protected:
    void construire() override
    {
        PDC* ac = this->creerPDC();
        ac->creerConnecteurEF();
        ac->creerConnecteurMD3Type2();
        PDC* dc = this->creerPDC();
        dc->creerConnecteurCHADEMO();
        dc->creerConnecteurCOMBO();
    }
};
using ModeleEssai = ModeleDeuxPDC<SysModel>;
// The same on the full station model, for the tests that publish it as the program does
// (set_model), so that the OCPP queue finds the charge point of each request.
using ModeleOcppEssai = ModeleDeuxPDC<Model>;

// The captured lines without their date ("[dd/mm/yyyy HH:MM:SS]", 21 characters).
inline std::string sansDates(const std::string& sortie)
{
    std::istringstream flux(sortie);
    std::string ligne, resultat;
    while (std::getline(flux, ligne))
        resultat += (ligne.size() > 21 && ligne[0] == '[' ? ligne.substr(21) : ligne) + '\n';
    return resultat;
}
