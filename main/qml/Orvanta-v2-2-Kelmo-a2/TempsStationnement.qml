// The parking time, "5 min" to "2 h"; RETOUR leaves.
import QtQuick

Page {
    Repeater {
        model: ["5 min", "15 min", "30 min", "45 min", "1 h", "2 h"]
        Bouton {
            objectName: "temps_" + modelData
            width: 170
            texte: modelData
            onTouche: actionsCPP.set_session_TempsSelectionne(modelData)
        }
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
