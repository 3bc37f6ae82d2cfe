/*
 * Keeps the delayed-charge list under its mutex and derives from it a request's position and its
 * estimated wait. The launch step arms a 10 s wait when it sees a request and no shared charge
 * launched. At the deadline it checks again, removes the oldest request and starts it on its lane.
 * Searches keep the last match, so with duplicate requests the newest one is found. The public
 * methods take the mutex; indice and estimation take none and run under a caller's lock.
 */
#include "Boucle/charges_differees.h"

#include "Configuration/temps_stationnement.h"
#include "Configuration/etat_global.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "common/log.h"
#include "system/clock.h"

#include <cstdio>

namespace {

// Seconds in a day; the estimate wraps at it, so a total of 25 h shows 01:00:00.
constexpr long JOUR = 24 * 3600;

std::string decrire(const ChargeDifferee& c)
{
    return "ID " + c.id + ", voie " + std::to_string(c.voie) + ", temps " + c.temps;
}

bool memeDemande(const ChargeDifferee& a, const ChargeDifferee& b)
{
    // The cancelled flag is not compared here; indice adds it when asked.
    return a.id == b.id && a.voie == b.voie && a.temps == b.temps;
}

// What is left of the shared charge running, in whole seconds: the selected time minus the time
// charged, of the last shared lane whose sequence runs (0 once the time is reached).
long resteChargePartagee()
{
    long reste = 0;
    for (VoieDeCharge* voie : listeVoies) {
        if (!voie->get_sequenceEnCours() || voie->estIndependante())
            continue;
        const long long selection = voie->get_tempsSelectionne().msecsSinceStartOfDay();
        // Selected time in ms since midnight minus elapsed ms. For example, 01:30:00 is 5 400 000
        // ms; with 5 000 000 elapsed, 400 s are left.
        const long long difference = selection - voie->get_infosCharge()->get_chronometre()->elapsed();
        // A later lane overrides an earlier one, an overrun gives 0, and an exact 0 keeps the
        // value of an earlier lane.
        if (difference != 0)
            reste = difference > 0 ? static_cast<long>(difference / 1000) : 0;
    }
    return reste;
}

}  // namespace

void ChargesDifferees::log(int niveau, const std::string& texte) const
{
    journaliser(tag, niveau, texte);
}

void ChargesDifferees::ajouter(const ChargeDifferee& charge)
{
    std::lock_guard<std::mutex> verrou(mutex);
    log(NIVEAU_INFO, "[listeChargeDifferees_ajouter] Ajout en liste de charges différées: " +
                         decrire(charge));
    liste.push_back(charge);
}

int ChargesDifferees::indice(const ChargeDifferee& charge, bool memeEtat) const
{
    int trouve = -1;
    // The scan runs to the end, so the last match wins.
    for (std::size_t k = 0; k < liste.size(); ++k)
        if (memeDemande(liste[k], charge) && (!memeEtat || liste[k].annulee == charge.annulee))
            trouve = static_cast<int>(k);
    return trouve;
}

int ChargesDifferees::retirer(const ChargeDifferee& charge)
{
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string debut = "[listeChargeDifferees_retirer] ";
    log(NIVEAU_INFO, debut + "Retrait de liste de charges différées: " + decrire(charge));
    log(NIVEAU_INFO, debut + "Liste des charges différées existantes:");
    for (std::size_t k = 0; k < liste.size(); ++k)
        log(NIVEAU_INFO, debut + "  n°" + std::to_string(k + 1) + " - " + decrire(liste[k]));
    // With memeEtat true, a cancelled request matches only a cancelled entry, so the removal of
    // cancelled requests never takes a live duplicate.
    const int k = indice(charge, true);
    if (k < 0) {
        log(NIVEAU_ERREUR, debut + "Charge différée non trouvée dans la liste");
        return -1;
    }
    log(NIVEAU_INFO, debut + "Correspondance trouvée avec élément n° " + std::to_string(k + 1));
    log(NIVEAU_INFO, debut + "Retrait en liste de l'élément n° " + std::to_string(k + 1));
    liste.erase(liste.begin() + k);
    return 0;
}

void ChargesDifferees::annuler(const ChargeDifferee& charge)
{
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string debut = "[listeChargeDifferees_annuler] ";
    log(NIVEAU_INFO, debut + "Annulation demandée de la charge différée: " + decrire(charge));
    // Either state matches, so cancelling twice marks the same entry again.
    const int k = indice(charge, false);
    if (k < 0) {
        log(NIVEAU_ERREUR, debut + "Charge différée non trouvée dans la liste");
        return;
    }
    log(NIVEAU_INFO, debut + "   -> annulation mémorisée ");
    liste[static_cast<std::size_t>(k)].annulee = true;
}

std::optional<ChargeDifferee> ChargesDifferees::trouverID(const std::string& id) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    std::optional<ChargeDifferee> trouvee;
    for (const ChargeDifferee& c : liste)
        if (c.id == id)
            trouvee = c;
    return trouvee;
}

bool ChargesDifferees::existe() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return !liste.empty();
}

int ChargesDifferees::position(const ChargeDifferee& charge) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    const int k = indice(charge, false);
    // The 0-based index becomes a position from 1: the second entry gives 2.
    return k < 0 ? -1 : k + 1;
}

int ChargesDifferees::prochainePosition() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return static_cast<int>(liste.size()) + 1;
}

std::string ChargesDifferees::estimationTemps(const ChargeDifferee& charge) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    const int k = indice(charge, false);
    // A request not found counts every entry, as a new request would.
    return estimation(k < 0 ? static_cast<int>(liste.size()) : k);
}

std::string ChargesDifferees::prochaineEstimationTemps() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return estimation(static_cast<int>(liste.size()));
}

std::string ChargesDifferees::estimation(int avant) const
{
    long attente = 0;
    for (int k = 0; k < avant; ++k)
        attente += minutesStationnement(liste[static_cast<std::size_t>(k)].temps) * 60L;
    const long total = (resteChargePartagee() % JOUR + attente % JOUR) % JOUR;
    // After the wrap the hours stay under 24, so "hh:mm:ss" and its terminator fit in 16 bytes.
    char texte[16];
    std::snprintf(texte, sizeof texte, "%02ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
    return texte;
}

void ChargesDifferees::lancer()
{
    const auto maintenant = plateforme::horloge().monotonic();
    if (attente && maintenant < echeance)
        return;
    // The first pass only arms the wait, and only when a request exists and no shared charge is
    // launched.
    if (!attente) {
        if (existe() && !existeChargePartageeLancee()) {
            echeance = maintenant + ATTENTE_LANCEMENT;
            attente = true;
        }
        return;
    }
    // At the deadline the wait is disarmed and the state is read again, since it may have changed
    // during the 10 s.
    attente = false;
    std::optional<ChargeDifferee> premiere;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        if (!liste.empty())
            premiere = liste.front();
    }
    // A shared charge launched during the wait cancels this launch; a later pass arms a new wait.
    if (!premiere || existeChargePartageeLancee())
        return;
    const std::string debut = "---- > Charge différée sur voie " + std::to_string(premiere->voie);
    log(NIVEAU_INFO, debut + " -> ID: " + identifiantJournal(premiere->id));
    log(NIVEAU_INFO, debut + " -> temps: " + premiere->temps);
    log(NIVEAU_INFO, debut + " -> lancement ");
    // The request is held by value in premiere, so it survives its removal. If the lane is not
    // found, the request is gone and only logged.
    retirer(*premiere);
    if (VoieDeCharge* voie = trouverVoie(premiere->voie))
        lancerCharge(*voie, premiere->id, premiere->temps, 0, "", false);
    else
        log(NIVEAU_ERREUR, "---- > Commande start sur voie" + std::to_string(premiere->voie) +
                               " -> start non effectué, voie non trouvée ");
}

void ChargesDifferees::retirerAnnulees()
{
    // A copy is used so that retirer, which takes the non-recursive mutex itself, can be called
    // for each cancelled request without this lock being held.
    std::deque<ChargeDifferee> copie;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        copie = liste;
    }
    for (const ChargeDifferee& c : copie) {
        if (!c.annulee)
            continue;
        log(NIVEAU_INFO, "[listeChargeDifferees_retirerAnnulees]   - " + decrire(c) +
                             " ---> annulée, suppression");
        retirer(c);
    }
}
