// The identification's answer, with the identification message when there is one.
import QtQuick

Page {
    Text {
        objectName: "messageID"
        width: 760
        visible: text.length > 0
        text: actionsCPP.getMessageID()
        color: "white"
        font.pixelSize: 24
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
