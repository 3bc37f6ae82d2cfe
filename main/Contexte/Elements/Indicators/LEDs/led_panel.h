#pragma once
// The LED panel of each side of the station, and the LED groups that compute its colour from
// the side's connectors at every model update. The CAN panel turns colour and enable state into
// one frame for the AC board, handed to the board protocol through a queued signal; a frame goes
// out when the colour or the enable state changes, and again whenever the CAN link becomes
// ready, so the state set before the link was up is not lost.
//
// Panels and groups live on the context thread (group updates run inside the model update).

#include "Contexte/Elements/element_carte_ac.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Cartes/gestionnaire_can.h"

#include <QObject>

#include <memory>
#include <string>

class GestionCAN;

// LED colour codes.
enum CouleurLED : int {
    LED_NONE = 0,
    LED_RED = 1,
    LED_GREEN = 2,
    LED_BLUE = 3,
    LED_YELLOW = 4,
    LED_TURQUOISE = 5,
    LED_PURPLE = 6,
    LED_WHITE = 7,
};

// "NONE" ... "WHITE", "UNDEFINED" outside 0 to 7.
std::string texteCouleurLED(int couleur);

class LEDPanel : public QObject {
    Q_OBJECT
public:
    LEDPanel() = default;

    virtual std::string decrire() const { return ""; }
    // Applies the state to the hardware (nothing in the base).
    virtual void envoyer() {}

    // A change is logged then sent; the same value again does nothing.
    void set_couleur(int couleur);
    int get_couleur() const { return couleur; }
    void set_active(bool active);
    bool estActive() const { return active; }
    void activer() { set_active(true); }
    void desactiver() { set_active(false); }
    std::string texteCouleur() const { return texteCouleurLED(couleur); }
    std::string texteActive() const { return active ? "enabled" : "disabled"; }

protected:
    const std::string tag = "LEDPNL";

private:
    bool active = true;
    int couleur = LED_NONE;
};

class LEDCANPanel : public LEDPanel, public ElementCarteAC {
    Q_OBJECT
public:
    // gestionnaire: the board protocol; id: CAN node of the AC board (200); cote: 0 or 1;
    // variante: the product variant whose frame layout is used.
    LEDCANPanel(GestionCAN* gestionnaire, unsigned id, unsigned cote, int variante = varianteProduit());

    std::string decrire() const override { return decrirePlace(); }
    void envoyer() override;

signals:
    void event_can_send_cmd(uint identifiant, MessageCan_s message);
};

class ConnectorACBoardLEDGroup : public ConnectorGroup {
public:
    explicit ConnectorACBoardLEDGroup(unsigned id);

    void configurer(const std::string& nomCarte, unsigned numeroPanneau);
    // Takes the panel (owned from now on).
    void lier(LEDPanel* panneau);
    LEDPanel* get_panneau() const { return panneau.get(); }
    unsigned get_idPanneau() const { return numeroPanneau; }
    bool estNumero(unsigned numero) const { return numeroPanneau == numero; }
    bool estPiloteePar(const std::string& nom) const { return nomCarte == nom; }
    // Colour a is stronger than colour b.
    bool estPrioritaire(int a, int b) const;

    // Computes the colour from the connectors and applies it to the panel.
    virtual void actualiser();

protected:
    void lierConnecteurs() override;
    // Sets the colour, then enables a disabled panel.
    void appliquer(int couleur);

private:
    std::unique_ptr<LEDPanel> panneau;
    std::string nomCarte;
    unsigned numeroPanneau = 0;
    int priorites[8] = {7, 0, 2, 1, 3, 4, 5, 6};
};

// The colour of the strongest connector colour; red when every connector is out of service.
class ConnectorLEDStatusGroup : public ConnectorACBoardLEDGroup {
public:
    using ConnectorACBoardLEDGroup::ConnectorACBoardLEDGroup;
    void actualiser() override;
};

// The product's rule: red when all are unavailable, blue when one is reserved or ending, off
// otherwise and whenever one is in fault.
class ConnectorACExtendedLEDGroup : public ConnectorACBoardLEDGroup {
public:
    using ConnectorACBoardLEDGroup::ConnectorACBoardLEDGroup;
    void actualiser() override;
};
