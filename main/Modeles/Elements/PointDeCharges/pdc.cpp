/*
 * Builds a charge point and its connectors, and keeps the charge point's status, forcing and
 * reservation in step with theirs. The constructor creates the set-up parser, then the OCPP
 * information, which saves through that parser, then reads the file. Connectors are created later
 * through one template. It numbers them after the charge point's id and gives each the pMax the
 * parser kept for that id. actualiserDisponibilite passes the forcing down and derives a status
 * from the connectors. actualiser runs the reservation steps in a fixed order: expiry, release,
 * copy up, copy down.
 */
#include "Modeles/Elements/PointDeCharges/pdc.h"

#include "Configuration/configuration_produit.h"
#include "Modeles/Elements/PointDeCharges/connecteur_chademo.h"
#include "Modeles/Elements/PointDeCharges/connecteur_combo.h"
#include "Modeles/Elements/PointDeCharges/connecteur_ef.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/parseurxml_pdcconfig.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "system/station_path.h"

#include <cstdio>

namespace {

// The icon a creation operation leaves as it is.
constexpr int ICONE_PAR_DEFAUT = -1;

}  // namespace

PDC::PDC(unsigned id) : UniteDeControle(id)
{
    const std::string nom = "PDC " + std::to_string(id);
    set_nom(nom);
    creerEtats(nom, nom);
    // The parser must exist before the OCPP information, which keeps its raw pointer to save the
    // descriptions.
    parseur = std::make_unique<ParseurXML_PDCConfig>(plateforme::stationPath("/home/root/setup.xml"),
                                                     this);
    // The charge point's number is its id divided by ten: id 20 gives number 2.
    infosOCPP = std::make_unique<PDC_Infos_OCPP>(static_cast<int>(id / 10), parseur.get());
    // A missing or bad file leaves the defaults; the parser logs why.
    parseur->parser();
}

PDC::~PDC()
{
    // The order is explicit: the OCPP information holds a raw pointer to the parser, so it is
    // released before the parser.
    connecteurs.clear();
    infosOCPP.reset();
    parseur.reset();
}

unsigned PDC::prochainIdConnecteur() const
{
    // Connector ids follow the charge point's id in creation order: charge point 20 with two
    // connectors gives 23 next. With at most nine, ids stay within 21 to 29.
    return get_id() + static_cast<unsigned>(connecteurs.size()) + 1;
}

template <class Genre>
Connecteur* PDC::creerConnecteur(const char* suffixe, bool dependUnitePuissance, int icone)
{
    // The tenth and later creations are refused, so ids never reach the next charge point's
    // multiple of ten.
    if (connecteurs.size() >= NOMBRE_CONNECTEURS_MAX) {
        journaliser(get_nom(), NIVEAU_ERREUR,
                    std::string("new connector") + suffixe + " refused: " +
                        std::to_string(NOMBRE_CONNECTEURS_MAX) + " connectors already");
        return nullptr;
    }
    const unsigned id = prochainIdConnecteur();
    journaliser(get_nom(), NIVEAU_INFO, "new connector " + std::to_string(id) + suffixe);
    AdresseEVSE adresse;
    adresse.adresse = ConfigurationProduit::instance().get_adresseEthernet();
    adresse.port = portServeurEVSE(id);
    // Each kind is built from its id and the station's Ethernet address with a port derived from
    // that id.
    auto connecteur = std::make_unique<Genre>(id, adresse);
    connecteur->set_dependUnitePuissance(dependUnitePuissance);
    // ICONE_PAR_DEFAUT keeps the icon the connector kind sets for itself.
    if (icone != ICONE_PAR_DEFAUT)
        connecteur->get_infosEcran().set_icone(icone, 1);
    // The charge point's element was read before its connectors existed.
    if (const std::optional<unsigned> pMax = parseur->get_pMax(id))
        set_limite_installee(connecteur->get_limitesEnergie(), *pMax);
    // The vector owns the connector; the returned pointer stays valid while the charge point
    // lives, since growing the vector moves only the unique_ptrs.
    connecteurs.push_back(std::move(connecteur));
    return connecteurs.back().get();
}

Connecteur* PDC::creerConnecteurMD3Type1()
{
    return creerConnecteur<ConnecteurMD3>(" (MD3 Type 1)", false, ICONE_AC_TYPE1);
}

Connecteur* PDC::creerConnecteurMD3Type2()
{
    // The three MD3 kinds differ only in log suffix and icon; Type 2 keeps the kind's own icon.
    return creerConnecteur<ConnecteurMD3>(" (MD3 Type 2)", false, ICONE_PAR_DEFAUT);
}

Connecteur* PDC::creerConnecteurMD3Type3()
{
    return creerConnecteur<ConnecteurMD3>(" (MD3 Type 3)", false, ICONE_AC_TYPE3);
}

Connecteur* PDC::creerConnecteurEF()
{
    return creerConnecteur<ConnecteurEF>(" (EF)", false, ICONE_PAR_DEFAUT);
}

Connecteur* PDC::creerConnecteurCHADEMO()
{
    // Only CHAdeMO and Combo are marked as depending on the power unit.
    return creerConnecteur<ConnecteurCHADEMO>(" (Chademo)", true, ICONE_PAR_DEFAUT);
}

Connecteur* PDC::creerConnecteurCOMBO()
{
    return creerConnecteur<ConnecteurCOMBO>(" (CCS - Combo)", true, ICONE_PAR_DEFAUT);
}

std::vector<Connecteur*> PDC::get_enfants() const
{
    std::vector<Connecteur*> enfants;
    // The pointers are borrowed; the charge point keeps ownership.
    for (const auto& c : connecteurs)
        enfants.push_back(c.get());
    return enfants;
}

Connecteur* PDC::get_connecteur(unsigned id) const
{
    // Linear search by id; null when no connector has it, for example when the charge point's own
    // id is given.
    for (const auto& c : connecteurs) {
        if (c->get_id() == id)
            return c.get();
    }
    return nullptr;
}

bool PDC::tousConnecteursEnDefaut() const
{
    // With no connectors this returns true, as tousConnecteursInoperants does.
    for (const auto& c : connecteurs) {
        if (!c->get_etat()->get_statut().estEnDefaut())
            return false;
    }
    return true;
}

bool PDC::unConnecteurEnCharge() const
{
    for (const auto& c : connecteurs) {
        // With no connectors this returns false, as unConnecteurOccupe does.
        if (c->get_enCharge())
            return true;
    }
    return false;
}

bool PDC::tousConnecteursInoperants() const
{
    for (const auto& c : connecteurs) {
        if (c->get_etat()->get_disponibilite().estOperative())
            return false;
    }
    return true;
}

bool PDC::unConnecteurOccupe() const
{
    for (const auto& c : connecteurs) {
        if (c->get_etat()->get_statut().estOccupe())
            return true;
    }
    return false;
}

std::string PDC::decrire() const
{
    char id[16];
    // "%3u" pads to three characters: id 5 gives "[PDC  5]", id 10 gives "[PDC 10]". Sixteen bytes
    // hold any unsigned value.
    std::snprintf(id, sizeof id, "%3u", get_id());
    std::string texte = std::string("[PDC") + id + "]( ";
    for (std::size_t i = 0; i < connecteurs.size(); ++i)
        texte += (i ? " con[" : "con[") + std::to_string(connecteurs[i]->get_id()) + "]";
    return texte + " )";
}

bool PDC::actualiserDisponibilite()
{
    EtatUnite* etat = get_etat();
    const bool parParent = etat->get_disponibilite().estForceeParParent();
    // forcageParentVu records the parent's forcing, so the release below runs once, on the call
    // where the parent stops forcing.
    if (parParent && !forcageParentVu) {
        forcageParentVu = true;
    } else if (!parParent && forcageParentVu) {
        // Releasing the station also releases a charge point forced on its own.
        if (etat->get_disponibilite().estForcee()) {
            journaliser(get_nom(), NIVEAU_INFO,
                        "disponibilité: parent n'est plus en INOPERATIVE / FORCED, annulation du "
                        "forçage actuel de la disponibilité");
            etat->forcer(false, true);
        }
        forcageParentVu = false;
    }
    // This runs on every call, not only on a change, so a connector created later also receives
    // the current forcing.
    propagerForcage();

    // Priority: all connectors inoperative, then a reservation on the charge point, then any
    // occupied connector. For example, a reserved charge point with one occupied connector is
    // RESERVE. No connectors at all gives INDISPONIBLE.
    int statut = STATUT_DISPONIBLE;
    if (tousConnecteursInoperants())
        statut = STATUT_INDISPONIBLE;
    else if (get_reservationUnite()->estActive())
        statut = STATUT_RESERVE;
    else if (unConnecteurOccupe())
        statut = STATUT_OCCUPE;
    return etat->changerStatut(statut);
}

void PDC::propagerForcage()
{
    const ValeurEtat& disponibilite = get_etat()->get_disponibilite();
    // Connectors are forced by their parent when the charge point is forced, either on its own or
    // by its own parent.
    const bool force = disponibilite.estForcee() || disponibilite.estForceeParParent();
    for (const auto& c : connecteurs)
        c->get_etat()->set_forceParParent(force);
}

void PDC::actualiser()
{
    // Expiry is checked first, so the copy steps below work only from a live reservation on the
    // charge point.
    get_reservationUnite()->verifierExpiration();
    libererReservationConnecteur();
    remonterReservation();
    reporterReservation();
}

void PDC::libererReservationConnecteur()
{
    ReservationUnite* propre = get_reservationUnite();
    if (!propre->estActive() || propre->get_reservation() == nullptr)
        return;
    // This only acts on a reservation copied up from a connector. One aimed at the charge point's
    // own id finds no connector here and is kept.
    const Connecteur* origine = get_connecteur(propre->get_reservation()->get_connecteur());
    if (origine == nullptr || origine->get_reservationUnite()->estActive())
        return;
    // The connector first reserved has lost its reservation: every copy ends with it.
    propre->terminer();
    // Every active connector reservation ends, whichever reservation it holds.
    for (const auto& c : connecteurs) {
        if (c->get_reservationUnite()->estActive())
            c->get_reservationUnite()->terminer();
    }
}

void PDC::remonterReservation()
{
    ReservationUnite* propre = get_reservationUnite();
    for (const auto& c : connecteurs) {
        // The check is at the top of the loop, so the first connector in order with an active
        // reservation is the one copied up; the rest are left as they are.
        if (propre->estActive())
            return;
        const ReservationUnite* enfant = c->get_reservationUnite();
        if (!enfant->estActive() || enfant->get_reservation() == nullptr)
            continue;
        journaliser(get_nom(), NIVEAU_INFO,
                    "Réservation: report de " + c->get_nom() + " sur " + get_nom());
        // Each unit owns its own copy, renamed to the unit that holds it.
        auto copie = std::make_unique<Reservation>(*enfant->get_reservation());
        copie->set_nomUnite(get_nom());
        propre->reserver(std::move(copie));
    }
}

void PDC::reporterReservation()
{
    ReservationUnite* propre = get_reservationUnite();
    // A reservation cannot stay on a charge point that is not operative.
    if (propre->estActive() && !get_etat()->get_disponibilite().estOperative()) {
        propre->terminer();
        return;
    }
    if (!propre->estActive() || propre->get_reservation() == nullptr)
        return;
    const Reservation& reservation = *propre->get_reservation();
    for (const auto& c : connecteurs) {
        ReservationUnite* enfant = c->get_reservationUnite();
        if (!c->get_etat()->get_disponibilite().estOperative())
            continue;
        // A connector that already holds this reservation's id is skipped. Any other connector
        // gets a copy, and reserver first ends whatever reservation it held.
        if (enfant->get_reservation() != nullptr &&
            enfant->get_reservation()->a_id(reservation.get_id()))
            continue;
        journaliser(get_nom(), NIVEAU_INFO,
                    "Réservation: report de " + get_nom() + " sur " + c->get_nom());
        auto copie = std::make_unique<Reservation>(reservation);
        copie->set_nomUnite(c->get_nom());
        enfant->reserver(std::move(copie));
    }
}
