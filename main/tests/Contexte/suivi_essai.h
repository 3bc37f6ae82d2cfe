#pragma once
// What the status-notifier and presence-tracker tests share: the lane tests' station (root,
// model, AC board, manual clock) with the station information, an OCPP manager that records
// the requests, and enabled lanes on the AC board whose status notifications are switched on.

#include "Configuration/chargepointinfos.h"
#include "ocpp/gestion_ocpp.h"
#include "voies_essai.h"
#include "sauvegarde_essai.h"

#include <string>
#include <vector>

class SuiviEssai : public VoiesEssai {
protected:
    void SetUp() override
    {
        VoiesEssai::SetUp();
        set_infosBorne(&infos);
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
    }

    void TearDown() override
    {
        voies.clear();
        listeEsclaves.clear();
        ocpp.reset();
        set_infosBorne(nullptr);
        VoiesEssai::TearDown();
    }

    // An enabled lane of the AC board (data group id - 11) with its status notifications on.
    VoieDeCharge& creerVoie(unsigned id)
    {
        voies.push_back(
            std::make_unique<VoieDeCharge>(id - 11, id, true, ac.get(), ocpp.get(), &modele));
        voies.back()->set_statutsNotifDemarres(true);
        return *voies.back();
    }

    std::vector<RequeteSauvee> requetes(const std::string& action) const
    {
        return requetesSauvees(action);
    }

    void avancer(int millisecondes) { horloge.advance(std::chrono::milliseconds(millisecondes)); }

    ChargePointInfos infos;
    std::unique_ptr<GestionOCPP> ocpp;
    std::vector<std::unique_ptr<VoieDeCharge>> voies;
};
