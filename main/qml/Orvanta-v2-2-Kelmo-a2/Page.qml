// The frame of every page: a title, a text, then the page's own content (buttons, values).
import QtQuick

Item {
    id: page
    property string titre
    property string texte
    default property alias contenu: zone.data

    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 18
        Text {
            width: parent.width
            text: page.titre
            color: "white"
            font.pixelSize: 32
            font.bold: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            width: parent.width
            text: page.texte
            visible: text.length > 0
            color: "#c8dce8"
            font.pixelSize: 22
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Flow {
            id: zone
            width: parent.width
            spacing: 14
        }
    }
}
