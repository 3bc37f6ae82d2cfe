// First screen of the station: the clock (whose request is the screens' alive tick) on a
// welcome page. Later screens are shown by the panels the state machine orders.
import QtQuick

Rectangle {
    id: panel
    width: 800
    height: 480
    color: "#10324a"

    property string heure: actionsCPP.getTime()

    Component.onCompleted: actionsCPP.set_corps_actuel("accueil")

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: panel.heure = actionsCPP.getTime()
    }

    Text {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        text: panel.heure
        color: "white"
        font.pixelSize: 28
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Bienvenue")
            color: "white"
            font.pixelSize: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Présentez votre badge pour commencer")
            color: "#c8dce8"
            font.pixelSize: 24
        }
    }
}
