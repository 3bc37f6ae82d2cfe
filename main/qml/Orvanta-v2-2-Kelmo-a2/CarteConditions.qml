// The terms of sale picture; RETOUR goes back to the payment page.
import QtQuick

Page {
    Image {
        width: 760
        height: 260
        fillMode: Image.PreserveAspectFit
        source: "file://" + actionsCPP.get_nfc_cgv()
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
