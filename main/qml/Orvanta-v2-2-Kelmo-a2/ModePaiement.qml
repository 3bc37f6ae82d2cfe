// Payment mode: badge (generic 1) or bank card (generic 2, when enabled); RETOUR leaves.
import QtQuick

Page {
    Bouton {
        objectName: "GENERIQUE1"
        texte: qsTr("Badge")
        visible: actionsCPP.id_badge_enable()
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
    Bouton {
        objectName: "GENERIQUE2"
        texte: qsTr("Carte bancaire")
        visible: actionsCPP.id_cbnfc_enable()
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(2)
    }
    Bouton {
        objectName: "RETOUR"
        texte: qsTr("Retour")
        onTouche: actionsCPP.set_session_BoutonRETOUR_appuye()
    }
}
