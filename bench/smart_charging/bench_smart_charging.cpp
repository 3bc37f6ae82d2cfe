// Smart charging's share of a main-loop pass: Gestionnaire_Smart_Charging::calculer_limite for
// 9 enabled lanes (three charge points of three connectors, all charging), with the store full
// (33 profiles: every stack level of the three purposes, Absolute, Recurring and Relative, in W
// and in A). The mean time of one pass's 9 calls is compared with the 100 ms pass: the goal is
// below 1 % (1 ms). Passes to measure: the first argument (10,000 unless given).

#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "modele_essai.h"
#include "racine_station.h"
#include "remote_management/gestionnaire_smart_charging.h"
#include "limite.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class ModeleNeufVoies : public Model {
protected:
    void construire() override
    {
        for (int i = 0; i < 3; ++i) {
            PDC* pdc = creerPDC();
            pdc->creerConnecteurMD3Type2();
            pdc->creerConnecteurMD3Type2();
            pdc->creerConnecteurMD3Type2();
        }
    }
};

DonneesProfil profil(int32_t id, int but, int32_t niveau, uint32_t connecteur, int type)
{
    DonneesProfil d;
    d.id = id;
    d.but = but;
    d.priorite = niveau;
    d.idConnecteur = connecteur;
    d.type = type;
    d.planning.unite = id % 2 == 0 ? UNITE_W : UNITE_A;
    d.planning.debut = 1700000000;
    if (type == RECURRENT)
        d.recurrence = QUOTIDIENNE;
    if (but == TX_PROFILE)
        d.idTransaction = static_cast<int32_t>(connecteur);
    for (int32_t p = 0; p < 4; ++p)
        d.planning.periodes.push_back(
            {p * 3600, static_cast<uint32_t>(d.planning.unite == UNITE_W ? 22000 - 1000 * p : 32 - p), {}});
    return d;
}

}  // namespace

int main(int argc, char* argv[])
{
    const long passes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 10000;
    assurerAppliQt();
    RacineStation racine;
    razEtatGlobal();
    ModeleNeufVoies modele;
    modele.construireModele();
    set_model(&modele);
    EsclaveAC carte("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    std::vector<std::unique_ptr<VoieDeCharge>> voies;
    for (PDC* pdc : modele.get_PDCs())
        for (unsigned n = 1; n <= 3; ++n) {
            const unsigned id = pdc->get_id() + n;
            voies.push_back(std::make_unique<VoieDeCharge>(n - 1, id, true, &carte, nullptr, &modele));
            modele.get_connecteur(id)->get_etat()->changerStatut(STATUT_EN_CHARGE);
            voies.back()->get_infosTransaction()->set_transactionId(static_cast<int32_t>(id));
            voies.back()->set_chargeLancee(true);
            listeVoies.push_back(voies.back().get());
        }
    Gestionnaire_Smart_Charging smartCharging;
    int32_t id = 0;
    for (int but = CHARGE_POINT_MAX; but <= TX_PROFILE; ++but)
        for (int32_t niveau = 0; niveau <= ProfilCharge::PRIORITE_MAX; ++niveau) {
            // TxProfiles on the lanes' own connectors, the others on their charge points.
            const uint32_t connecteur =
                but == TX_PROFILE ? 10 * (1 + niveau % 3) + 1 + niveau / 3 % 3 : 10 * (1 + niveau % 3);
            smartCharging.get_stock().ajouter(
                std::make_shared<const ProfilCharge>(profil(++id, but, niveau, connecteur, niveau % 3)),
                false);
        }
    std::printf("%zu profiles, %zu lanes\n", smartCharging.get_stock().get_profils().size(),
                listeVoies.size());
    const auto debut = std::chrono::steady_clock::now();
    for (long p = 0; p < passes; ++p)
        for (VoieDeCharge* voie : listeVoies)
            smartCharging.calculer_limite(*voie);
    const double microsecondes =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count() /
        static_cast<double>(passes);
    std::printf("smart charging per pass: %.1f us, %.4f %% of the 100 ms pass (goal < 1 %%)\n",
                microsecondes, microsecondes / 1000.0);
    std::printf("limits: ");
    for (VoieDeCharge* voie : listeVoies)
        std::printf("%u=%u ", voie->get_id(),
                    modele.get_connecteur(voie->get_id())->get_limitesEnergie().get_limite());
    std::printf("\n");
    listeVoies.clear();
    set_model(nullptr);
    return juger("smart charging's share of a 100 ms pass", microsecondes / 1000.0, true, 1.0,
                 "%")
               ? 0
               : 1;
}
