#include "Cartes/gpu_token.h"

#include "system/clock.h"

void GPU_Token::relancerMinuterie()
{
    minuterieLancee = true;
    echeance = plateforme::horloge().monotonic() + PERIODE;
}

void GPU_Token::set_actif(bool valeur)
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (valeur == actif)
        return;
    actif = valeur;
    if (valeur) {
        relancerMinuterie();
        return;
    }
    minuterieLancee = false;
    emit event_requete_commande_stop();
}

void GPU_Token::actualiser()
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (!actif)
        return;
    if (minuterieLancee && plateforme::horloge().monotonic() < echeance)
        return;
    emit event_requete_commande();
    relancerMinuterie();
}
