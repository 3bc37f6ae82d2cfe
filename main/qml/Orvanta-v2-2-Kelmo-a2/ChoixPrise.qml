// The connector choice: one button a connector shown on the screen (its colour tells its
// state), or one a display group (a side, with its sockets) when the station has several;
// RETOUR goes back.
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
            readonly property int groupe: index + 1
            // The side and its sockets, named as the charge page names them.
            function prises() {
                let liste = []
                for (let i = 1; i <= actionsCPP.getNumberOfConnectorsInDisplayGroup(groupe); ++i)
                    liste.push(actionsCPP.getConnectorInternalIDInDisplayGroup(i, groupe))
                return liste
            }
            objectName: "groupe_" + groupe
            color: actionsCPP.getDisplayGroupSelectionButtonColor(groupe)
            texte: qsTr("Côté %1 — prises %2").arg(groupe).arg(prises().join(", "))
            onTouche: actionsCPP.setSelectedDisplayGroup(groupe)
        }
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
