// Unplug the vehicle, with the summary of the charge that ended (its energy and duration) when
// the screens saw it run, beside the button, which keeps its place; the button returns to
// standby at once.
import QtQuick

Page {
    readonly property string conso: actionsCPP.get_charge_resume_conso()
    readonly property string duree: actionsCPP.get_charge_resume_duree()

    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Terminé")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
    Text {
        objectName: "resume"
        width: 500
        height: 64
        visible: conso.length > 0
        text: qsTr("Votre charge : %1 kWh en %2").arg(conso).arg(duree)
        color: "white"
        font.pixelSize: 24
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
