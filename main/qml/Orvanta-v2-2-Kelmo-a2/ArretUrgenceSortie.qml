// The emergency stop is released: the user confirms before the station starts again.
import QtQuick

Page {
    Bouton {
        objectName: "VALIDER_ARU"
        texte: qsTr("Valider")
        onTouche: actionsCPP.set_session_BoutonVALIDER_ARUresetable_sortie_appuye()
    }
}
