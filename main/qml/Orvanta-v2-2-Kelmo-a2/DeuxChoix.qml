// A page with two answers: generic button 1 and generic button 2, with the texts given; an
// answer without text is not offered.
import QtQuick

Page {
    id: deux
    property string choix1
    property string choix2
    property string detail

    Text {
        width: 760
        visible: text.length > 0
        text: deux.detail
        color: "white"
        font.pixelSize: 22
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    Bouton {
        objectName: "GENERIQUE1"
        visible: texte.length > 0
        texte: deux.choix1
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(1)
    }
    Bouton {
        objectName: "GENERIQUE2"
        visible: texte.length > 0
        texte: deux.choix2
        onTouche: actionsCPP.set_session_BoutonGENERIQUE_appuye(2)
    }
}
