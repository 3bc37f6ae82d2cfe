// Standby: a touch anywhere starts (RETOUR); the language button opens the languages; the SMS
// help says where to send an SMS when that identification is enabled.
import QtQuick

Page {
    MouseArea {
        objectName: "RETOUR"
        width: 760
        height: 300
        onClicked: actionsCPP.set_session_BoutonRETOUR_appuye()
        Text {
            anchors.centerIn: parent
            text: qsTr("Touchez l'écran pour commencer")
            color: "white"
            font.pixelSize: 30
        }
    }
    Text {
        width: 760
        visible: actionsCPP.get_SMS_Enable() === "y"
        text: qsTr("Ou envoyez %1 par SMS au %2").arg(actionsCPP.get_SMS_Id()).arg(actionsCPP.get_SMS_NumeroAAfficher())
        color: "#c8dce8"
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
    }
    Bouton {
        objectName: "GENERIQUE1"
        texte: qsTr("Langues")
        visible: actionsCPP.get_enable_traduction() && actionsCPP.get_nombre_langues() > 1
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
}
