// Identification: the badge to the reader, or the one-time code typed when enabled. A code is
// its six digits, then up to two instructions of two hexadecimal digits; it goes to the station
// as a code ("c/" before it), so that the validation checks it as one.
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
            focus: true
            inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhPreferUppercase
            maximumLength: 10
            validator: RegularExpressionValidator {
                regularExpression: /[0-9]{0,6}|[0-9]{6}[0-9A-Fa-f]{1,4}/
            }
        }
    }
    Bouton {
        objectName: "valider_code"
        visible: actionsCPP.id_otp_enable()
        enabled: code.text.length >= 6
        texte: qsTr("Valider le code")
        onTouche: actionsCPP.set_session_saisieTOTP("c/" + code.text)
    }
}
