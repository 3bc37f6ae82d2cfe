// Standby: a touch anywhere starts (RETOUR); the language button opens the languages; the SMS
// help says where to send an SMS when that identification is enabled; where a charge runs is
// named.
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
    Text {
        id: enCharge
        objectName: "chargesEnCours"
        // Where a charge runs (charging or paused), named as the choice page names it, looked
        // at every few seconds.
        function prises() {
            let liste = []
            for (let i = 1; i <= actionsCPP.getNumberOfConnectors(); ++i) {
                const prise = actionsCPP.getConnectorInternalID(i)
                const etat = actionsCPP.get_voie_etat(prise)
                const nom = panel.nomPrise(prise)
                if ((etat === 5 || etat === 7 || etat === 8) && !liste.includes(nom))
                    liste.push(nom)
            }
            return liste
        }
        property var liste: prises()
        width: 760
        visible: liste.length > 0
        text: liste.length === 1 ? qsTr("Charge en cours : %1").arg(liste[0])
                                 : qsTr("Charges en cours : %1").arg(liste.join(", "))
        color: "#3ddc84"
        font.pixelSize: 22
        horizontalAlignment: Text.AlignHCenter
        Timer {
            interval: 2000
            running: true
            repeat: true
            onTriggered: enCharge.liste = enCharge.prises()
        }
    }
    Bouton {
        objectName: "GENERIQUE1"
        texte: qsTr("Langues")
        visible: actionsCPP.get_enable_traduction() && actionsCPP.get_nombre_langues() > 1
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
}
