#include "remote_management/gestionnaire_smart_charging.h"
#include "remote_management/situation_voie.h"

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"


Gestionnaire_Smart_Charging::Gestionnaire_Smart_Charging(const std::string& chemin) : stock(chemin)
{
    set_stockProfilsCharge(&stock);
}

Gestionnaire_Smart_Charging::~Gestionnaire_Smart_Charging()
{
    set_stockProfilsCharge(nullptr);
}

void Gestionnaire_Smart_Charging::calculer_limite(VoieDeCharge& voie)
{
    Connecteur* c = connecteurDeVoie(voie);
    if (c == nullptr)
        return;
    const SituationConnecteur s = situationVoie(voie);
    if (s.transaction)
        for (int32_t id : txProfilsPerimes(stock, s.connecteur, *s.transaction))
            stock.supprimer(id, std::nullopt, std::nullopt, std::nullopt);
    const Instant t = instantStation();
    LimitesEnergie& limites = c->get_limitesEnergie();
    limites.set_limiteProfils(limiteProfils(stock, s, t));
    // The pMax record knows no "none": 0 there, as for a limit of 0, which the station model
    // never applies as a maximum power (the charge sequences hold the charge instead).
    set_limite_connecteur(limites, limiteConnecteur(stock, s, t).value_or(0));
}
