#pragma once
// What a side element driven through the AC board (an LED panel, a side hatch) knows of its
// place: the board's CAN node, its side and the product variant that picks the frame layout.
// Such an element names itself by node and side in the log, and its frames reach the board
// protocol through a queued signal.

#include "Cartes/gestion_can.h"

#include <QObject>

#include <string>

class ElementCarteAC {
public:
    unsigned get_id() const { return id; }
    unsigned get_cote() const { return cote; }

    // The variant of the configured product.
    static int varianteProduit();

protected:
    ElementCarteAC(unsigned id_, unsigned cote_, int variante_)
        : id(id_), cote(cote_), variante(variante_)
    {
    }

    // "( id: 0x.. | side: n )"
    std::string decrirePlace() const;

    // Routes the element's frames to the board protocol, and has the element send its state
    // again whenever the CAN link becomes ready: a state set before the link was up is not
    // lost. Nothing without a protocol.
    template <typename Element>
    static void relier(Element* element, GestionCAN* gestionnaire)
    {
        if (gestionnaire == nullptr)
            return;
        QObject::connect(element, &Element::event_can_send_cmd, gestionnaire,
                         &GestionCAN::slot_sendMessage);
        QObject::connect(gestionnaire, &GestionCAN::event_can_pret, element, &Element::envoyer);
    }

    const unsigned id;
    const unsigned cote;
    const int variante;
};
