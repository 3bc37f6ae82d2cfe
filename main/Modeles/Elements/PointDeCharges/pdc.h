#pragma once
// A charge point: the middle level of the station model. It owns the connectors that share its
// OCPP identity, reads its element of the set-up file when it is built, passes the forcing of
// the station down to its connectors, computes its status from theirs and moves reservations
// between itself and its connectors.

#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "Sessions/evse.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Connecteur;
class ParseurXML_PDCConfig;
class PDC_Infos_OCPP;

class PDC : public UniteDeControle {
public:
    // A charge point numbers at most nine connectors (id + 1 to id + 9).
    static constexpr unsigned NOMBRE_CONNECTEURS_MAX = 9;

    explicit PDC(unsigned id);
    ~PDC() override;

    bool actualiserDisponibilite() override;
    void actualiser() override;

    // One creation operation per connector kind; null (and a log line) once the charge point
    // has its nine connectors.
    Connecteur* creerConnecteurMD3Type1();
    Connecteur* creerConnecteurMD3Type2();
    Connecteur* creerConnecteurMD3Type3();
    Connecteur* creerConnecteurEF();
    Connecteur* creerConnecteurCHADEMO();
    Connecteur* creerConnecteurCOMBO();

    unsigned prochainIdConnecteur() const;
    std::vector<Connecteur*> get_enfants() const;
    Connecteur* get_connecteur(unsigned id) const;
    PDC_Infos_OCPP* get_infosOCPP() const { return infosOCPP.get(); }

    bool tousConnecteursEnDefaut() const;
    bool unConnecteurEnCharge() const;
    bool tousConnecteursInoperants() const;
    bool unConnecteurOccupe() const;

    bool get_forcageParentVu() const { return forcageParentVu; }
    void set_forcageParentVu(bool v) { forcageParentVu = v; }

    // "[PDC 10]( con[11] con[12] )"
    std::string decrire() const;

    void propagerForcage();
    void libererReservationConnecteur();
    void remonterReservation();
    void reporterReservation();

private:
    template <class Genre>
    Connecteur* creerConnecteur(const char* suffixe, bool dependUnitePuissance, int icone);

    // Destroyed in the reverse order: the connectors, the OCPP information, the parser.
    std::unique_ptr<ParseurXML_PDCConfig> parseur;
    std::unique_ptr<PDC_Infos_OCPP> infosOCPP;
    std::vector<std::unique_ptr<Connecteur>> connecteurs;
    std::atomic<bool> forcageParentVu{false};
};
