// Identification: the badge to the reader, or the one-time code typed when enabled.
import QtQuick

Page {
    Rectangle {
        visible: actionsCPP.id_otp_enable()
        width: 300
        height: 64
        color: "white"
        radius: 6
        TextInput {
            id: code
            objectName: "code"
            anchors.fill: parent
            anchors.margins: 10
            font.pixelSize: 28
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 8
        }
    }
    Bouton {
        objectName: "valider_code"
        visible: actionsCPP.id_otp_enable()
        texte: qsTr("Valider le code")
        onTouche: actionsCPP.set_session_saisieTOTP(code.text)
    }
}
