/*
 * Keeps a unit's availability and status, logs every change, and stores the unit's maintenance
 * forcing in a per-unit file so it survives a reboot. EtatUnite holds two ValeurEtat values. A
 * status change rederives availability unless the unit is forced; forcer sets or lifts the forced
 * value and may save it; restaurerMaintenance reads the file back and goes through forcer.
 * UniteDeControle owns the state and the reservation holder, both made by creerEtats.
 */
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"

#include "Configuration/fichier_station.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "system/atomic_file.h"
#include "system/station_path.h"

#include <sstream>

namespace {

const std::string texteForcage = "disponibilité:   INOPERATIVE / FORCED";

}  // namespace

std::string texteDisponibilite(int valeur)
{
    switch (valeur) {
    case DISPONIBILITE_OPERATIVE: return "OPERATIVE";
    case DISPONIBILITE_INOPERATIVE: return "INOPERATIVE";
    case DISPONIBILITE_INOPERATIVE_FORCEE: return "INOPERATIVE / FORCED";
    default: return "inconnue";
    }
}

std::string texteStatut(int valeur)
{
    static const char* const textes[] = {"DISPONIBLE",   "OCCUPE",      "RESERVE",
                                         "INDISPONIBLE", "EN DEFAUT",   "EN CHARGE",
                                         "PREPARATION",  "PAUSE EVSE",  "PAUSE EV",
                                         "FIN DE CHARGE"};
    // The status value indexes the table directly, so the table's order follows the status
    // constants; any value outside 0..STATUT_FIN_DE_CHARGE reads inconnu.
    return valeur >= 0 && valeur <= STATUT_FIN_DE_CHARGE ? textes[valeur] : "inconnu";
}

ValeurEtat::ValeurEtat(const std::string& nom_) : nom(nom_) {}

void ValeurEtat::affecterDisponibilite(int nouvelle)
{
    valeur = nouvelle;
    journaliser(nom, NIVEAU_INFO, champLogGauche("avail.", 11) + "| " + texteDisponibilite(nouvelle));
}

void ValeurEtat::affecterStatut(int nouveau)
{
    valeur = nouveau;
    journaliser(nom, NIVEAU_INFO, champLogGauche("statut", 11) + "| " + texteStatut(nouveau));
}

bool ValeurEtat::estOccupe() const
{
    const int v = valeur;
    // Occupied means plain OCCUPE or any status from EN_CHARGE through FIN_DE_CHARGE.
    return v == STATUT_OCCUPE || (v >= STATUT_EN_CHARGE && v <= STATUT_FIN_DE_CHARGE);
}

EtatUnite::EtatUnite(const std::string& nom_, UniteDeControle* unite_)
    : unite(unite_), nom(nom_), disponibilite(nom_), statut(nom_)
{
}

int EtatUnite::disponibilitePourStatut(int valeur)
{
    // Unavailable, fault and any out-of-range status give INOPERATIVE; every other status in range
    // gives OPERATIVE.
    return valeur == STATUT_INDISPONIBLE || valeur == STATUT_EN_DEFAUT || valeur < 0 ||
                   valeur > STATUT_FIN_DE_CHARGE
               ? DISPONIBILITE_INOPERATIVE
               : DISPONIBILITE_OPERATIVE;
}

bool EtatUnite::changerStatut(int nouveau)
{
    // When the value is the same, nothing is logged and false is returned.
    if (statut.get_valeur() == nouveau)
        return false;
    statut.affecterStatut(nouveau);
    // A forced unit keeps its forcing whatever its status does.
    if (!disponibilite.estForcee())
        deduireDisponibilite();
    return true;
}

void EtatUnite::forcer(bool force, bool sauver)
{
    if (force) {
        journaliser(nom, NIVEAU_INFO, texteForcage + " => activée");
        set_disponibilite(DISPONIBILITE_INOPERATIVE_FORCEE);
    } else {
        journaliser(nom, NIVEAU_INFO, texteForcage + " => désactivée");
        // Lifting the forcing goes back to what the status implies, so an INDISPONIBLE unit
        // becomes INOPERATIVE.
        deduireDisponibilite();
    }
    if (sauver)
        sauverMaintenance(force);
}

void EtatUnite::set_forceParParent(bool drapeau)
{
    // The parent flag is kept apart from the unit's own value, so clearing it never lifts the
    // unit's own forcing. It is logged only when it changes.
    if (disponibilite.estForceeParParent() == drapeau)
        return;
    journaliser(nom, NIVEAU_INFO,
                texteForcage + (drapeau ? " => activée (sur parent)" : " => désactivée (sur parent)"));
    disponibilite.set_forceeParParent(drapeau);
}

void EtatUnite::deduireDisponibilite()
{
    set_disponibilite(disponibilitePourStatut(statut.get_valeur()));
}

void EtatUnite::set_disponibilite(int valeur)
{
    // Logs only when the value really changes.
    if (disponibilite.get_valeur() != valeur)
        disponibilite.affecterDisponibilite(valeur);
}

std::string EtatUnite::cheminMaintenance() const
{
    // One file per unit id: unit 20 uses availability_save_20.txt, resolved through the station
    // path.
    return plateforme::stationPath("/home/root/availability_save_" + std::to_string(unite->get_id()) +
                                   ".txt");
}

void EtatUnite::sauverMaintenance(bool force)
{
    const std::string texte = force ? "true" : "false";
    // A failed write leaves the old file whole; the state in memory has changed all the same,
    // but the forcing will not survive a reboot.
    if (plateforme::writeFileAtomically(cheminMaintenance(), texte))
        journaliser(nom, NIVEAU_INFO, "Maintenance mode : saved (set to " + texte + ")");
    else
        journaliser(nom, NIVEAU_ERREUR, "Maintenance mode : save failed (set to " + texte +
                                            ") -> " + cheminMaintenance());
    // The file system is synced whether or not the write succeeded.
    synchroniserFS();
}

void EtatUnite::restaurerMaintenance()
{
    const std::string chemin = cheminMaintenance();
    journaliser(nom, NIVEAU_INFO, "Maintenance mode : restoration");
    std::string contenu;
    const plateforme::ReadResult lecture = lireFichierStation(nom, chemin, contenu, true);
    bool force = false;
    bool erreur = !lecture;
    std::istringstream fichier(contenu);
    std::string ligne;
    // The first line that estVrai accepts forces the unit, while an empty line met before it marks
    // the file as damaged. A file holding only "false", or an empty file, gives no forcing and no
    // error; a file of an empty line followed by "true" counts as damaged.
    while (!erreur && std::getline(fichier, ligne)) {
        if (ligne.empty()) {
            erreur = true;
        } else if (estVrai(ligne)) {
            force = true;
            break;
        }
    }
    if (erreur) {
        // A first start has no file yet: no fault, the file is written below.
        const int niveau =
            lecture.status == plateforme::ReadResult::missing ? NIVEAU_INFO : NIVEAU_ATTENTION;
        journaliser(nom, niveau, "Maintenance : error while loading (" + chemin + ")");
        force = false;
    }
    // A missing or damaged file is rewritten with "false"; a refused one is left as it is.
    forcer(force, erreur && !estFichierRefuse(lecture));
}

UniteDeControle::UniteDeControle(unsigned id_) : id(id_) {}

UniteDeControle::~UniteDeControle() = default;

void UniteDeControle::creerEtats(const std::string& nomEtat, const std::string& nomReservation)
{
    etat = std::make_unique<EtatUnite>(nomEtat, this);
    reservationUnite = std::make_unique<ReservationUnite>(nomReservation);
}
