// The charge of the selected connector: elapsed time (every second while shown), energy and
// power with their units (at the period the station gives); the connector named as on the
// choice page. Generic 1 stops (or ends), generic 2 goes back when offered.
import QtQuick

DeuxChoix {
    id: infos
    readonly property int prise: actionsCPP.getSelectedConnectorIID()
    property string temps: actionsCPP.get_charge_temps_ecoule()
    property string conso: actionsCPP.get_charge_conso()
    property string puissance: actionsCPP.get_charge_instantPower()

    // "Côté n — prise p" where the choice page offers sides, else "Prise p".
    function nomPrise() {
        const groupes = actionsCPP.getNumberOfDisplayGroups()
        if (groupes > 1) {
            for (let g = 1; g <= groupes; ++g)
                if (actionsCPP.connectorBelongsToDisplayGroup(prise, g))
                    return qsTr("Côté %1 — prise %2").arg(g).arg(prise)
        }
        return qsTr("Prise %1").arg(prise)
    }

    detail: nomPrise() + "\n" + qsTr("Durée %1").arg(temps) + "\n" +
            qsTr("Énergie %1 kWh").arg(conso) +
            (puissance.length > 0 ? "\n" + qsTr("Puissance %1 kW").arg(puissance) : "")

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
