// A page like the station's standby page, without the station: the top bar (logo, icons, date,
// clock), the touch invitation and a button.
import QtQuick

Rectangle {
    width: 800
    height: 480
    color: "#0b3d5c"
    Rectangle {
        width: parent.width
        height: 50
        color: "#082c43"
        Image { x: 10; y: 5; width: 40; height: 40; source: "" }
        Text { x: 600; y: 12; text: Qt.formatDate(new Date(), "dd/MM/yyyy"); color: "white"; font.pixelSize: 20 }
        Text { x: 720; y: 12; text: Qt.formatTime(new Date(), "hh:mm"); color: "white"; font.pixelSize: 20 }
    }
    Text {
        anchors.centerIn: parent
        text: "Touchez l'écran pour commencer"
        color: "white"
        font.pixelSize: 30
    }
    Rectangle {
        x: 300; y: 380; width: 200; height: 60; radius: 8
        color: "#1f6f9f"
        Text { anchors.centerIn: parent; text: "Langues"; color: "white"; font.pixelSize: 22 }
    }
}
