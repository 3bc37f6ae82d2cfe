// The connector choice: one button a connector shown on the screen (its colour tells its
// state), or one a display group when the station has several; RETOUR goes back.
import QtQuick

Page {
    readonly property bool parGroupe: actionsCPP.getNumberOfDisplayGroups() > 1

    Repeater {
        model: parGroupe ? 0 : actionsCPP.getNumberOfConnectors()
        Bouton {
            readonly property int prise: actionsCPP.getConnectorInternalID(index + 1)
            objectName: "prise_" + prise
            visible: actionsCPP.getConnectorSelectionButtonVisibility(prise)
            color: actionsCPP.getConnectorSelectionButtonColor(prise)
            texte: qsTr("Prise %1").arg(prise)
            onTouche: actionsCPP.setSelectedConnectorIID(prise)
        }
    }
    Repeater {
        model: parGroupe ? actionsCPP.getNumberOfDisplayGroups() : 0
        Bouton {
            objectName: "groupe_" + (index + 1)
            color: actionsCPP.getDisplayGroupSelectionButtonColor(index + 1)
            texte: qsTr("Côté %1").arg(index + 1)
            onTouche: actionsCPP.setSelectedDisplayGroup(index + 1)
        }
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
