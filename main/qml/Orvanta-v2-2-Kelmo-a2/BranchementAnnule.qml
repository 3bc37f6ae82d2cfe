// The plug-in wait ended without a charge, and why: its countdown ran out (it reads 0 then), or
// the driver cancelled. The station goes back to standby by itself.
import QtQuick

Page {
    Component.onCompleted: texte = actionsCPP.get_countdown() === "0"
        ? qsTr("Aucun véhicule n'a été branché à temps : la charge n'a pas démarré. Touchez l'écran d'accueil pour recommencer")
        : qsTr("Vous avez annulé : la charge n'a pas démarré")
}
