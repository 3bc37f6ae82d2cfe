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
    const bool change = valeur ? detenteurs.insert(idVoie).second : detenteurs.erase(idVoie) != 0;
    if (!change || detenteurs.empty() == !actif)
        return;
    actif = !detenteurs.empty();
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
