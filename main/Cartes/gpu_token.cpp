#include "Cartes/gpu_token.h"

#include "system/clock.h"

void GPU_Token::relancerMinuterie()
{
    minuterieLancee = true;
    echeance = plateforme::horloge().monotonic() + PERIODE;
}

void GPU_Token::set_actif(unsigned idVoie, bool valeur)
{
    std::lock_guard<std::mutex> verrou(mutex);
    if (valeur)
        detenteurs.insert(idVoie);
    else
        detenteurs.erase(idVoie);
    // On exactly while some lane holds it: only the first hold and the last give-back switch it.
    if (detenteurs.empty() != actif)
        return;
    actif = !actif;
    if (actif) {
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
