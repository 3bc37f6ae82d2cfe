// The refusal of an identifier or of a bank card: the identification message when there is
// one, then why it was refused and what the user can do next, by the station's reason.
import QtQuick

Identification {
    id: refus
    readonly property int motif: actionsCPP.get_motifRefus()
    // The connector's charge was started with a code: no badge can stop it.
    readonly property bool chargeParCode: actionsCPP.chargeOuverteParCode()
    // By reason number: the reason, then the next step.
    readonly property var textes: ({
        1: [qsTr("Ce badge n'est pas reconnu ou n'est pas autorisé sur cette borne."),
            qsTr("Essayez un autre badge, ou contactez le service client.")],
        2: [qsTr("Ce code n'est pas valable : il est erroné, a expiré ou a déjà servi."),
            qsTr("Vérifiez le code ou demandez-en un nouveau, puis recommencez.")],
        3: [qsTr("La vérification de votre identifiant n'a pas reçu de réponse."),
            qsTr("Recommencez dans un instant.")],
        4: [qsTr("Ce code est valable, mais c'est un code de démarrage : il n'arrête pas une charge."),
            chargeParCode ? qsTr("Tapez le code d'arrêt de votre charge, ou débranchez le véhicule.")
                          : qsTr("Tapez le code d'arrêt de votre charge, ou présentez le badge qui l'a lancée.")],
        5: [qsTr("Cette charge a été lancée avec un autre identifiant."),
            chargeParCode ? qsTr("Elle a été lancée avec un code : tapez le code d'arrêt de cette charge, ou débranchez le véhicule.")
                          : qsTr("Présentez le badge qui l'a lancée, ou tapez le code d'arrêt de cette charge.")],
        6: [qsTr("Aucune charge n'est en cours sur cette prise."),
            qsTr("Touchez l'écran d'accueil, puis choisissez la prise de votre charge.")],
        7: [qsTr("Cette prise n'est pas disponible."),
            qsTr("Touchez l'écran d'accueil, puis choisissez une autre prise.")],
        8: [qsTr("Ce code a déjà servi : un code ne sert qu'une fois."),
            qsTr("Demandez un nouveau code, puis recommencez.")],
        9: [qsTr("Cette carte n'est pas celle qui a payé la charge de cette prise."),
            qsTr("Présentez la carte bancaire qui a payé cette charge.")]
    })
    readonly property var choisi: textes[motif] !== undefined
                                  ? textes[motif]
                                  : [qsTr("Votre identifiant n'a pas été accepté."),
                                     qsTr("Recommencez, ou contactez le service client.")]

    Text {
        objectName: "motif"
        width: parent.width
        text: refus.choisi[0]
        color: "white"
        font.pixelSize: 24
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        objectName: "suite"
        width: parent.width
        text: refus.choisi[1]
        color: "#c8dce8"
        font.pixelSize: 22
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
