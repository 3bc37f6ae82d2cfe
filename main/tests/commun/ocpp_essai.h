#pragma once
// What the OCPP client's tests share: a station root, a model of two charge points (BORNE-A
// numbered 1, BORNE-B numbered 2) published as the station's model, the station information
// and interface configuration, a manual station clock, the console sent to a file, stub machine
// commands that record their calls, and the scripted central system of tools/central_ocpp run
// as a real peer on a free loopback port.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "centrale_ocpp.h"
#include "commande_essai.h"
#include "console_fichier.h"
#include "ihm/config_ihm.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>


#include <filesystem>

class OcppEssai : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        razEtatGlobal();
        plateforme::installerHorloge(&horloge);
        console.capturer(racine.chemin() + "/console.log");
        modele.construireModele();
        set_model(&modele);
        pdcA()->get_infosOCPP()->set_identity("BORNE-A", false);
        pdcB()->get_infosOCPP()->set_identity("BORNE-B", false);
        infos.set_identity("STATION", false);
        set_infosBorne(&infos);
        config.set_port_ecoute(8080);
        set_configIHM(&config);
        // Machine commands answer 0 and record their arguments.
        installerCommandeEssai(racine, "hwclock");
        installerCommandeEssai(racine, "date");
    }

    void TearDown() override
    {
        plateforme::installerHorloge(nullptr);
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
        set_configIHM(nullptr);
        set_infosBorne(nullptr);
        set_model(nullptr);
    }

    PDC* pdcA() const { return modele.get_PDCs().at(0); }
    PDC* pdcB() const { return modele.get_PDCs().at(1); }

    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1750000000)};
    ConsoleFichier console;
    ModeleOcppEssai modele;
    ChargePointInfos infos;
    ConfigIHM config{racine.chemin("/home/root/setup.xml")};
};
