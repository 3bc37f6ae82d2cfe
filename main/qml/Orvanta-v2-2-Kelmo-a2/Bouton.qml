// A touch button of the screens: its objectName names the input it gives the station.
import QtQuick

Rectangle {
    id: bouton
    property alias texte: libelle.text
    signal touche()
    width: 230
    height: 64
    radius: 8
    color: "#2a6f97"
    border.color: "white"
    border.width: 1

    Text {
        id: libelle
        anchors.centerIn: parent
        width: parent.width - 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: "white"
        font.pixelSize: 20
    }
    MouseArea {
        anchors.fill: parent
        onClicked: bouton.touche()
    }
}
