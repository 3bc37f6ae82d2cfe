// Unplug the vehicle; the button returns to standby at once.
import QtQuick

Page {
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Terminé")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
