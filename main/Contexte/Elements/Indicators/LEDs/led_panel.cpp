/*
 * Computes and sends the LED colour of each side. LEDPanel keeps the colour and the enable state
 * and sends only when one of them changes. LEDCANPanel maps the colour to a per-variant code and
 * emits one frame. Each group owns its panel and gives only its last connector a back-pointer. Its
 * subclasses pick a colour from the connectors and apply it through appliquer, which also
 * re-enables a disabled panel.
 */
#include "Contexte/Elements/Indicators/LEDs/led_panel.h"

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Cartes/gestion_can.h"

std::string texteCouleurLED(int couleur)
{
    static const char* const textes[] = {"NONE",      "RED",    "GREEN", "BLUE",
                                         "YELLOW",    "TURQUOISE", "PURPLE", "WHITE"};
    // Any code outside 0 to 7, negative ones included, reads "UNDEFINED" instead of indexing past
    // the table.
    return couleur >= 0 && couleur <= 7 ? textes[couleur] : "UNDEFINED";
}

void LEDPanel::set_couleur(int c)
{
    // An unchanged colour neither logs nor sends, so changing both colour and enable state sends
    // two frames.
    if (c == couleur)
        return;
    couleur = c;
    journaliser(tag, NIVEAU_INFO, decrire() + " color: " + texteCouleur());
    envoyer();
}

void LEDPanel::set_active(bool a)
{
    if (a == active)
        return;
    active = a;
    journaliser(tag, NIVEAU_INFO, decrire() + " enable: " + texteActive());
    envoyer();
}

LEDCANPanel::LEDCANPanel(GestionCAN* gestionnaire, unsigned id_, unsigned cote_, int variante_)
    : ElementCarteAC(id_, cote_, variante_)
{
    relier(this, gestionnaire);
}

void LEDCANPanel::envoyer()
{
    const int couleur = get_couleur();
    if (couleur < 0 || couleur > 7)
        return;
    // Red, green and blue are remapped, with green and blue swapped between variant 0 and the
    // others, while other colours pass their code through; on variant 1, green sends 2 and blue
    // sends 1.
    int fil = couleur;
    if (couleur == LED_RED)
        fil = 3;
    else if (couleur == LED_GREEN)
        fil = variante == 0 ? 1 : 2;
    else if (couleur == LED_BLUE)
        fil = variante == 0 ? 2 : 1;
    // A disabled panel sends 0 whatever its colour, and the stored colour is kept for when it is
    // enabled again.
    if (!estActive())
        fil = 0;

    MessageCan_s message;
    message.id = id;
    message.dlc = 8;
    uint32_t identifiant = 0;
    // Variant 0 and variants 1 and 2 use different identifiers and byte positions; any other
    // variant sends nothing.
    if (variante == 0) {
        identifiant = id | 0x400300;
        message.data[0] = 0x0A;
        message.data[1] = static_cast<uint8_t>(fil);
        message.data[7] = static_cast<uint8_t>(cote);
    } else if (variante == 1 || variante == 2) {
        identifiant = id | 0x400400;
        message.data[1] = static_cast<uint8_t>(cote);
        message.data[2] = static_cast<uint8_t>(fil);
    } else {
        return;
    }
    emit event_can_send_cmd(identifiant, message);
}

ConnectorACBoardLEDGroup::ConnectorACBoardLEDGroup(unsigned id_) : ConnectorGroup(id_)
{
    tag = "LEDGRP";
    code = "LED";
}

void ConnectorACBoardLEDGroup::configurer(const std::string& nom, unsigned numero)
{
    nomCarte = nom;
    numeroPanneau = numero;
}

void ConnectorACBoardLEDGroup::lier(LEDPanel* p)
{
    panneau.reset(p);
    journaliser(decrire() + " now linked with " + (p != nullptr ? p->decrire() : ""));
}

bool ConnectorACBoardLEDGroup::estPrioritaire(int a, int b) const
{
    // Out-of-range codes are never stronger, and the lower priorites entry wins: red (0) beats
    // blue (1) and green (2), and none (7) loses to every colour.
    if (a < 0 || a > 7 || b < 0 || b > 7)
        return false;
    return priorites[a] < priorites[b];
}

void ConnectorACBoardLEDGroup::lierConnecteurs()
{
    if (Connecteur* dernier = connecteurs.back())
        dernier->set_groupeLED(this);
}

void ConnectorACBoardLEDGroup::appliquer(int couleur)
{
    // The panel must exist here; both subclass updates check it before calling.
    panneau->set_couleur(couleur);
    if (!panneau->estActive())
        panneau->activer();
}

void ConnectorACBoardLEDGroup::actualiser()
{
    if (panneau)
        appliquer(LED_NONE);
}

namespace {

bool horsService(const Connecteur& c)
{
    const ValeurEtat& statut = c.get_etat()->get_statut();
    return statut.estIndisponible() || statut.estEnDefaut();
}

}  // namespace

void ConnectorLEDStatusGroup::actualiser()
{
    if (!get_panneau())
        return;
    int couleur = LED_NONE;
    bool tousHorsService = true;
    for (Connecteur* c : connecteurs) {
        if (c == nullptr)
            continue;
        // Starting from none, the strongest colour is kept, so a green connector and a red one
        // give red.
        if (estPrioritaire(c->get_couleurLED(), couleur))
            couleur = c->get_couleurLED();
        // A group with no non-null connector leaves this flag true, and the panel turns red.
        tousHorsService = tousHorsService && horsService(*c);
    }
    appliquer(tousHorsService ? LED_RED : couleur);
}

void ConnectorACExtendedLEDGroup::actualiser()
{
    if (!get_panneau())
        return;
    bool tousIndisponibles = true, defaut = false, reserve = false, fin = false;
    for (Connecteur* c : connecteurs) {
        if (c == nullptr)
            continue;
        const ValeurEtat& statut = c->get_etat()->get_statut();
        tousIndisponibles = tousIndisponibles && statut.estIndisponible();
        defaut = defaut || statut.estEnDefaut();
        reserve = reserve || c->get_reservationUnite()->estActive();
        fin = fin || (c->get_enCharge() && c->get_finSequenceEnCours());
    }
    int couleur = LED_NONE;
    // A fault anywhere overrides both rules and leaves the panel off, and red needs every listed
    // connector to be unavailable.
    if (!defaut && tousIndisponibles)
        couleur = LED_RED;
    else if (!defaut && (reserve || fin))
        couleur = LED_BLUE;
    appliquer(couleur);
}
