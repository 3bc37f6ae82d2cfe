/*
 * Owns the station's tree of charge points, their connectors and the connector groups, and drives
 * it. Lookups walk the charge points in creation order and each one's connectors in turn, and they
 * return raw pointers into storage the model keeps until it is destroyed. actualiser runs one pass
 * under the model mutex: reservations first, then forcing and availability, sessions, groups,
 * cables and power, and last the ending of reservations used up by a charge. Public reservation
 * and forcing calls take the same mutex and hand off to NonVerrouille variants, which actualiser
 * calls directly because a std::mutex cannot be locked twice by one thread. A station-wide
 * reservation may be copied onto a single free charge point.
 */
#include "Modeles/Elements/PointDeCharges/sysmodel.h"

#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/Elements/Indicators/LEDs/led_panel.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Sessions/session.h"

namespace {

// Used as both the state name and the reservation-holder name of the station unit (id 0), so the
// station's state log lines are tagged with it.
const std::string nomStation = "ALL  0";

// The unit's active reservation has that id.
bool porteReservation(const UniteDeControle& unite, const std::string& id)
{
    // The record is read only after the active test and the null test both pass, so an inactive or
    // empty holder never matches.
    const ReservationUnite* h = unite.get_reservationUnite();
    return h->estActive() && h->get_reservation() != nullptr && h->get_reservation()->a_id(id);
}

}  // namespace

// The station is unit 0. creerEtats makes the state and the reservation holder, so it must run
// before get_etat or get_reservationUnite is used.
SysModel::SysModel() : UniteDeControle(0)
{
    creerEtats(nomStation, nomStation);
}

// Charge points are released before the groups; without these calls the members would be destroyed
// in reverse declaration order, display groups first and charge points last.
SysModel::~SysModel()
{
    pdcs.clear();
    groupesStatut.clear();
    groupesLED.clear();
    groupesTrappe.clear();
    groupesAffichage.clear();
}

namespace {

// Each new group gets an id one past the list's current size, so ids start at 1 and are shared by
// every genre stored in the same list: creerGroupeStatut then creerGroupeStatutDC gives ids 1 and
// 2. The returned pointer stays valid after push_back moves the unique_ptr, because the object
// itself does not move.
template <class Genre, class Base>
Genre* ajouterGroupe(std::vector<std::unique_ptr<Base>>& liste)
{
    auto groupe = std::make_unique<Genre>(static_cast<unsigned>(liste.size() + 1));
    Genre* g = groupe.get();
    liste.push_back(std::move(groupe));
    return g;
}

// Non-owning snapshot of the list; the pointers are valid as long as the model holds the objects.
template <class T>
std::vector<T*> copie(const std::vector<std::unique_ptr<T>>& liste)
{
    std::vector<T*> v;
    for (const auto& e : liste)
        v.push_back(e.get());
    return v;
}

}  // namespace

ConnectorStatusGroup* SysModel::creerGroupeStatut()
{
    return ajouterGroupe<ConnectorStatusGroup>(groupesStatut);
}

ConnectorStatusGroup* SysModel::creerGroupeStatutDC()
{
    return ajouterGroupe<ConnectorStatusGroupForDC>(groupesStatut);
}

ConnectorACBoardLEDGroup* SysModel::creerGroupeLEDStatut()
{
    return ajouterGroupe<ConnectorLEDStatusGroup>(groupesLED);
}

ConnectorACBoardLEDGroup* SysModel::creerGroupeLEDACEtendu()
{
    return ajouterGroupe<ConnectorACExtendedLEDGroup>(groupesLED);
}

ConnectorSideHatchGroup* SysModel::creerGroupeTrappe()
{
    return ajouterGroupe<ConnectorSideHatchGroup>(groupesTrappe);
}

ConnectorDisplayGroup* SysModel::creerGroupeAffichage()
{
    return ajouterGroupe<ConnectorDisplayGroup>(groupesAffichage);
}

std::vector<ConnectorStatusGroup*> SysModel::get_groupesStatut() const
{
    return copie(groupesStatut);
}

std::vector<ConnectorACBoardLEDGroup*> SysModel::get_groupesLED() const
{
    return copie(groupesLED);
}

std::vector<ConnectorSideHatchGroup*> SysModel::get_groupesTrappe() const
{
    return copie(groupesTrappe);
}

std::vector<ConnectorDisplayGroup*> SysModel::get_groupesAffichage() const
{
    return copie(groupesAffichage);
}

ConnectorDisplayGroup* SysModel::get_groupeAffichage(unsigned id) const
{
    for (const auto& g : groupesAffichage) {
        if (g->get_id() == id)
            return g.get();
    }
    return nullptr;
}

PDC* SysModel::creerPDC()
{
    // Charge-point ids are tens: the number made so far plus the offset plus one, times ten. With
    // two charge points made and offset 0 the next one is 30; with offset 1 the first one is 20.
    const unsigned id =
        static_cast<unsigned>(static_cast<int>(pdcs.size()) + decalageNumerotation + 1) * 10;
    journaliser(tag, NIVEAU_INFO, "new PDC " + std::to_string(id));
    pdcs.push_back(std::make_unique<PDC>(id));
    return pdcs.back().get();
}

std::vector<PDC*> SysModel::get_PDCs() const
{
    return copie(pdcs);
}

PDC* SysModel::get_PDC(unsigned id) const
{
    for (const auto& p : pdcs) {
        if (p->get_id() == id)
            return p.get();
    }
    return nullptr;
}

PDC* SysModel::get_PDCParIdentite(const std::string& identite) const
{
    for (const auto& p : pdcs) {
        // The OCPP identity must match exactly; the first charge point that matches wins, and the
        // result is null when none does.
        if (p->get_infosOCPP()->get_identity() == identite)
            return p.get();
    }
    return nullptr;
}

// Tree order is each charge point in creation order followed by its connectors in get_enfants
// order; ranks, displayed ids and the update loops all rest on it. The list is rebuilt on every
// call.
std::vector<Connecteur*> SysModel::connecteursEnOrdre() const
{
    std::vector<Connecteur*> liste;
    for (const auto& p : pdcs) {
        for (Connecteur* c : p->get_enfants())
            liste.push_back(c);
    }
    return liste;
}

unsigned SysModel::get_nombreConnecteurs() const
{
    return static_cast<unsigned>(connecteursEnOrdre().size());
}

Connecteur* SysModel::get_connecteur(unsigned id) const
{
    for (const auto& p : pdcs) {
        // Each charge point is asked in turn; the first that knows the id wins, and the result is
        // null if none does.
        if (Connecteur* c = p->get_connecteur(id))
            return c;
    }
    return nullptr;
}

Connecteur* SysModel::get_connecteurParRang(unsigned rang) const
{
    const std::vector<Connecteur*> liste = connecteursEnOrdre();
    // Ranks count from 1 in tree order: with two charge points of two connectors each, rank 3 is
    // the first connector of the second charge point. Rank 0 or a rank past the count gives null.
    return rang == 0 || rang > liste.size() ? nullptr : liste[rang - 1];
}

std::vector<unsigned> SysModel::get_idsConnecteursAffiches() const
{
    std::vector<unsigned> ids;
    for (Connecteur* c : connecteursEnOrdre()) {
        if (c->get_infosEcran().estAffiche())
            ids.push_back(c->get_id());
    }
    return ids;
}

bool SysModel::aucunPDCOperatif() const
{
    // Returns true also when there is no charge point at all.
    for (const auto& p : pdcs) {
        if (p->get_etat()->get_disponibilite().estOperative())
            return false;
    }
    return true;
}

bool SysModel::connecteursAffichesIndisponibles() const
{
    for (Connecteur* c : connecteursEnOrdre()) {
        if (!c->get_infosEcran().estAffiche())
            continue;
        // Any displayed connector that is not unavailable, or that still has an open session,
        // makes the answer false; with no displayed connector the answer is true.
        if (!c->get_etat()->get_statut().estIndisponible() || c->get_session()->estOuverte())
            return false;
    }
    return true;
}

void SysModel::construireModele()
{
    journaliser(tag, NIVEAU_INFO, "Construction du modèle:");
    construire();
}

void SysModel::actualiser()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // One snapshot serves the session, cable and reservation loops later in the pass.
    const std::vector<Connecteur*> connecteurs = connecteursEnOrdre();

    // Reservations: expiry, loss of service, copies between charge points and connectors.
    get_reservationUnite()->verifierExpiration();
    // Each connector is updated before its own charge point. Announcements and the global copy run
    // afterwards, so they see the holders as this loop left them.
    for (const auto& p : pdcs) {
        for (Connecteur* c : p->get_enfants())
            c->actualiser();
        p->actualiser();
    }
    annoncerReservations();
    reporterReservationGlobale();

    // Availability: forcing flags down the tree, then the statuses.
    propagerForcage();
    // Forcing flags are set before availability is recomputed, so a charge point under a forced
    // station updates with its parent flag already in place.
    for (const auto& p : pdcs) {
        for (Connecteur* c : p->get_enfants())
            c->actualiserDisponibilite();
        p->actualiserDisponibilite();
    }

    for (Connecteur* c : connecteurs) {
        c->actualiserSession();
        c->get_paiementConfig().actualiser();
    }

    // Groups: the LED panels, then the side hatches.
    for (const auto& g : groupesLED)
        g->actualiser();
    for (const auto& g : groupesTrappe)
        g->actualiser();

    for (Connecteur* c : connecteurs) {
        c->actualiserCable();
        c->actualiserPuissanceMax();
    }

    // A charge started on a reserved connector uses the reservation up everywhere.
    for (Connecteur* c : connecteurs) {
        // The unlocked variant is used because the mutex is already held. Every holder with that
        // id is ended, the station's included, not only this connector's.
        const ReservationUnite* holder = c->get_reservationUnite();
        if (holder->estActive() && c->get_enCharge() && holder->get_reservation() != nullptr)
            annulerReservationNonVerrouille(holder->get_reservation()->get_id());
    }

    // The concrete model's hook still runs under the mutex.
    apresActualisation();
}

void SysModel::propagerForcage()
{
    // The station's own forcing is copied onto every charge point's parent flag on each pass, so
    // lifting it clears those flags on the next update.
    const bool force = get_etat()->get_disponibilite().estForcee();
    for (const auto& p : pdcs)
        p->get_etat()->set_forceParParent(force);
}

int SysModel::forcerIndisponibilite(unsigned id, bool force, bool& refus, bool sauver,
                                    bool* enPlace)
{
    std::lock_guard<std::mutex> verrou(mutex);
    const std::string con = " con.id " + std::to_string(id);
    UniteDeControle* unite = this;
    // Id 0 names the station itself. Otherwise charge points are searched before connectors, so an
    // id used by both resolves to the charge point.
    if (id != 0) {
        unite = get_PDC(id);
        if (unite == nullptr)
            unite = get_connecteur(id);
    }
    if (unite == nullptr) {
        journaliser(tag, NIVEAU_ERREUR,
                    "Forçage de l'indisponibilité: con.id " + std::to_string(id) + " inconnu -> annulé ");
        refus = true;
        return 0;
    }
    EtatUnite* etat = unite->get_etat();
    const bool forcee = etat->get_disponibilite().estForcee();
    const bool parent = etat->get_disponibilite().estForceeParParent();
    const bool defaut = etat->get_statut().estEnDefaut();
    // Forcing a unit that is already forced, by itself or through its parent, and releasing one
    // forced by neither, both return 0 with enPlace set and refus untouched.
    if (force && (forcee || parent)) {
        journaliser(tag, NIVEAU_ERREUR, con + " déjà forcé à inoperative");
        if (enPlace != nullptr)
            *enPlace = true;
        return 0;
    }
    if (!force && !forcee && !parent) {
        journaliser(tag, NIVEAU_ERREUR, con + " n'est déjà plus forcé à inoperative");
        if (enPlace != nullptr)
            *enPlace = true;
        return 0;
    }
    // A unit in fault returns 0 with neither refus nor enPlace set.
    if (defaut) {
        journaliser(tag, NIVEAU_ERREUR, con + " est en défaut");
        return 0;
    }
    // This point is reached only when the request would change something. A release while the
    // parent is forced is refused, even if the unit is also forced on its own.
    if (force || !parent) {
        etat->forcer(force, sauver);
        return 1;
    }
    journaliser(tag, NIVEAU_ERREUR, con + " a son parent forcé à inoperative");
    refus = true;
    return 0;
}

void SysModel::restaurerMaintenance()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Each unit reads its own file: the station first, then each charge point before its
    // connectors.
    get_etat()->restaurerMaintenance();
    for (const auto& p : pdcs) {
        p->get_etat()->restaurerMaintenance();
        for (Connecteur* c : p->get_enfants())
            c->get_etat()->restaurerMaintenance();
    }
}

void SysModel::fermerSessions()
{
    for (Connecteur* c : connecteursEnOrdre()) {
        // This only asks open sessions to close; it does not wait for them and takes no lock.
        if (c->get_session()->estOuverte())
            c->get_session()->demanderFermeture();
    }
}

void SysModel::afficherArmature() const
{
    journaliser("", NIVEAU_INFO, "------ Armature ------");
    // An entry {10, {1, 2}} prints as "[PDC 10]( con[1] con[2] )".
    for (const auto& [pdc, connecteurs] : armature) {
        std::string ligne = "[PDC " + std::to_string(pdc) + "]( ";
        for (unsigned c : connecteurs)
            ligne += "con[" + std::to_string(c) + "] ";
        journaliser("", NIVEAU_INFO, ligne + ")");
    }
    journaliser("", NIVEAU_INFO, "--------------------");
}

void SysModel::afficherModele() const
{
    journaliser("", NIVEAU_INFO, "------ Model ------");
    for (const auto& p : pdcs)
        journaliser("", NIVEAU_INFO, p->decrire());
    for (const auto& g : groupesStatut)
        journaliser("", NIVEAU_INFO, g->decrire());
    for (const auto& g : groupesLED)
        journaliser("", NIVEAU_INFO, g->decrire());
    for (const auto& g : groupesTrappe)
        journaliser("", NIVEAU_INFO, g->decrire());
    for (const auto& g : groupesAffichage)
        journaliser("", NIVEAU_INFO, g->decrire());
    journaliser("", NIVEAU_INFO, "-------------------");
}

void SysModel::tracerIdDejaUtilise(const std::string& id, const std::string& nomUnite) const
{
    journaliser(tag, NIVEAU_ATTENTION,
                "l'ID de réservation " + id + " est déjà utilisé sur " + nomUnite +
                    ", mise à jour de la réservation " + id);
}

int SysModel::reserver(std::unique_ptr<Reservation> reservation)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Takes the model mutex and delegates; actualiser and other locked code use the unlocked
    // variant.
    return reserverNonVerrouille(std::move(reservation));
}

int SysModel::reserverNonVerrouille(std::unique_ptr<Reservation> r)
{
    // A null record still goes to reserverSurUnite, which logs the refusal and returns 0.
    if (!r)
        return reserverSurUnite(std::move(r));
    const std::string id = r->get_id();
    ReservationUnite* station = get_reservationUnite();
    // The station holder is checked separately because chercherReservation walks only charge
    // points and connectors.
    if (station->estActive() && station->get_reservation() != nullptr &&
        station->get_reservation()->a_id(id)) {
        tracerIdDejaUtilise(id, station->get_reservation()->get_nomUnite());
        station->terminer();
    }
    // A reused id replaces every copy of the older reservation.
    while (ReservationUnite* ancienne = chercherReservation(id)) {
        tracerIdDejaUtilise(id, ancienne->get_reservation()->get_nomUnite());
        ancienne->terminer();
    }
    // Connector 0 means station-wide. Such a record goes to the station holder under the name ALL,
    // whatever the station's availability; any other number is placed on the charge point or
    // connector with that id.
    if (r->get_connecteur() != 0)
        return reserverSurUnite(std::move(r));
    r->set_nomUnite("ALL");
    station->reserver(std::move(r));
    return 1;
}

int SysModel::reserverSurUnite(std::unique_ptr<Reservation> r)
{
    if (!r) {
        journaliser(tag, NIVEAU_ERREUR, "Réservation: informations manquantes, annulée ");
        return 0;
    }
    const unsigned con = r->get_connecteur();
    // Charge points are searched before connectors, as in forcerIndisponibilite.
    UniteDeControle* unite = get_PDC(con);
    if (unite == nullptr)
        unite = get_connecteur(con);
    if (unite == nullptr) {
        journaliser(tag, NIVEAU_ERREUR, r->decrire(true) + " - con.id " + std::to_string(con) +
                                            " inconnu -> annulée ");
        return 0;
    }
    r->set_nomUnite(unite->get_nom());
    // The target must be operative. Otherwise r goes out of scope here, the record is destroyed,
    // and 0 is returned.
    if (unite->get_etat()->get_disponibilite().estOperative()) {
        unite->get_reservationUnite()->reserver(std::move(r));
        return 1;
    }
    journaliser(tag, NIVEAU_ERREUR, r->decrire(true) + " - con.id " + std::to_string(con) +
                                        " n'est pas disponible -> annulée");
    return 0;
}

bool SysModel::annulerReservation(const std::string& id)
{
    std::lock_guard<std::mutex> verrou(mutex);
    return annulerReservationNonVerrouille(id);
}

bool SysModel::annulerReservationNonVerrouille(const std::string& id)
{
    // True when at least one holder, the station's or a unit's, ended a reservation with that id.
    bool termine = false;
    ReservationUnite* station = get_reservationUnite();
    if (station->estActive() && station->get_reservation() != nullptr &&
        station->get_reservation()->a_id(id)) {
        station->terminer();
        termine = true;
    }
    // Each pass ends the first holder found in tree order; the loop stops once no charge point or
    // connector carries the id.
    while (ReservationUnite* holder = chercherReservation(id)) {
        holder->terminer();
        termine = true;
    }
    return termine;
}

bool SysModel::annulerReservationPDC(const std::string& id, unsigned idPDC)
{
    std::lock_guard<std::mutex> verrou(mutex);
    const PDC* pdc = get_PDC(idPDC);
    // An empty id matches nothing and returns false at once.
    if (pdc == nullptr || id.empty())
        return false;
    // Only this charge point and its own connectors are examined; the station holder and other
    // charge points keep their copies.
    std::vector<const UniteDeControle*> unites{pdc};
    for (const Connecteur* c : pdc->get_enfants())
        unites.push_back(c);
    bool termine = false;
    for (const UniteDeControle* unite : unites) {
        if (porteReservation(*unite, id)) {
            unite->get_reservationUnite()->terminer();
            termine = true;
        }
    }
    return termine;
}

void SysModel::annulerToutesReservations()
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Each holder is ended only when it is active; none is checked for a record first.
    if (get_reservationUnite()->estActive())
        get_reservationUnite()->terminer();
    for (const auto& p : pdcs) {
        if (p->get_reservationUnite()->estActive())
            p->get_reservationUnite()->terminer();
        for (Connecteur* c : p->get_enfants()) {
            if (c->get_reservationUnite()->estActive())
                c->get_reservationUnite()->terminer();
        }
    }
}

ReservationUnite* SysModel::chercherReservation(const std::string& id) const
{
    // An empty id finds nothing.
    if (id.empty())
        return nullptr;
    // The first match in tree order is returned, a charge point before its connectors; the station
    // holder is never returned.
    for (const auto& p : pdcs) {
        if (porteReservation(*p, id))
            return p->get_reservationUnite();
        for (Connecteur* c : p->get_enfants()) {
            if (porteReservation(*c, id))
                return c->get_reservationUnite();
        }
    }
    return nullptr;
}

ReservationUnite* SysModel::chercherReservationParConnecteur(unsigned connecteur) const
{
    // Matches holders whose record names that connector number; reporterReservationGlobale asks
    // for 0 to find copies of a station-wide reservation.
    auto correspond = [&](const UniteDeControle& u) {
        const ReservationUnite* h = u.get_reservationUnite();
        return h->estActive() && h->get_reservation() != nullptr &&
               h->get_reservation()->a_connecteur(connecteur);
    };
    for (const auto& p : pdcs) {
        if (correspond(*p))
            return p->get_reservationUnite();
        for (Connecteur* c : p->get_enfants()) {
            if (correspond(*c))
                return c->get_reservationUnite();
        }
    }
    return nullptr;
}

void SysModel::annoncerReservations()
{
    auto annoncer = [&](const UniteDeControle& u) {
        ReservationUnite* h = u.get_reservationUnite();
        // Each holder is announced once; the flag set below keeps later passes from logging it
        // again.
        if (h->estAnnoncee())
            return;
        journaliser(tag, NIVEAU_INFO, "STATUSNOTIFICATION RESERVED -> " + u.get_nom());
        h->set_annoncee(true);
    };
    for (const auto& p : pdcs) {
        // A reserved charge point stands for its connectors, which are not looked at on that pass.
        if (p->get_reservationUnite()->estActive()) {
            annoncer(*p);
            continue;
        }
        for (Connecteur* c : p->get_enfants()) {
            if (c->get_reservationUnite()->estActive())
                annoncer(*c);
        }
    }
}

void SysModel::reporterReservationGlobale()
{
    ReservationUnite* station = get_reservationUnite();
    // With no active station reservation, every holder whose record names connector 0 is ended,
    // clearing copies left on units.
    if (!station->estActive() || station->get_reservation() == nullptr) {
        while (ReservationUnite* h = chercherReservationParConnecteur(0)) {
            journaliser(tag, NIVEAU_INFO, "Réservation globale: report sur " +
                                              h->get_reservation()->get_nomUnite() + " annulé ");
            h->terminer();
        }
        return;
    }
    const Reservation& globale = *station->get_reservation();
    std::vector<PDC*> libres;
    PDC* report = nullptr;
    for (const auto& p : pdcs) {
        const ReservationUnite* h = p->get_reservationUnite();
        // A free charge point is operative, holds no active reservation and is not occupied. The
        // one already carrying the global id has an active holder, so it is never among the free
        // ones.
        if (p->get_etat()->get_disponibilite().estOperative() && !h->estActive() &&
            !p->get_etat()->get_statut().estOccupe())
            libres.push_back(p.get());
        if (h->estActive() && h->get_reservation() != nullptr &&
            h->get_reservation()->a_id(globale.get_id()))
            report = p.get();
    }
    // With no copy yet and exactly one free charge point, that charge point gets a copy under its
    // own name. For example, three charge points with two occupied put the copy on the third; with
    // two or more free, nothing is copied.
    if (report == nullptr && libres.size() == 1) {
        PDC* pdc = libres.front();
        journaliser(tag, NIVEAU_INFO, "Réservation globale: report sur " + pdc->get_nom());
        auto copie = std::make_unique<Reservation>(globale);
        copie->set_nomUnite(pdc->get_nom());
        pdc->get_reservationUnite()->reserver(std::move(copie));
    } else if (report != nullptr && !libres.empty()) {
        while (ReservationUnite* h = chercherReservation(globale.get_id())) {
            journaliser(tag, NIVEAU_INFO, "Réservation globale: report sur " +
                                              h->get_reservation()->get_nomUnite() + " annulé ");
            h->terminer();
        }
    }
}

void SysModel::get_reservationsPourID(std::array<bool, NOMBRE_VOIES_MAX>& table,
                                      const std::string& idTag, const std::string& parentIdTag)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // Each unit's id indexes the table directly, the station at 0 included. Entries are only ever
    // set to true, never cleared.
    auto marquer = [&](const UniteDeControle& u) {
        const ReservationUnite* h = u.get_reservationUnite();
        if (!h->estActive() || h->get_reservation() == nullptr)
            return;
        const Reservation& r = *h->get_reservation();
        if (!r.a_idTag(idTag) && !r.a_parentIdTag(parentIdTag))
            return;
        if (u.get_id() >= table.size()) {
            journaliser(tag, NIVEAU_ERREUR, "Réservation: unité " + std::to_string(u.get_id()) +
                                                " hors table -> ignorée");
            return;
        }
        table[u.get_id()] = true;
    };
    marquer(*this);
    for (const auto& p : pdcs) {
        marquer(*p);
        for (Connecteur* c : p->get_enfants())
            marquer(*c);
    }
}

std::optional<Reservation> SysModel::copieReservation(unsigned idConnecteur)
{
    // The connector is looked up before the lock is taken; only the holder read happens under the
    // mutex. Returning by value gives the caller its own record, which is unaffected when the
    // holder later ends.
    const UniteDeControle* unite =
        idConnecteur == 0 ? static_cast<const UniteDeControle*>(this) : get_connecteur(idConnecteur);
    if (unite == nullptr)
        return std::nullopt;
    std::lock_guard<std::mutex> verrou(mutex);
    const ReservationUnite* h = unite->get_reservationUnite();
    if (!h->estActive() || h->get_reservation() == nullptr)
        return std::nullopt;
    return *h->get_reservation();
}
