/*
 * Answers questions about the global lane list for the screen logic, and starts a charge on a
 * lane. The finders share derniereVoie, which walks every lane and keeps the last match. The
 * tables share tableVoies, which fills a 90-slot array indexed by lane id. lancerCharge writes the
 * start parameters, commands the lane, and undoes its writes when the command fails.
 */
#include "Contexte/requetes_voies.h"

#include "Configuration/etat_global.h"
#include "Configuration/temps_stationnement.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "common/log.h"

namespace {

const std::string TAG = "CTX";

// Unlike tableVoies, disabled lanes are considered here too; a null result means that no lane
// matched.
template <class Condition>
VoieDeCharge* derniereVoie(Condition condition)
{
    VoieDeCharge* trouvee = nullptr;
    for (VoieDeCharge* voie : listeVoies)
        if (condition(*voie))
            trouvee = voie;
    return trouvee;
}

// Slots of disabled lanes, of ids absent from the list, and of ids 90 and above stay false; a lane
// with id 95 is skipped rather than written out of range.
template <class Condition>
TableVoies tableVoies(Condition condition)
{
    TableVoies table{};
    for (VoieDeCharge* voie : listeVoies)
        if (voie->get_enabled() && voie->get_id() < table.size())
            table[voie->get_id()] = condition(*voie);
    return table;
}

bool statutPermis(int statut)
{
    return statut == STATUT_DISPONIBLE || statut == STATUT_RESERVE;
}

}  // namespace

VoieDeCharge* trouverVoie(unsigned id)
{
    return derniereVoie([id](const VoieDeCharge& v) { return v.get_id() == id; });
}

VoieDeCharge* trouverVoiePartageeLancee()
{
    return derniereVoie([](const VoieDeCharge& v) {
        return !v.estIndependante() && v.get_chargeLanceeOuEnAttente();
    });
}

bool existeChargePartageeLancee()
{
    return trouverVoiePartageeLancee() != nullptr;
}

VoieDeCharge* trouverVoieIndependanteLancee()
{
    return derniereVoie([](const VoieDeCharge& v) {
        return v.estIndependante() && v.get_chargeLanceeOuEnAttente();
    });
}

VoieDeCharge* trouverVoieIndependanteDeLId(const std::string& id, const std::string& parentId)
{
    // The charge info is read only for independent lanes whose charge is launched or waiting. An
    // empty parentId turns the parent match off, so only the user id counts.
    return derniereVoie([&](VoieDeCharge& v) {
        if (!v.estIndependante() || !v.get_chargeLanceeOuEnAttente())
            return false;
        const InfosCharge& charge = *v.get_infosCharge();
        return charge.estIdentifiant(id) || (!parentId.empty() && charge.estParentId(parentId));
    });
}

bool existeVoieIndependanteLibre()
{
    return derniereVoie([](const VoieDeCharge& v) {
               return v.estIndependante() && !v.get_sequenceEnCoursOuEnAttente();
           }) != nullptr;
}

bool voieEstPermise(const VoieDeCharge& voie)
{
    return statutPermis(voie.get_statutConnecteur()) && !voie.get_chargeLanceeOuEnAttente();
}

TableVoies voiesEnCharge()
{
    return tableVoies([](const VoieDeCharge& v) { return v.get_sequenceEnCoursOuEnAttente(); });
}

TableVoies voiesDisponibles()
{
    return tableVoies([](const VoieDeCharge& v) { return statutPermis(v.get_statutConnecteur()); });
}

bool lancerCharge(VoieDeCharge& voie, const std::string& id, const std::string& temps,
                  unsigned puissance, const std::string& parentId, bool force)
{
    const std::string debut = "---- > Commande start sur voie " + std::to_string(voie.get_id());
    Connecteur* connecteur = voie.get_connecteur();
    // The records of a running charge are its own: a second start must not touch them.
    if (voie.get_sequenceEnCoursOuEnAttente() || connecteur == nullptr) {
        journaliser(TAG, NIVEAU_ERREUR, debut + " -> start non effectué ");
        return false;
    }
    // The previous values are captured before any write, so that a refused command can restore all
    // four.
    InfosCharge& charge = *voie.get_infosCharge();
    const std::string idAvant = charge.get_idTag();
    const std::string parentAvant = charge.get_parentId();
    const QTime tempsAvant = voie.get_tempsSelectionne();
    const unsigned puissanceAvant = connecteur->get_infosPuissance().get_puissanceMaxSouhaitee();

    charge.set_idTag(id);
    charge.set_parentId(parentId);
    journaliser(TAG, NIVEAU_INFO, debut + " -> ID: " + identifiantJournal(id));
    // minutesStationnement gives 0 for an unrecognised text; otherwise the minutes become a time
    // of day, so 90 gives 01:30. The fallback is 8 h for independent lanes, and 23:59 for shared
    // ones, logged as "24 h".
    const int minutes = minutesStationnement(temps);
    std::string texte = temps;
    if (minutes != 0) {
        voie.set_tempsSelectionne(QTime(minutes / 60, minutes % 60));
    } else {
        journaliser(TAG, NIVEAU_INFO, debut + " -> temps non reconnu");
        voie.set_tempsSelectionne(voie.estIndependante() ? QTime(8, 0) : QTime(23, 59));
        texte = voie.estIndependante() ? "8 h" : "24 h";
    }
    journaliser(TAG, NIVEAU_INFO, debut + " -> temps: " + texte);
    connecteur->get_infosPuissance().set_puissanceMaxSouhaitee(puissance);

    // Any nonzero result from the command counts as a refusal.
    if (voie.executerCommande(COMMANDE_LANCEMENT, force) != 0) {
        charge.set_idTag(idAvant);
        charge.set_parentId(parentAvant);
        voie.set_tempsSelectionne(tempsAvant);
        connecteur->get_infosPuissance().set_puissanceMaxSouhaitee(puissanceAvant);
        journaliser(TAG, NIVEAU_ERREUR, debut + " -> start non effectué ");
        return false;
    }
    journaliser(TAG, NIVEAU_INFO, debut + " -> start effectué ");
    return true;
}

void arreterVoiesPourReset(int raison)
{
    // For each lane with a launched or waiting charge, the reason is given and the reset mark set
    // before the stop command, so the stop sees both; the plug is released last. Lanes with
    // nothing launched are left alone.
    for (VoieDeCharge* voie : listeVoies) {
        if (!voie->get_chargeLanceeOuEnAttente())
            continue;
        voie->donnerRaisonArret(raison);
        voie->set_arreteePourReset(true);
        voie->executerCommande(COMMANDE_ARRET, false);
        voie->deverrouillerPrise();
    }
}
