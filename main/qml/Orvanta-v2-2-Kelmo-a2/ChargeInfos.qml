// The charge of the selected connector: elapsed time, energy and power, refreshed at the
// period the station gives; generic 1 stops (or ends), generic 2 goes back when offered.
import QtQuick

DeuxChoix {
    id: infos
    property string temps: actionsCPP.get_charge_temps_ecoule()
    property string conso: actionsCPP.get_charge_conso()
    property string puissance: actionsCPP.get_charge_instantPower()
    detail: qsTr("Prise %1 — durée %2 — énergie %3 — puissance %4")
                .arg(actionsCPP.getSelectedConnectorIIDAsQString()).arg(temps).arg(conso).arg(puissance)

    Timer {
        interval: actionsCPP.intervalle_maj_infos()
        running: true
        repeat: true
        onTriggered: {
            infos.temps = actionsCPP.get_charge_temps_ecoule()
            infos.conso = actionsCPP.get_charge_conso()
            infos.puissance = actionsCPP.get_charge_instantPower()
        }
    }
}
