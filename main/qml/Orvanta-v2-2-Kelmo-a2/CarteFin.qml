// The bank-card payment closed: the amount charged on the selected connector.
import QtQuick

Page {
    Text {
        objectName: "montant"
        width: 760
        text: qsTr("Montant débité : %1 €").arg(actionsCPP.get_charge_montant_ttc(actionsCPP.getSelectedConnectorIID()))
        color: "white"
        font.pixelSize: 26
        horizontalAlignment: Text.AlignHCenter
    }
}
