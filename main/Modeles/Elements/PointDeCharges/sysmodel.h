#pragma once
// The station model: the station-level unit (id 0) and the owner of the whole tree (charge
// points and their connectors). It offers the construction operations of the product's build,
// the lookups every part of the system uses, the periodic model update, the forcing of units
// out of service and its restoration across reboots, the reservation operations and two
// console dumps.
//
// Locking: the model mutex is held for the whole periodic update and by every operation that
// other threads call to change or read reservations and forcings (reserver,
// annulerReservation, annulerToutesReservations, get_reservationsPourID,
// forcerIndisponibilite, restaurerMaintenance), so a reservation is never freed while another
// thread reads it. The caller of reserver runs actualiser after it returns. Lookups and state
// tests take no lock: the tree's shape does not change after the build and the values they
// read are atomics.

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Connecteur;
class ConnectorACBoardLEDGroup;
class ConnectorDisplayGroup;
class ConnectorSideHatchGroup;
class ConnectorStatusGroup;
class PDC;

class SysModel : public UniteDeControle {
public:
    SysModel();
    ~SysModel() override;

    // The station computes no status of its own.
    bool actualiserDisponibilite() override { return false; }
    // The periodic model update, under the model mutex.
    void actualiser() override;

    PDC* creerPDC();
    // Groups, numbered from 1 in their own list.
    ConnectorStatusGroup* creerGroupeStatut();
    ConnectorStatusGroup* creerGroupeStatutDC();
    ConnectorACBoardLEDGroup* creerGroupeLEDStatut();
    ConnectorACBoardLEDGroup* creerGroupeLEDACEtendu();
    ConnectorSideHatchGroup* creerGroupeTrappe();
    ConnectorDisplayGroup* creerGroupeAffichage();

    std::vector<ConnectorStatusGroup*> get_groupesStatut() const;
    std::vector<ConnectorACBoardLEDGroup*> get_groupesLED() const;
    std::vector<ConnectorSideHatchGroup*> get_groupesTrappe() const;
    std::vector<ConnectorDisplayGroup*> get_groupesAffichage() const;
    ConnectorDisplayGroup* get_groupeAffichage(unsigned id) const;
    void set_decalageNumerotation(int decalage) { decalageNumerotation = decalage; }

    std::vector<PDC*> get_PDCs() const;
    unsigned get_nombrePDC() const { return static_cast<unsigned>(pdcs.size()); }
    PDC* get_PDC(unsigned id) const;
    PDC* get_PDCParIdentite(const std::string& identite) const;
    unsigned get_nombreConnecteurs() const;
    Connecteur* get_connecteur(unsigned id) const;
    // Rank in tree order, from 1.
    Connecteur* get_connecteurParRang(unsigned rang) const;
    std::vector<unsigned> get_idsConnecteursAffiches() const;

    bool aucunPDCOperatif() const;
    bool connecteursAffichesIndisponibles() const;

    void construireModele();
    // 1 when the forcing or release was applied, 0 otherwise; refus is set (never cleared)
    // when the id names no unit or a release meets a forced parent; enPlace (when given) is
    // set when the unit was already in the state asked for.
    int forcerIndisponibilite(unsigned id, bool force, bool& refus, bool sauver,
                              bool* enPlace = nullptr);
    void restaurerMaintenance();
    void fermerSessions();
    void afficherArmature() const;
    void afficherModele() const;

    // 1 when placed, 0 when refused; the model owns the record from the call on.
    int reserver(std::unique_ptr<Reservation> reservation);
    bool annulerReservation(const std::string& id);
    // Ends the reservations with that id on that charge point and its connectors only; true
    // when one was ended.
    bool annulerReservationPDC(const std::string& id, unsigned idPDC);
    void annulerToutesReservations();
    // Sets table[unit id] for every unit whose active reservation has that idTag or, when not
    // empty, that parentIdTag. A unit id outside the table is logged and ignored.
    void get_reservationsPourID(std::array<bool, NOMBRE_VOIES_MAX>& table, const std::string& idTag,
                                const std::string& parentIdTag);
    // A copy of the connector's reservation (0: the whole station's) while its holder is
    // active; none otherwise (or for an unknown connector).
    std::optional<Reservation> copieReservation(unsigned idConnecteur);

protected:
    // Builds the product's tree; supplied by the concrete model.
    virtual void construire() {}
    // Run at the end of every update.
    virtual void apresActualisation() {}

    // The charge-point ids and, for each, its connector ids, as printed by afficherArmature.
    std::vector<std::pair<unsigned, std::vector<unsigned>>> armature;

private:
    // Under the model mutex.
    int reserverNonVerrouille(std::unique_ptr<Reservation> reservation);
    int reserverSurUnite(std::unique_ptr<Reservation> reservation);
    bool annulerReservationNonVerrouille(const std::string& id);
    ReservationUnite* chercherReservation(const std::string& id) const;
    ReservationUnite* chercherReservationParConnecteur(unsigned connecteur) const;
    void annoncerReservations();
    void reporterReservationGlobale();
    void propagerForcage();
    std::vector<Connecteur*> connecteursEnOrdre() const;
    void tracerIdDejaUtilise(const std::string& id, const std::string& nomUnite) const;

    std::mutex mutex;
    const std::string tag = "   ";
    int decalageNumerotation = 0;
    std::vector<std::unique_ptr<PDC>> pdcs;
    std::vector<std::unique_ptr<ConnectorStatusGroup>> groupesStatut;
    std::vector<std::unique_ptr<ConnectorACBoardLEDGroup>> groupesLED;
    std::vector<std::unique_ptr<ConnectorSideHatchGroup>> groupesTrappe;
    std::vector<std::unique_ptr<ConnectorDisplayGroup>> groupesAffichage;
};
