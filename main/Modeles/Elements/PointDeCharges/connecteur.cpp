/*
 * Computes a connector's status and reads its board output. actualiserDepuisCarte marks the board
 * silent when its communication state is 0, then lets the kind decode its registers.
 * actualiserDisponibilite combines that silence, the sequence flags written by other threads, the
 * board's proposed status, forced availability and the reservation into one status, logging each
 * flag change once. The static helpers read two registers of a data group straight from the
 * board's table C to tell whether the output is under power; the state stays unknown until both
 * registers have been received.
 */
#include "Modeles/Elements/PointDeCharges/connecteur.h"

#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"

Connecteur::Connecteur(unsigned id) : UniteDeControle(id)
{
    const std::string nom = "CON " + std::to_string(id);
    set_nom(nom);
    creerEtats(nom, nom);
    // The limits take the last decimal digit of the id: id 23 gives 3.
    limitesEnergie = std::make_unique<LimitesEnergie>(id % 10, 1, 0);
    cables = std::make_unique<CablesConnecteur>(nom);
    infosEcran = std::make_unique<InfosEcranConnecteur>(nom);
    infosPuissance = std::make_unique<InfosPuissance>(nom);
    carteLiee = std::make_unique<CarteLiee>(nom);
    paiementConfig = std::make_unique<PaiementConfig>();
}

Connecteur::~Connecteur() = default;

void Connecteur::tracerChangement(const std::string& libelle, bool valeur, bool& dernierTrace)
{
    if (valeur == dernierTrace)
        return;
    journaliser(get_nom(), NIVEAU_INFO,
                "Maj statut: " + libelle + " -> " + (valeur ? "yes" : "no"));
    dernierTrace = valeur;
}

int Connecteur::statutActuel() const
{
    return get_etat()->get_statut().get_valeur();
}

// With no error, the charge phase picks the status: 0 preparing, 1 charging, 2 to 4 ending, 5
// available. Error 1 reads as available and 2 to 4 as a fault. Any other phase or error keeps the
// current status; for example, error 0 with phase 7 returns statutActuel().
int Connecteur::statutCarteDC(unsigned erreur, unsigned phase) const
{
    if (erreur == 0) {
        switch (phase) {
        case 0: return STATUT_PREPARATION;
        case 1: return STATUT_EN_CHARGE;
        case 2:
        case 3:
        case 4: return STATUT_FIN_DE_CHARGE;
        case 5: return STATUT_DISPONIBLE;
        default: return statutActuel();
        }
    }
    if (erreur == 1)
        return STATUT_DISPONIBLE;
    if (erreur >= 2 && erreur <= 4)
        return STATUT_EN_DEFAUT;
    return statutActuel();
}

// Kinds that do not override this return a default-constructed SortieCarte, the same result
// lireRegistres gives when a register is missing.
SortieCarte Connecteur::lireSortie(const Esclave&, unsigned) const
{
    return {};
}

namespace {

// Register numbers within the board's data group: AC socket state and current, and DC error state
// and charge phase. SOCLE_EN_CHARGE is the socket-state value the kinds treat as charging.
constexpr int AC_ETAT_SOCLE = 1;
constexpr int AC_COURANT = 48;
constexpr int SOCLE_EN_CHARGE = 2;
constexpr int DC_ERREUR = 10;
constexpr int DC_PHASE = 25;

// The two registers of the board's group that tell its output; its state stays unknown when
// the table lacks either, or until the board has reported both since the start.
SortieCarte lireRegistres(const Esclave& carte, unsigned groupe, SortieCarte::Lecture lecture,
                          int premier, int second)
{
    const TableRegistres& c = carte.C();
    const int g = static_cast<int>(groupe);
    if (!c.contient(g, premier) || !c.contient(g, second))
        return {};
    // The values are returned even when not yet heard, flagged by pasEncoreEntendue, so callers
    // can tell defaults from reported values; the state is left inconnue here in every case.
    const bool entendue = c.recu(g, premier) && c.recu(g, second);
    return {SortieCarte::inconnue, lecture, c.lire(g, premier), c.lire(g, second), !entendue};
}

}  // namespace

SortieCarte Connecteur::sortieSocleAC(const Esclave& carte, unsigned groupe)
{
    // Example: socket state 2 at 0 A is active, state 0 at 16 A is active, and state 0 at 0 A is
    // cut. The state is set only when both registers exist and have been heard.
    SortieCarte s = lireRegistres(carte, groupe, SortieCarte::socleAC, AC_ETAT_SOCLE, AC_COURANT);
    // A socket charging (its contactor closed) is under power at 0 A too: a paused vehicle may
    // draw again at any moment.
    if (s.lecture != SortieCarte::aucune && !s.pasEncoreEntendue)
        s.etat = s.premier == SOCLE_EN_CHARGE || s.second != 0 ? SortieCarte::active
                                                                : SortieCarte::coupee;
    return s;
}

SortieCarte Connecteur::sortieCarteDC(const Esclave& carte, unsigned groupe,
                                      bool (*arretee)(unsigned erreur, unsigned phase))
{
    // The kind's rule decides whether the output is stopped. For example, error 0 at phase 3 is
    // cut for Combo but active for CHAdeMO, which stops only at phase 5.
    SortieCarte s = lireRegistres(carte, groupe, SortieCarte::groupeDC, DC_ERREUR, DC_PHASE);
    if (s.lecture != SortieCarte::aucune && !s.pasEncoreEntendue)
        s.etat = arretee(static_cast<unsigned>(s.premier), static_cast<unsigned>(s.second))
                     ? SortieCarte::coupee
                     : SortieCarte::active;
    return s;
}

bool Connecteur::actualiserDisponibilite()
{
    const int proposition = statutDepuisCarte();
    EtatUnite* etat = get_etat();
    // Without a state or a reservation unit, the status is left as it was and false is returned.
    if (etat == nullptr || get_reservationUnite() == nullptr)
        return false;

    // Each atomic flag is loaded once into a local, so the logging and the decision below see the
    // same values even while other threads write them.
    const bool muette = carteMuette;
    const bool sequence = enCharge;
    const bool puissanceDisponible = unitePuissanceDisponible;
    tracerChangement("silent card", muette, dernierCarteMuette);
    tracerChangement("charge launched", sequence, dernierEnCharge);
    if (dependUnitePuissance)
        tracerChangement("powerunit available", puissanceDisponible, dernierUnitePuissanceDisponible);

    ValeurEtat& disponibilite = etat->get_disponibilite();
    // forcageParentVu remembers that the parent's forcing was seen, so its release is acted on
    // only on the first pass after it ends.
    if (disponibilite.estForceeParParent()) {
        forcageParentVu = true;
    } else if (forcageParentVu) {
        // Releasing an ancestor also releases a connector forced on its own.
        if (disponibilite.estForcee()) {
            journaliser(get_nom(), NIVEAU_INFO,
                        "disponibilité: parent n'est plus en INOPERATIVE / FORCED, annulation du "
                        "forçage actuel de la disponibilité");
            etat->forcer(false, true);
        }
        forcageParentVu = false;
    }
    const bool horsService = disponibilite.estForceeParParent() || disponibilite.estForcee();

    // Precedence: a fault (power unit missing when depended on, silent board, or board fault)
    // beats a running sequence, which beats out of service, then reservation, then available.
    int statut = STATUT_INDISPONIBLE;
    if ((dependUnitePuissance && !puissanceDisponible) || muette ||
        proposition == STATUT_EN_DEFAUT) {
        statut = STATUT_EN_DEFAUT;
    } else if (sequence) {
        // Within a sequence, a board still proposing available shows preparation. For example,
        // with chargeLancee and drapeauFinCharge set, preparation becomes an EV pause and then a
        // station pause, which the zero-limit check below leaves unchanged.
        statut = proposition == STATUT_DISPONIBLE ? STATUT_PREPARATION : proposition;
        if (statut == STATUT_PREPARATION && chargeLancee)
            statut = STATUT_PAUSE_EV;
        if (statut == STATUT_PAUSE_EV && drapeauFinCharge)
            statut = STATUT_PAUSE_EVSE;
        // The board still charges, or the vehicle waits, at the 0 its limit allows; not once
        // the sequence ends, which waits for the board to leave charging.
        if ((statut == STATUT_EN_CHARGE || statut == STATUT_PAUSE_EV) && chargeLancee &&
            limiteNulle && !finSequenceEnCours)
            statut = STATUT_PAUSE_EVSE;
        // An ending sequence turns preparation or either pause into end of charge; a charging
        // status proposed by the board stays until the board leaves charging.
        if ((statut == STATUT_PREPARATION || statut == STATUT_PAUSE_EVSE ||
             statut == STATUT_PAUSE_EV) &&
            finSequenceEnCours)
            statut = STATUT_FIN_DE_CHARGE;
    } else if (horsService) {
        statut = STATUT_INDISPONIBLE;
    } else if (get_reservationUnite()->estActive()) {
        statut = STATUT_RESERVE;
    } else {
        statut = STATUT_DISPONIBLE;
    }
    return etat->changerStatut(statut);
}

void Connecteur::actualiser()
{
    ReservationUnite* reservation = get_reservationUnite();
    // Expiry is checked first, so an expired reservation is no longer active at the test below.
    reservation->verifierExpiration();
    if (!reservation->estActive())
        return;
    // A reserved connector that goes out of service loses its reservation.
    if (!get_etat()->get_disponibilite().estOperative())
        reservation->terminer();
}

void Connecteur::actualiserDepuisCarte(const Esclave& carte, unsigned groupe)
{
    // A communication state of 0 marks the board silent; the registers are still decoded
    // afterwards.
    carteMuette = carte.get_etatCommunication() == 0;
    majDepuisCarte(carte, groupe);
}

bool Connecteur::registresPresents(const Esclave& carte, unsigned groupe, int dernierRegistre) const
{
    // The group index is bounded by the board's group count before the table is queried. Each kind
    // passes the highest register it reads, so one check covers all of its reads.
    if (groupe < static_cast<unsigned>(carte.get_nombreGroupes()) &&
        carte.C().contient(static_cast<int>(groupe), dernierRegistre))
        return true;
    journaliser(get_nom(), NIVEAU_ERREUR,
                "carte " + carte.getNom() + ": pas de registre " + std::to_string(dernierRegistre) +
                    " dans le datagroup " + std::to_string(groupe) + " -> lecture ignorée");
    return false;
}

void Connecteur::actualiserPuissanceMax()
{
    // Only a busy status copies the limit; otherwise the previous maximum power is kept.
    if (get_etat()->get_statut().estOccupe())
        infosPuissance->set_puissanceMax(limitesEnergie->get_limite());
}

void Connecteur::actualiserSession()
{
    get_session()->actualiser();
}

bool Connecteur::trappeOuverte() const
{
    // The atomic pointer is loaded once, so the null test and the call use the same group.
    const ConnectorSideHatchGroup* groupe = groupeTrappe;
    return groupe != nullptr && groupe->get_etatTrappe() == TRAPPE_OUVERTE;
}

bool Connecteur::enUsage()
{
    // A running charge counts as in use even when the session is closed.
    return get_session()->estOuverte() || enCharge;
}
