// Identification: the badge to the reader, or the one-time code typed when enabled, on the
// page's own keypad (touch screens have no keyboard). A code is its six digits, then up to two
// instructions of two hexadecimal digits; it goes to the station as a code ("c/" before it), so
// that the validation checks it as one. The page is titled for a start or for the stop of the
// connector's charge; its back button leads where the user came from.
import QtQuick

Page {
    id: identification
    readonly property bool codes: actionsCPP.id_otp_enable()
    readonly property bool arret: actionsCPP.identification_pour_arret()

    Component.onCompleted: {
        if (arret) {
            titre = qsTr("Arrêt de la charge")
            texte = codes ? qsTr("Présentez le badge de la charge ou tapez votre code d'arrêt")
                          : qsTr("Présentez le badge qui a lancé la charge")
        } else if (codes) {
            texte = qsTr("Présentez votre badge ou tapez votre code")
        }
    }

    // A key of the keypad: digits while the code has fewer than ten characters, letters only
    // in the instructions (after the six digits).
    component Touche: Bouton {
        required property string modelData
        objectName: "touche_" + modelData
        width: 66
        height: 56
        texte: modelData
        enabled: code.length < 10 && (code.length >= 6 || "0123456789".indexOf(modelData) >= 0)
        opacity: enabled ? 1 : 0.35
        onTouche: code.insert(code.length, modelData)
    }

    Column {
        width: 300
        spacing: 8
        Text {
            objectName: "libelle_code"
            visible: identification.codes
            text: qsTr("Votre code")
            color: "white"
            font.pixelSize: 20
        }
        Rectangle {
            visible: identification.codes
            width: 300
            height: 56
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
                // Every key (or erase) gives the driver the page's whole wait again.
                onTextChanged: actionsCPP.set_session_toucheSaisie()
                validator: RegularExpressionValidator {
                    regularExpression: /[0-9]{0,6}|[0-9]{6}[0-9A-Fa-f]{1,4}/
                }
            }
        }
        Bouton {
            objectName: "valider_code"
            visible: identification.codes
            width: 300
            height: 56
            enabled: code.text.length >= 6
            opacity: enabled ? 1 : 0.35
            texte: qsTr("Valider le code")
            onTouche: actionsCPP.set_session_saisieTOTP("c/" + code.text)
        }
        Bouton {
            objectName: "RETOUR"
            width: 300
            height: 56
            texte: qsTr("Retour")
            onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
        }
    }
    Column {
        objectName: "clavier"
        visible: identification.codes
        spacing: 8
        Row {
            spacing: 8
            Repeater {
                model: ["1", "2", "3", "4", "5", "6"]
                Touche {}
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: ["7", "8", "9", "0", "A", "B"]
                Touche {}
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: ["C", "D", "E", "F"]
                Touche {}
            }
            Bouton {
                objectName: "effacer"
                width: 140
                height: 56
                enabled: code.length > 0
                opacity: enabled ? 1 : 0.35
                texte: qsTr("Effacer")
                onTouche: code.remove(code.length - 1, code.length)
            }
        }
    }
}
