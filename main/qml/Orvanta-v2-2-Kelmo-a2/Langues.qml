// The languages: one flag a language; the choice applies at once, then RETOUR goes on.
import QtQuick

Page {
    Repeater {
        model: actionsCPP.get_nombre_langues()
        Rectangle {
            objectName: "langue_" + (index + 1)
            width: 160
            height: 110
            color: "#1d4f6e"
            radius: 8
            Image {
                anchors.fill: parent
                anchors.margins: 8
                fillMode: Image.PreserveAspectFit
                source: "file://" + actionsCPP.get_langue_icone(index + 1)
            }
            MouseArea {
                anchors.fill: parent
                onClicked: actionsCPP.set_langue_selection(index + 1)
            }
        }
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Continuer")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
