// The station's screens: a top bar (clock, date, central-system and network icons, logo) over
// the page of the last panel the station ordered. Each page reports its body once shown, and the
// clock is asked once a second: together they keep the station's watchdog fed. Every value and
// picture comes from "actionsCPP".
import QtQuick

Rectangle {
    id: panel
    readonly property bool paysage: actionsCPP.getScreenOrientationString() === "landscape"
    width: paysage ? 800 : 480
    height: paysage ? 480 : 800
    color: "#10324a"

    property string heure: actionsCPP.getTime()
    property string date: actionsCPP.getDate()
    property bool iconeOCPP: actionsCPP.getAffichageIconeOCPP()
    property bool iconeReseau: actionsCPP.getAffichageIconeReseau()
    // The body of the page shown, as reported to the station.
    property string corps: ""

    // Panel signal: page, body name, title, text; DeuxChoix pages add their two answers.
    readonly property var ecrans: ({
        "sigAFF_PANNEAU__VIERGE": ["Message.qml", "vierge", "", ""],
        "sigAFF_PANNEAU__BOOT": ["Message.qml", "boot", qsTr("Démarrage"), qsTr("La borne démarre, veuillez patienter")],
        "sigAFF_PANNEAU__VEILLE": ["Veille.qml", "veille", qsTr("Bienvenue"), ""],
        "sigAFF_PANNEAU__LANGUE__SELECTION": ["Langues.qml", "langues", qsTr("Choisissez votre langue"), ""],
        "sigAFF_PANNEAU__PRISE__SELECTION": ["ChoixPrise.qml", "choix_prise", qsTr("Choisissez votre prise"), ""],
        "sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION": ["ModePaiement.qml", "mode_paiement", qsTr("Mode de paiement"), ""],
        "sigAFF_PANNEAU__BADGE__ACQUISITION": ["Badge.qml", "badge", qsTr("Identification"), qsTr("Présentez votre badge devant le lecteur")],
        "sigAFF_PANNEAU__BADGE__VALIDATION": ["Message.qml", "badge_validation", qsTr("Vérification"), qsTr("Vérification de votre identifiant, veuillez patienter")],
        "sigAFF_PANNEAU__BADGE__REFUS": ["Refus.qml", "badge_refus", qsTr("Identifiant refusé"), ""],
        "sigAFF_PANNEAU__BADGE__ACCEPTE": ["Identification.qml", "badge_accepte", qsTr("Identifiant accepté"), qsTr("Vous allez choisir votre durée de stationnement")],
        "sigAFF_PANNEAU__PRISE__REFUSEE": ["Message.qml", "prise_refusee", qsTr("Prise refusée"), qsTr("Cette prise ne vous est pas accessible")],
        "sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE": ["Message.qml", "prise_reservee", qsTr("Prise réservée"), qsTr("Cette prise est réservée à un autre utilisateur")],
        "sigAFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON": ["Message.qml", "reservation_autre_prise", qsTr("Mauvaise prise"), qsTr("Votre réservation porte sur une autre prise")],
        "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION": ["TempsStationnement.qml", "temps_stationnement", qsTr("Durée de stationnement"), ""],
        "sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT": ["AttenteBranchement.qml", "attente_branchement", qsTr("Branchez votre véhicule"), ""],
        "sigAFF_PANNEAU__VE__BRANCHEMENT_ANNULE": ["BranchementAnnule.qml", "branchement_annule", qsTr("Branchement annulé"), ""],
        "sigAFF_PANNEAU__SESSION_CREATION__PATIENTER": ["Message.qml", "session_creation", qsTr("Préparation de la charge"), qsTr("Veuillez patienter")],
        "sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO": ["Message.qml", "erreur_prise_indispo", qsTr("Prise indisponible"), qsTr("La charge ne peut pas démarrer sur cette prise")],
        "sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE": ["Message.qml", "erreur_charge_rejetee", qsTr("Charge refusée"), qsTr("La charge n'a pas pu être ouverte")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE": ["Differee.qml", "differee_confirmation", qsTr("Charge différée"), "", qsTr("Accepter"), qsTr("Refuser")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT": ["Message.qml", "lancement_imminent", qsTr("La charge va démarrer"), qsTr("Elle démarre dans quelques secondes. Pour la suivre ou l'arrêter, touchez l'écran d'accueil puis choisissez votre prise")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS": ["Differee.qml", "differee_infos", qsTr("Charge différée"), "", qsTr("Annuler la charge"), qsTr("Retour")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE": ["Message.qml", "differee_annulee", qsTr("Charge différée annulée"), ""],
        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS": ["ChargeInfos.qml", "charge_en_cours", qsTr("Charge en cours"), "", qsTr("Arrêter la charge"), qsTr("Retour")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS": ["ChargeInfos.qml", "charge_terminee", qsTr("Charge terminée"), "", qsTr("Terminer"), qsTr("Retour")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE": ["Message.qml", "arret_charge", qsTr("Arrêt de la charge"), qsTr("Veuillez patienter")],
        "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE": ["Debrancher.qml", "debrancher", qsTr("Débranchez votre véhicule"), ""],
        "sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION": ["DeuxChoix.qml", "sms", qsTr("Identifiant reçu par SMS"), "", qsTr("Quitter"), qsTr("Continuer")],
        "sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION": ["DeuxChoix.qml", "demarrage_distant", qsTr("Démarrage à distance"), "", qsTr("Refuser"), qsTr("Accepter")],
        "sigAFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP": ["Message.qml", "arret_par_application", qsTr("Arrêt de la charge"), qsTr("Arrêtez votre charge depuis l'application")],
        "sigAFF_PANNEAU__NFC__ACCUEIL": ["CarteAccueil.qml", "carte_accueil", qsTr("Paiement par carte"), ""],
        "sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE": ["CarteConditions.qml", "carte_conditions", qsTr("Conditions générales de vente"), ""],
        "sigAFF_PANNEAU__NFC__CAUTION__DEPOT": ["Message.qml", "carte_caution", qsTr("Caution"), qsTr("Présentez votre carte sur le terminal")],
        "sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT": ["Message.qml", "carte_caution_delai", qsTr("Délai dépassé"), ""],
        "sigAFF_PANNEAU__NFC__CAUTION__REFUSEE": ["Message.qml", "carte_caution_refusee", qsTr("Paiement refusé"), ""],
        "sigAFF_PANNEAU__NFC__CAUTION__ERREUR": ["Message.qml", "carte_caution_erreur", qsTr("Erreur de paiement"), ""],
        "sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE": ["Message.qml", "carte_caution_acceptee", qsTr("Paiement accepté"), ""],
        "sigAFF_PANNEAU__NFC__UID__ACQUISITION": ["Message.qml", "carte_lecture", qsTr("Identification"), qsTr("Présentez votre carte bancaire")],
        "sigAFF_PANNEAU__NFC__UID__REFUS": ["Refus.qml", "carte_refus", qsTr("Carte refusée"), ""],
        "sigAFF_PANNEAU__NFC__PAIEMENT__END": ["CarteFin.qml", "carte_fin", qsTr("Paiement terminé"), ""],
        "sigAFF_PANNEAU_ARU_NON_RESETABLE": ["Message.qml", "arret_urgence", qsTr("Arrêt d'urgence"), qsTr("La borne est hors service")],
        "sigAFF_PANNEAU_ARU_RESETABLE": ["Message.qml", "arret_urgence_reenclenchable", qsTr("Arrêt d'urgence"), qsTr("Relâchez le bouton d'arrêt d'urgence")],
        "sigAFF_PANNEAU_ARU_RESETABLE_SORTIE": ["ArretUrgenceSortie.qml", "arret_urgence_sortie", qsTr("Arrêt d'urgence levé"), qsTr("Confirmez la remise en service")]
    })

    // What the driver chose, named as the choice page names it: the side where the station
    // offers sides, else the socket. Every page names the driver's choice this way.
    function nomPrise(prise) {
        const groupes = actionsCPP.getNumberOfDisplayGroups()
        if (groupes > 1) {
            for (let g = 1; g <= groupes; ++g)
                if (actionsCPP.connectorBelongsToDisplayGroup(prise, g))
                    return qsTr("Côté %1").arg(g)
        }
        return qsTr("Prise %1").arg(prise)
    }

    function montrer(ecran) {
        var proprietes = {"titre": ecran[2], "texte": ecran[3]}
        if (ecran.length > 4) {
            proprietes["choix1"] = ecran[4]
            proprietes["choix2"] = ecran[5]
        }
        panel.corps = ecran[1]
        // A new page even when the panel comes again or shares its page file with the last.
        page.source = ""
        page.setSource(ecran[0], proprietes)
    }

    Component.onCompleted: {
        for (const signal in ecrans) {
            const ecran = ecrans[signal]
            actionsCPP[signal].connect(function() { panel.montrer(ecran) })
        }
    }

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: {
            panel.heure = actionsCPP.getTime()
            panel.date = actionsCPP.getDate()
            panel.iconeOCPP = actionsCPP.getAffichageIconeOCPP()
            panel.iconeReseau = actionsCPP.getAffichageIconeReseau()
        }
    }

    Rectangle {
        id: barre
        width: parent.width
        height: 56
        color: "#0a2233"
        Image {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            fillMode: Image.PreserveAspectFit
            source: "file://" + actionsCPP.get_logoPictureURI()
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Text {
                objectName: "iconeOCPP"
                text: "OCPP"
                color: panel.iconeOCPP ? "#3ddc84" : "#5a6b78"
                font.pixelSize: 18
            }
            Text {
                objectName: "iconeReseau"
                text: qsTr("Réseau")
                color: panel.iconeReseau ? "#3ddc84" : "#5a6b78"
                font.pixelSize: 18
            }
            Text {
                text: panel.date
                color: "white"
                font.pixelSize: 20
            }
            Text {
                objectName: "heure"
                text: panel.heure
                color: "white"
                font.pixelSize: 26
            }
        }
    }

    Loader {
        id: page
        objectName: "page"
        anchors.top: barre.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onLoaded: actionsCPP.set_corps_actuel(panel.corps)
    }
}
