#pragma once
// The leaf of the station model: one socket or cable of a charge point. The connector's lane
// copies its sequence flags into it and refreshes it from its board; the model update makes it
// compute its status from those flags, the board's proposal, its availability and its
// reservation. The kinds (CHAdeMO, CCS Combo, EF, mode 3) embed their session and decode their
// board's registers.
//
// Its flags are written by the lane, the sequences, the screens and the central-system handling
// on their own threads and read by the model update: each is an atomic.

#include "Bancaire/paiement_config.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/infos_connecteur.h"
#include "Modeles/Elements/PointDeCharges/sortie_carte.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"

#include <atomic>
#include <memory>
#include <string>

class ConnectorACBoardLEDGroup;
class ConnectorDisplayGroup;
class ConnectorSideHatchGroup;
class ConnectorStatusGroup;
class Esclave;
class Session;

// LED colour codes the connector asks of its LED panel.
constexpr int COULEUR_LED_VERT = 2;

class Connecteur : public UniteDeControle {
public:
    ~Connecteur() override;

    // The status computation (model update, availability pass).
    bool actualiserDisponibilite() override;
    // The reservation check (model update, reservation pass).
    void actualiser() override;

    virtual Session* get_session() = 0;
    // Plug detection from the last board values.
    virtual void actualiserCable() = 0;
    // True when the board shows no charge running on the connector.
    virtual bool estChargeArretee() const { return true; }
    // The connector's output as its board reports it, read from the board's registers of that
    // data group now (not from the copies of the last lane update, which follow the board only
    // as often as the main loop turns): an AC socket delivers while its board reports the socket
    // charging or a current, a DC connector until its board reports the charge stopped. Unknown
    // for a board without those registers.
    virtual SortieCarte lireSortie(const Esclave& carte, unsigned groupe) const;
    // Instantaneous power in kW, fixed notation with 2 decimals.
    virtual std::string decrire() const { return ""; }
    // The status the board proposes; 0 means no particular status.
    virtual int statutDepuisCarte() const { return STATUT_DISPONIBLE; }
    // The grid phases the connector draws from, which turn a limit per phase in amperes into
    // its power: three unless the kind says otherwise (a DC connector's power unit takes all
    // three).
    virtual unsigned get_nombrePhases() const { return 3; }
    // Reads the connector's registers of that data group from the board.
    virtual void majDepuisCarte(const Esclave& carte, unsigned groupe) = 0;

    // Board refresh, run by the lane update.
    void actualiserDepuisCarte(const Esclave& carte, unsigned groupe);
    // Power update: while busy, the charging limit becomes the maximum power.
    void actualiserPuissanceMax();
    void actualiserSession();

    void set_carteMuette(bool v) { carteMuette = v; }
    bool get_carteMuette() const { return carteMuette; }
    void set_delaiMaxLancement(int secondes) { delaiMaxLancement = secondes; }
    int get_delaiMaxLancement() const { return delaiMaxLancement; }
    void set_enCharge(bool v) { enCharge = v; }
    bool get_enCharge() const { return enCharge; }
    // In use: its session is open or its charge runs.
    bool enUsage();
    void set_chargeLancee(bool v) { chargeLancee = v; }
    bool get_chargeLancee() const { return chargeLancee; }
    void set_finSequenceEnCours(bool v) { finSequenceEnCours = v; }
    bool get_finSequenceEnCours() const { return finSequenceEnCours; }
    void set_dependUnitePuissance(bool v) { dependUnitePuissance = v; }
    bool get_dependUnitePuissance() const { return dependUnitePuissance; }
    void set_unitePuissanceDisponible(bool v) { unitePuissanceDisponible = v; }
    bool get_unitePuissanceDisponible() const { return unitePuissanceDisponible; }
    void set_forcageParentVu(bool v) { forcageParentVu = v; }
    bool get_forcageParentVu() const { return forcageParentVu; }
    // May be offered for a new charge (chosen on the connector screen); rewritten every pass by
    // the context's main loop.
    void set_autorise(bool v) { autorise = v; }
    bool get_autorise() const { return autorise; }
    void set_drapeauType(bool v) { drapeauType = v; }
    bool get_drapeauType() const { return drapeauType; }
    void set_couleurLED(int couleur) { couleurLED = couleur; }
    int get_couleurLED() const { return couleurLED; }
    void set_bloque(bool v) { bloque = v; }
    bool get_bloque() const { return bloque; }
    void set_demandeOuverture(bool v) { demandeOuverture = v; }
    bool get_demandeOuverture() const { return demandeOuverture; }
    // Takes the open request: true when it was raised (it is cleared).
    bool prendreDemandeOuverture() { return demandeOuverture.exchange(false); }
    void set_drapeauFinCharge(bool v) { drapeauFinCharge = v; }
    bool get_drapeauFinCharge() const { return drapeauFinCharge; }
    // Set by the charge sequence while a charging profile's limit of 0 holds the launched
    // charge (the board commanded to 0): the connector then shows a pause of the station.
    void set_limiteNulle(bool v) { limiteNulle = v; }
    bool get_limiteNulle() const { return limiteNulle; }

    // Logs "Maj statut: <label> -> yes/no" when the value differs from the last one logged.
    void tracerChangement(const std::string& libelle, bool valeur, bool& dernierTrace);

    // The groups the connector belongs to (set by the groups at the build; not owned).
    void set_groupeStatut(ConnectorStatusGroup* g) { groupeStatut = g; }
    ConnectorStatusGroup* get_groupeStatut() const { return groupeStatut; }
    void set_groupeLED(ConnectorACBoardLEDGroup* g) { groupeLED = g; }
    ConnectorACBoardLEDGroup* get_groupeLED() const { return groupeLED; }
    void set_groupeTrappe(ConnectorSideHatchGroup* g) { groupeTrappe = g; }
    ConnectorSideHatchGroup* get_groupeTrappe() const { return groupeTrappe; }
    void set_groupeAffichage(ConnectorDisplayGroup* g) { groupeAffichage = g; }
    ConnectorDisplayGroup* get_groupeAffichage() const { return groupeAffichage; }
    bool aGroupeTrappe() const { return groupeTrappe != nullptr; }
    // The sensed state of the side hatch; false without side-hatch group.
    bool trappeOuverte() const;

    CablesConnecteur& get_cables() { return *cables; }
    const CablesConnecteur& get_cables() const { return *cables; }
    InfosEcranConnecteur& get_infosEcran() { return *infosEcran; }
    InfosPuissance& get_infosPuissance() { return *infosPuissance; }
    LimitesEnergie& get_limitesEnergie() { return *limitesEnergie; }
    CarteLiee& get_carteLiee() { return *carteLiee; }
    PaiementConfig& get_paiementConfig() { return *paiementConfig; }

protected:
    explicit Connecteur(unsigned id);

    // True when the board's table C has that data group and register; otherwise logs once per
    // refresh and the connector keeps its values.
    bool registresPresents(const Esclave& carte, unsigned groupe, int dernierRegistre) const;
    // The connector's current status, which a board value outside the tables keeps.
    int statutActuel() const;
    // The status a DC board proposes from its error state and charge phase.
    int statutCarteDC(unsigned erreur, unsigned phase) const;
    // The output of an AC board's socket (state 1, current 48), and of a DC board's connector
    // (error state 10, charge phase 25) that the kind's rule says stopped or not.
    static SortieCarte sortieSocleAC(const Esclave& carte, unsigned groupe);
    static SortieCarte sortieCarteDC(const Esclave& carte, unsigned groupe,
                                     bool (*arretee)(unsigned erreur, unsigned phase));

private:
    std::atomic<bool> carteMuette{false};
    std::atomic<int> delaiMaxLancement{60};
    std::atomic<bool> enCharge{false};
    std::atomic<bool> chargeLancee{false};
    std::atomic<bool> finSequenceEnCours{false};
    std::atomic<bool> dependUnitePuissance{false};
    std::atomic<bool> unitePuissanceDisponible{true};
    // Memory of the change log (model update only).
    bool dernierCarteMuette = false;
    bool dernierEnCharge = false;
    bool dernierUnitePuissanceDisponible = true;
    std::atomic<bool> forcageParentVu{false};
    std::atomic<bool> autorise{true};
    std::atomic<bool> drapeauType{true};
    std::unique_ptr<LimitesEnergie> limitesEnergie;
    std::unique_ptr<CablesConnecteur> cables;
    std::unique_ptr<InfosEcranConnecteur> infosEcran;
    std::unique_ptr<InfosPuissance> infosPuissance;
    std::unique_ptr<CarteLiee> carteLiee;
    std::unique_ptr<PaiementConfig> paiementConfig;
    std::atomic<int> couleurLED{COULEUR_LED_VERT};
    std::atomic<bool> bloque{false};
    std::atomic<bool> demandeOuverture{false};
    std::atomic<bool> drapeauFinCharge{false};
    std::atomic<bool> limiteNulle{false};
    std::atomic<ConnectorStatusGroup*> groupeStatut{nullptr};
    std::atomic<ConnectorACBoardLEDGroup*> groupeLED{nullptr};
    std::atomic<ConnectorSideHatchGroup*> groupeTrappe{nullptr};
    std::atomic<ConnectorDisplayGroup*> groupeAffichage{nullptr};
};
