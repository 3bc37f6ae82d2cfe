#pragma once
// What the identification tests share: a station root with the sample set-up (charge point 10
// is "BORNE-A", 20 is "BORNE-B"), the station clock at a fixed date in the Paris time zone, the
// station information, and a model of a chosen number of charge points (an EF and a mode-3
// connector each) published as the station's model.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "modele_essai.h"
#include "oracle_otp.h"
#include "system/clock.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ModeleIdentification : public Model {
public:
    explicit ModeleIdentification(int pdcs) : nombre(pdcs) {}

protected:
    void construire() override
    {
        for (int i = 0; i < nombre; ++i) {
            PDC* pdc = creerPDC();
            pdc->creerConnecteurEF();
            pdc->creerConnecteurMD3Type2();
        }
    }

private:
    const int nombre;
};

// 1 June 2024 12:00:00 UTC (14:00 in Paris).
constexpr time_t DATE_ESSAI = 1717243200;

class EssaiIdentification : public testing::Test {
protected:
    explicit EssaiIdentification(int pdcs = 2) : nombrePDC(pdcs) {}

    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        ancienTZ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        horloge.setWall(std::chrono::system_clock::from_time_t(DATE_ESSAI));
        plateforme::installerHorloge(&horloge);
        razEtatGlobal();
        assurerAppliQt();
        installerSetupEssai(racine);
        set_infosBorne(&infos);
        testing::internal::CaptureStdout();
        modele = std::make_unique<ModeleIdentification>(nombrePDC);
        modele->construireModele();
        testing::internal::GetCapturedStdout();
        set_model(modele.get());
    }

    void TearDown() override
    {
        set_model(nullptr);
        set_infosBorne(nullptr);
        razEtatGlobal();
        plateforme::installerHorloge(nullptr);
        if (ancienTZ)
            ::setenv("TZ", ancienTZ->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    void avancer(std::chrono::seconds duree) { horloge.advance(duree); }
    time_t maintenant() const
    {
        return std::chrono::system_clock::to_time_t(horloge.wall());
    }

    std::string cheminUtilisateurs() const { return racine.chemin("/home/root/users.xml"); }

    // The UIDs of one list of the users file, in order; "-" when the list is not there.
    std::vector<std::string> uids(const char* type, int pdc) const
    {
        tinyxml2::XMLDocument document;
        if (document.LoadFile(cheminUtilisateurs().c_str()) != tinyxml2::XML_SUCCESS)
            return {"-"};
        const tinyxml2::XMLElement* racineUsers = document.FirstChildElement("USERS");
        const tinyxml2::XMLElement* trouvee = nullptr;
        for (const tinyxml2::XMLElement* l = racineUsers ? racineUsers->FirstChildElement("list")
                                                         : nullptr;
             l != nullptr; l = l->NextSiblingElement("list")) {
            if (l->Attribute("type", type) && l->IntAttribute("pdc", 0) == pdc)
                trouvee = l;
        }
        if (trouvee == nullptr)
            return {"-"};
        std::vector<std::string> liste;
        for (const tinyxml2::XMLElement* u = trouvee->FirstChildElement("user"); u != nullptr;
             u = u->NextSiblingElement("user"))
            liste.push_back(u->Attribute("UID") ? u->Attribute("UID") : "");
        return liste;
    }

    RacineStation racine;
    plateforme::ManualClock horloge;
    ChargePointInfos infos;
    std::unique_ptr<ModeleIdentification> modele;

private:
    const int nombrePDC;
    std::optional<std::string> ancienTZ;
};
