// The charge of the selected connector: elapsed time (every second while shown; an ended charge
// keeps the duration it had at its stop), energy and power with their units (at the period the
// station gives); the connector named as on the choice page. Generic 1 stops (or ends), generic 2
// goes back. A charge that has ended says to unplug; one started with a code then asks no stop
// code.
import QtQuick

DeuxChoix {
    id: infos
    readonly property int prise: actionsCPP.getSelectedConnectorIID()
    readonly property bool terminee: panel.corps === "charge_terminee"
    readonly property bool parCode: actionsCPP.chargeOuverteParCode()
    property string temps: actionsCPP.get_charge_temps_ecoule()
    property string conso: actionsCPP.get_charge_conso()
    property string puissance: actionsCPP.get_charge_instantPower()

    Component.onCompleted: if (terminee && parCode) choix1 = ""

    detail: panel.nomPrise(prise) + "\n" + qsTr("Durée %1").arg(temps) + "\n" +
            qsTr("Énergie %1 kWh").arg(conso) +
            (puissance.length > 0 ? "\n" + qsTr("Puissance %1 kW").arg(puissance) : "")

    // Below the buttons, which keep their places: what to do next, the unplug once the charge is
    // over, else how a charge started with a code stops (the guillemets hold their words).
    Text {
        objectName: "consigne"
        width: 760
        visible: infos.terminee || infos.parCode
        text: infos.terminee
              ? qsTr("La charge est terminée : débranchez votre véhicule")
              : qsTr("Charge démarrée avec un code : pour l'arrêter, touchez «\u00a0%1\u00a0» puis tapez un code d'arrêt, ou débranchez le véhicule").arg(infos.choix1)
        color: "#c8dce8"
        font.pixelSize: 20
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: infos.temps = actionsCPP.get_charge_temps_ecoule()
    }
    Timer {
        interval: actionsCPP.intervalle_maj_infos()
        running: true
        repeat: true
        onTriggered: {
            infos.conso = actionsCPP.get_charge_conso()
            infos.puissance = actionsCPP.get_charge_instantPower()
        }
    }
}
