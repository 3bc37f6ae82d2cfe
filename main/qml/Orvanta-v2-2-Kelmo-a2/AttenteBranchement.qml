// The plug-in wait: the countdown, the wrong-cable and two-vehicle warnings, the skip button
// where the station cannot see the plug, and the cancel, which the cancel page then explains (for
// a socket as for a side).
import QtQuick

Page {
    id: attente
    readonly property int prise: actionsCPP.getSelectedConnectorIID()
    property string decompte: actionsCPP.get_countdown()
    property bool mauvaisCable: false
    property bool deuxVehicules: false

    Component.onCompleted: actionsCPP.reinitBadCablePluggedTest()
    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: {
            attente.decompte = actionsCPP.get_countdown()
            attente.mauvaisCable = actionsCPP.badCableIsPluggedWhileWaitingEVCablePlugged()
            attente.deuxVehicules = attente.prise === 0 && actionsCPP.moreThanOneConnectorPlugged()
        }
    }
    Text {
        objectName: "decompte"
        width: 760
        text: attente.decompte + " s"
        color: "white"
        font.pixelSize: 40
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        width: 760
        visible: attente.mauvaisCable
        text: qsTr("Attention : le véhicule est branché sur une autre prise")
        color: "orange"
        font.pixelSize: 22
    }
    Text {
        width: 760
        visible: attente.deuxVehicules
        text: qsTr("Attention : deux véhicules sont branchés, n'en laissez qu'un")
        color: "orange"
        font.pixelSize: 22
    }
    Bouton {
        objectName: "GENERIQUE1"
        visible: attente.prise !== 0
                 && actionsCPP.getConnectorSkipButtonVisibilityWhenWaitingForEVPlugged(attente.prise)
        texte: qsTr("Véhicule branché")
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
    Bouton {
        objectName: "GENERIQUE2"
        texte: qsTr("Annuler")
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(2)
    }
}
