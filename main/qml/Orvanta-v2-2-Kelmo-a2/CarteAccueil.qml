// Bank-card payment: the amounts, then the terms of sale (generic 1), back (generic 2) or pay
// (generic 3).
import QtQuick

Page {
    Text {
        width: 760
        text: qsTr("Caution %1 €, frais de connexion %2 €, d'utilisation %3 €")
                  .arg(actionsCPP.cbnfc_montant_max()).arg(actionsCPP.cbnfc_frais_connexion())
                  .arg(actionsCPP.cbnfc_frais_utilisation())
        color: "white"
        font.pixelSize: 22
        wrapMode: Text.WordWrap
    }
    Bouton {
        objectName: "GENERIQUE1"
        texte: qsTr("Conditions de vente")
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
    Bouton {
        objectName: "GENERIQUE2"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(2)
    }
    Bouton {
        objectName: "GENERIQUE3"
        texte: qsTr("Payer")
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(3)
    }
}
