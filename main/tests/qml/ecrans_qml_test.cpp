// The station's own QML screens, offscreen, on the real bridge and screen state machine: each
// panel the machine emits shows its page, which reports its body (the watchdog chain), and each
// page's buttons, touched with the mouse, set the machine's inputs their panel reads.

#include "Configuration/etat_global.h"
#include "Contexte/requetes_voies.h"
#include "Boucle/lancement_sessions.h"
#include "Contexte/fil_meter.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "Sessions/session.h"
#include "clavier_ecran.h"
#include "console_fichier.h"
#include "ihm/interactions_qml_cpp.h"
#include "ihm/traducteur.h"
#include "langues_essai.h"
#include "meg_essai.h"
#include "Cartes/watchdog.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <functional>
#include <thread>
#include <map>
#include <set>

// The font library keeps two small blocks of its configuration past the end of the process,
// which the leak checker reports once the screens have drawn text.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// Warnings of the QML engine, collected while a test runs.
std::vector<std::string>& avertissementsQml()
{
    static std::vector<std::string> liste;
    return liste;
}

void recevoirMessage(QtMsgType type, const QMessageLogContext&, const QString& texte)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        avertissementsQml().push_back(texte.toStdString());
}

// The panels the state machine emits.
const char* const EMIS[] = {
    "sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__BOOT", "sigAFF_PANNEAU__VEILLE",
    "sigAFF_PANNEAU__LANGUE__SELECTION", "sigAFF_PANNEAU__PRISE__SELECTION",
    "sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION", "sigAFF_PANNEAU__BADGE__ACQUISITION",
    "sigAFF_PANNEAU__BADGE__VALIDATION", "sigAFF_PANNEAU__BADGE__REFUS",
    "sigAFF_PANNEAU__BADGE__ACCEPTE", "sigAFF_PANNEAU__PRISE__REFUSEE",
    "sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE", "sigAFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON",
    "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION", "sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT",
    "sigAFF_PANNEAU__VE__BRANCHEMENT_ANNULE", "sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
    "sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO",
    "sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE",
    "sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE",
    "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT",
    "sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS",
    "sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE",
    "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS",
    "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS",
    "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE",
    "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE",
    "sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION",
    "sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION",
    "sigAFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP", "sigAFF_PANNEAU__NFC__ACCUEIL",
    "sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE", "sigAFF_PANNEAU__NFC__CAUTION__DEPOT",
    "sigAFF_PANNEAU__NFC__CAUTION__TIMEOUT", "sigAFF_PANNEAU__NFC__CAUTION__REFUSEE",
    "sigAFF_PANNEAU__NFC__CAUTION__ERREUR", "sigAFF_PANNEAU__NFC__CAUTION__ACCEPTEE",
    "sigAFF_PANNEAU__NFC__UID__ACQUISITION", "sigAFF_PANNEAU__NFC__UID__REFUS",
    "sigAFF_PANNEAU__NFC__PAIEMENT__END", "sigAFF_PANNEAU_ARU_NON_RESETABLE",
    "sigAFF_PANNEAU_ARU_RESETABLE", "sigAFF_PANNEAU_ARU_RESETABLE_SORTIE",
};

class EcransQml : public MegEssai {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char nom[] = "ecrans";
        static char* argv[] = {nom, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QGuiApplication(argc, argv);
        MegEssai::SetUp();
        // French until a language is chosen, as at start-up.
        QLocale::setDefault(QLocale(QLocale::French));
        installerLangue(racine, "fr_FR");
        installerLangue(racine, "en_GB");
        traducteur.set_langue(0, std::make_unique<Langue>("fr_FR"));
        traducteur.set_langue(1, std::make_unique<Langue>("en_GB"));
        traducteur.set_nombre_langues(2);
        traducteur.set_traduction_activee(true);
        config->set_traducteur(&traducteur);
        config->set_badge(true);
        config->set_otp(true);
        config->set_cbnfc(true);
        // The station's pictures, real ones.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (const char* chemin : {"/home/root/logo.png", "/home/root/nfc/cgv.png",
                                   "/home/root/langues/flag/fr_FR.png", "/home/root/langues/flag/en_GB.png"}) {
            racine.ecrire(chemin, "");
            ASSERT_TRUE(image.save(QString::fromStdString(racine.chemin(chemin)), "PNG")) << chemin;
        }
        racine.ecrire("/dev/watchdog", "");
        watchdog = std::make_unique<Watchdog>(racine.chemin("/dev/watchdog"));
        ASSERT_TRUE(watchdog->ouvrir());
        pont = std::make_unique<InteractionsQMLCPP>(watchdog.get());
        pont->set_meg(&meg());
        EXPECT_EQ(meg().relierPanneaux(pont.get()), 74);

        avertissementsQml().clear();
        precedent = qInstallMessageHandler(recevoirMessage);
        ASSERT_NO_FATAL_FAILURE(chargerVue());
    }
    // The screens on the bridge, in a view of their own (the orientation is read at loading).
    void chargerVue()
    {
        vue.reset();
        vue = std::make_unique<QQuickView>();
        vue->rootContext()->setContextProperty(QStringLiteral("actionsCPP"), pont.get());
        vue->setSource(QUrl::fromLocalFile(QML_DIR "/panel.qml"));
        ASSERT_EQ(vue->status(), QQuickView::Ready);
        vue->show();
    }
    void TearDown() override
    {
        qInstallMessageHandler(precedent);
        vue.reset();
        for (const std::string& a : avertissementsQml())
            ADD_FAILURE() << "QML: " << a;
        config->set_traducteur(nullptr);
        QLocale::setDefault(QLocale(QLocale::French));
        MegEssai::TearDown();
    }

    // The machine emits that panel; its page is loaded once the event loop has run.
    QQuickItem* montrer(const char* signal)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(&meg(), signal, Qt::DirectConnection)) << signal;
        QCoreApplication::processEvents();
        auto* chargeur = vue->rootObject()->findChild<QQuickItem*>("page");
        return chargeur == nullptr ? nullptr : chargeur->childItems().value(0);
    }
    // The named item of the page, in its visual tree (where repeated items live too).
    static QQuickItem* trouver(QQuickItem* item, const QString& nom)
    {
        if (item->objectName() == nom)
            return item;
        for (QQuickItem* enfant : item->childItems())
            if (QQuickItem* trouve = trouver(enfant, nom))
                return trouve;
        return nullptr;
    }
    // The page shown, once the panels the machine emitted have reached the screens.
    QQuickItem* pageAffichee()
    {
        QCoreApplication::processEvents();
        auto* chargeur = vue->rootObject()->findChild<QQuickItem*>("page");
        return chargeur == nullptr ? nullptr : chargeur->childItems().value(0);
    }
    // The button of the page that shows that text.
    static QQuickItem* boutonDeTexte(QQuickItem* item, const QString& texte)
    {
        if (item->property("texte").toString() == texte && item->isVisible())
            return item;
        for (QQuickItem* enfant : item->childItems())
            if (QQuickItem* trouve = boutonDeTexte(enfant, texte))
                return trouve;
        return nullptr;
    }
    // A mouse click in the middle of that item.
    bool cliquer(QQuickItem* bouton)
    {
        if (bouton == nullptr || !bouton->isVisible())
            return false;
        const QPointF centre = bouton->mapToScene(QPointF(bouton->width() / 2, bouton->height() / 2));
        QTest::mouseClick(vue.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
        return true;
    }
    // A mouse click in the middle of the named item of the page shown.
    bool toucher(QQuickItem* page, const char* nomBouton) { return cliquer(trouver(page, nomBouton)); }
    void effacerEntrees()
    {
        meg().set_session_BoutonRETOUR_appuye(false);
        meg().set_session_BoutonGENERIQUE_appuye(false);
        meg().reset_session_BoutonGENERIQUE_appuyes();
        meg().set_session_BoutonVALIDER_ARUresetable_sortie(false);
        meg().set_session_TempsSelectionne("");
        meg().set_session_displayGroupSelected(0);
    }

    Traducteur traducteur{4};
    std::unique_ptr<Watchdog> watchdog;
    std::unique_ptr<InteractionsQMLCPP> pont;
    QtMessageHandler precedent = nullptr;
    // Made once the GUI application exists.
    std::unique_ptr<QQuickView> vue;
};

TEST_F(EcransQml, EveryEmittedPanelShowsItsPageWhichReportsItsBody)
{
    std::set<std::string> corps;
    for (const char* signal : EMIS) {
        pont->set_corps_actuel("");
        QQuickItem* page = montrer(signal);
        EXPECT_NE(page, nullptr) << signal;
        EXPECT_FALSE(pont->get_corps_actuel().empty()) << signal;
        corps.insert(pont->get_corps_actuel());
    }
    // One page a panel.
    EXPECT_EQ(corps.size(), std::size(EMIS));
}

// The page's clock asks the time once a second and, with the body reported, feeds the watchdog.
TEST_F(EcransQml, ClockAskedEverySecondFeedsTheWatchdogWhileABodyIsShown)
{
    montrer("sigAFF_PANNEAU__VEILLE");
    ASSERT_EQ(pont->get_corps_actuel(), "veille");
    const std::size_t avant = racine.lire("/dev/watchdog").size();
    QTest::qWait(2500);
    const std::size_t apres = racine.lire("/dev/watchdog").size();
    EXPECT_GE(apres - avant, 2u);
    EXPECT_LE(apres - avant, 3u);
}

// Each button of a page sets the input its panel reads.
TEST_F(EcransQml, ButtonsSetTheInputsTheirPanelReads)
{
    meg().set_session_VoieSelectionnee(12);
    connecteur(12)->get_cables().get_cableVehicule().set_peutDetecterBranchement(false);
    struct Cas {
        const char* signal;
        const char* bouton;
        std::function<bool()> vu;
    } const cas[] = {
        {"sigAFF_PANNEAU__VEILLE", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__VEILLE", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__LANGUE__SELECTION", "langue_2",
         [&] { return pont->cbnfc_montant_max() == "15.00"; }},
        {"sigAFF_PANNEAU__LANGUE__SELECTION", "langue_1",
         [&] { return pont->cbnfc_montant_max() == "15,00"; }},
        {"sigAFF_PANNEAU__LANGUE__SELECTION", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__PRISE__SELECTION", "groupe_2",
         [&] { return meg().get_session_displayGroupSelected() == 2u; }},
        {"sigAFF_PANNEAU__PRISE__SELECTION", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION", "GENERIQUE2", [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION", "temps_5 min",
         [&] { return meg().get_session_TempsSelectionne() == "5 min"; }},
        {"sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION", "temps_2 h",
         [&] { return meg().get_session_TempsSelectionne() == "2 h"; }},
        {"sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT", "GENERIQUE2", [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE", "GENERIQUE1",
         [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE", "GENERIQUE2",
         [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS", "GENERIQUE2", [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS", "GENERIQUE1",
         [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS", "GENERIQUE2",
         [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS", "GENERIQUE1",
         [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE", "RETOUR",
         [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION", "GENERIQUE2", [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION", "GENERIQUE1",
         [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION", "GENERIQUE2",
         [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__NFC__ACCUEIL", "GENERIQUE1", [&] { return meg().bouton_GENERIQUE(1); }},
        {"sigAFF_PANNEAU__NFC__ACCUEIL", "GENERIQUE2", [&] { return meg().bouton_GENERIQUE(2); }},
        {"sigAFF_PANNEAU__NFC__ACCUEIL", "GENERIQUE3", [&] { return meg().bouton_GENERIQUE(3); }},
        {"sigAFF_PANNEAU__NFC__CONDITIONS_GENERALES_DE_VENTE", "RETOUR", [&] { return meg().bouton_RETOUR(); }},
        {"sigAFF_PANNEAU_ARU_RESETABLE_SORTIE", "VALIDER_ARU",
         [&] { return meg().get_session_BoutonVALIDER_ARUresetable_sortie(); }},
    };
    for (const Cas& c : cas) {
        effacerEntrees();
        QQuickItem* page = montrer(c.signal);
        ASSERT_NE(page, nullptr) << c.signal;
        EXPECT_FALSE(c.vu()) << c.signal << " " << c.bouton;
        EXPECT_TRUE(toucher(page, c.bouton)) << c.signal << " " << c.bouton;
        EXPECT_TRUE(c.vu()) << c.signal << " " << c.bouton;
    }
}

// The code typed on the identification page, on the page's own keypad or on a keyboard, and the
// answer with its identification message. A code is six digits and up to two instructions of
// two hexadecimal digits; it reaches the station as a code ("c/" before it); the erase key takes
// back the last character.
TEST_F(EcransQml, CodeEntryAndIdentificationMessage)
{
    struct Cas {
        const char* touches;  // '<': the erase key (backspace)
        const char* envoye;   // empty: the code cannot be sent yet
    };
    const Cas cas[] = {
        {"482910", "c/482910"},
        {"4829100961", "c/4829100961"},
        {"482910096142", "c/4829100961"},  // at most two instructions
        {"48A2910", "c/482910"},           // letters only in the instructions
        {"4829<<2910", "c/482910"},
        {"482910F<<<<<<<", ""},
        {"48291", ""},
    };
    for (const bool clavierEcran : {true, false}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(std::string(clavierEcran ? "keypad " : "keyboard ") + c.touches);
            meg().set_session_otp_saisieClavier("");
            QQuickItem* page = montrer("sigAFF_PANNEAU__BADGE__ACQUISITION");
            ASSERT_NE(page, nullptr);
            QQuickItem* code = trouver(page, "code");
            ASSERT_NE(code, nullptr);
            code->forceActiveFocus();
            for (const char touche : std::string(c.touches)) {
                if (!clavierEcran && touche == '<')
                    QTest::keyClick(vue.get(), Qt::Key_Backspace);
                else if (!clavierEcran)
                    QTest::keyClick(vue.get(), touche);
                else
                    EXPECT_TRUE(toucher(page, touche == '<' ? "effacer"
                                                            : ("touche_" + std::string(1, touche)).c_str()));
            }
            QCoreApplication::processEvents();
            toucher(page, "valider_code");
            EXPECT_EQ(meg().get_session_otp_saisieClavier(), c.envoye);
        }
    }

    racine.ecrire("/home/root/messages.txt", "Bienvenue\nCompte ouvert\n");
    meg().set_session_ID_message_CODE(2);
    meg().set_session_ID_message_ID(7);
    meg().set_session_ID_message_PASS(42);
    for (const char* signal : {"sigAFF_PANNEAU__BADGE__ACCEPTE", "sigAFF_PANNEAU__BADGE__REFUS"}) {
        QQuickItem* page = montrer(signal);
        ASSERT_NE(page, nullptr);
        QQuickItem* message = trouver(page, "messageID");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->property("text").toString(), "Compte ouvert Identifiant: 7 Mot de passe: 0042");
    }
}

// The identification page with codes: a labelled field, a prompt that asks for the badge or the
// code, each key of the keypad where the scenarios under Xvfb touch it, and the way back.
TEST_F(EcransQml, TheKeypadIsWhereTheScenariosTouchIt)
{
    // The sample station's screen: landscape.
    pont->setScreenRotationAngle(0);
    ASSERT_NO_FATAL_FAILURE(chargerVue());
    ASSERT_EQ(vue->rootObject()->width(), 800);
    QQuickItem* page = montrer("sigAFF_PANNEAU__BADGE__ACQUISITION");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("titre").toString(), "Identification");
    EXPECT_EQ(page->property("texte").toString(), "Présentez votre badge ou tapez votre code");
    QQuickItem* libelle = trouver(page, "libelle_code");
    ASSERT_NE(libelle, nullptr);
    EXPECT_TRUE(libelle->isVisible());
    EXPECT_EQ(libelle->property("text").toString(), "Votre code");
    // Every key inside the screen, at the point the scenarios touch.
    auto ou = [&](const char* nom, clavier_ecran::Point point) {
        QQuickItem* item = trouver(page, nom);
        ASSERT_NE(item, nullptr) << nom;
        const QRectF zone = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_TRUE(QRectF(0, 0, 800, 480).contains(zone)) << nom;
        EXPECT_TRUE(zone.contains(QPointF(point.x, point.y)))
            << nom << ": (" << point.x << ", " << point.y << ") outside (" << zone.x() << ", "
            << zone.y() << ") " << zone.width() << "x" << zone.height();
    };
    for (const char* ligne : clavier_ecran::LIGNES)
        for (const char touche : std::string(ligne))
            ou(("touche_" + std::string(1, touche)).c_str(), clavier_ecran::touche(touche));
    ou("effacer", clavier_ecran::effacer);
    ou("valider_code", clavier_ecran::valider);
    ou("RETOUR", clavier_ecran::retour);
    EXPECT_TRUE(toucher(page, "RETOUR"));
    EXPECT_TRUE(meg().bouton_RETOUR());

    // Without codes: the badge alone, and the way back.
    config->set_otp(false);
    page = montrer("sigAFF_PANNEAU__BADGE__ACQUISITION");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("texte").toString(), "Présentez votre badge devant le lecteur");
    for (const char* nom : {"clavier", "code", "valider_code", "libelle_code"})
        EXPECT_FALSE(trouver(page, nom)->isVisible()) << nom;
    EXPECT_TRUE(trouver(page, "RETOUR")->isVisible());
}

// The identification page of a stop is titled for the stop and asks for the charge's badge or
// its stop code; its back button leads back to the charge's information.
TEST_F(EcransQml, TheStopsIdentificationPageSaysItStopsAndGoesBack)
{
    ouvrirSessionLancee(21, "A");
    ASSERT_NO_FATAL_FAILURE(demanderArret(21));
    QCoreApplication::processEvents();
    auto* chargeur = vue->rootObject()->findChild<QQuickItem*>("page");
    ASSERT_NE(chargeur, nullptr);
    QQuickItem* page = chargeur->childItems().value(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pont->get_corps_actuel(), "badge");
    EXPECT_EQ(page->property("titre").toString(), "Arrêt de la charge");
    EXPECT_EQ(page->property("texte").toString(),
              "Présentez le badge de la charge ou tapez votre code d'arrêt");
    EXPECT_TRUE(toucher(page, "RETOUR"));
    EXPECT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    QCoreApplication::processEvents();
    EXPECT_EQ(pont->get_corps_actuel(), "charge_en_cours");
}

// Each refusal page says why the identifier (or the bank card) was refused and what to do next,
// each reason its own text.
TEST_F(EcransQml, EachRefusalPageSaysWhyAndWhatToDoNext)
{
    // The badge path (no payment-mode page).
    config->set_cbnfc(false);
    // A word of each reason.
    const std::map<int, QString> mots = {
        {MOTIF_REFUS_BADGE, "badge"},           {MOTIF_REFUS_CODE, "déjà servi"},
        {MOTIF_REFUS_SANS_REPONSE, "réponse"},  {MOTIF_REFUS_PAS_CODE_ARRET, "code de démarrage"},
        {MOTIF_REFUS_AUTRE_ID, "autre identifiant"}, {MOTIF_REFUS_AUCUNE_CHARGE, "Aucune charge"},
        {MOTIF_REFUS_PRISE_INCONNUE, "prise"},  {MOTIF_REFUS_CODE_DEJA_UTILISE, "qu'une fois"},
        {MOTIF_REFUS_AUTRE_CARTE, "carte"},
    };
    std::set<std::string> motifs;
    for (int motif = MOTIF_REFUS_BADGE; motif <= MOTIF_REFUS_AUTRE_CARTE; ++motif) {
        SCOPED_TRACE(motif);
        const bool carte = motif == MOTIF_REFUS_AUTRE_CARTE;
        ASSERT_NO_FATAL_FAILURE(refuser(static_cast<meg_motif_refus>(motif)));
        QCoreApplication::processEvents();
        EXPECT_EQ(pont->get_corps_actuel(), carte ? "carte_refus" : "badge_refus");
        QQuickItem* page = vue->rootObject()->findChild<QQuickItem*>("page")->childItems().value(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->property("titre").toString(),
                  carte ? "Carte refusée" : "Identifiant refusé");
        QQuickItem* raison = trouver(page, "motif");
        QQuickItem* suite = trouver(page, "suite");
        ASSERT_NE(raison, nullptr);
        ASSERT_NE(suite, nullptr);
        EXPECT_TRUE(raison->isVisible() && suite->isVisible());
        const std::string texte = raison->property("text").toString().toStdString();
        EXPECT_TRUE(raison->property("text").toString().contains(mots.at(motif))) << texte;
        EXPECT_FALSE(suite->property("text").toString().isEmpty());
        motifs.insert(texte);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    }
    EXPECT_EQ(motifs.size(), static_cast<std::size_t>(MOTIF_REFUS_AUTRE_CARTE));
}

// What a driver reads: the charge with its units, its duration asked every second, the socket
// named after the choice page's button (the side, then the socket); the accepted and launch pages say what comes next; standby names
// the socket whose charge runs.
TEST_F(EcransQml, PagesADriverCanRead)
{
    meg().set_session_VoieSelectionnee(12);
    ConsoleFichier console;
    console.capturer(racine.chemin("/console.txt"));
    QQuickItem* page = montrer("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS");
    ASSERT_NE(page, nullptr);
    const QString detail = page->property("detail").toString();
    // No lane in this station: each ask of the duration (and of the energy) logs that it has
    // none. Shown, the page asks the duration again every second, well before the energy's 10 s.
    const bool chaqueSeconde = QTest::qWaitFor(
        [&] { return compter(console.lire(), "Voie inconnue") >= 4; }, 9000);
    console.rendre();
    EXPECT_TRUE(chaqueSeconde) << console.lire();
    EXPECT_TRUE(detail.contains(" kWh")) << detail.toStdString();
    EXPECT_TRUE(detail.contains(" kW\n") || detail.endsWith(" kW")) << detail.toStdString();
    // Named as the choice page names it.
    const QString nom = detail.split('\n').front();
    page = montrer("sigAFF_PANNEAU__PRISE__SELECTION");
    ASSERT_NE(page, nullptr);
    QString bouton;
    for (uint g = 1; g <= pont->getNumberOfDisplayGroups() && pont->getNumberOfDisplayGroups() > 1; ++g)
        if (pont->connectorBelongsToDisplayGroup(12, g))
            if (QQuickItem* b = trouver(page, "groupe_" + QString::number(g)))
                bouton = b->property("texte").toString();
    if (QQuickItem* b = trouver(page, "prise_12"); bouton.isEmpty() && b != nullptr)
        bouton = b->property("texte").toString();
    ASSERT_FALSE(bouton.isEmpty());
    EXPECT_EQ(nom, bouton);

    for (const char* signal : {"sigAFF_PANNEAU__BADGE__ACCEPTE", "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT"}) {
        page = montrer(signal);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->property("texte").toString().isEmpty()) << signal;
    }

    contexte.get_modele()->get_connecteur(12)->get_etat()->changerStatut(STATUT_EN_CHARGE);
    page = montrer("sigAFF_PANNEAU__VEILLE");
    ASSERT_NE(page, nullptr);
    QQuickItem* enCharge = trouver(page, "chargesEnCours");
    ASSERT_NE(enCharge, nullptr);
    EXPECT_TRUE(enCharge->isVisible());
    EXPECT_EQ(enCharge->property("text").toString(), "Charge en cours : " + bouton);
}

// The plug-in wait as the driver sees it: its countdown moves with the station clock; once it
// reads 0 the page that follows says why the screens go back, as it does for a cancel.
TEST_F(EcransQml, PlugInCountdownCountsDownAndItsEndIsExplained)
{
    auto texte = [&](const char* nom) {
        auto* chargeur = vue->rootObject()->findChild<QQuickItem*>("page");
        QQuickItem* page = chargeur == nullptr ? nullptr : chargeur->childItems().value(0);
        QQuickItem* item = page == nullptr ? nullptr : trouver(page, nom);
        return item == nullptr ? QString() : item->property("text").toString();
    };
    auto attendreBranchement = [&] {
        presenterBadge(12, "BADGE");
        accepterEtAttendreBranchement();
        ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_CONNU));
        QCoreApplication::processEvents();
    };
    // The badge straight away, without the payment-mode page.
    config->set_cbnfc(false);
    struct Cas {
        const char* nom;
        bool annule;
        const char* raison;
    } const cas[] = {{"no vehicle in time", false, "à temps"}, {"cancelled", true, "annulé"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_FATAL_FAILURE(attendreBranchement());
        EXPECT_EQ(texte("decompte"), "130 s");
        etapes(100);
        EXPECT_TRUE(QTest::qWaitFor([&] { return texte("decompte") == "120 s"; }, 3000))
            << texte("decompte").toStdString();
        if (c.annule)
            meg().set_session_BoutonGENERIQUE_appuye(2, true);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B));
        QCoreApplication::processEvents();
        auto* chargeur = vue->rootObject()->findChild<QQuickItem*>("page");
        QQuickItem* page = chargeur->childItems().value(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pont->get_corps_actuel(), "branchement_annule");
        const QString raison = page->property("texte").toString();
        EXPECT_TRUE(raison.contains(c.raison)) << raison.toStdString();
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    }
}

// The figures a driver reads, as the language chosen writes them: "0,18" in French, "0.18" in
// English; the charge page and the unplug page's summary of the charge that ended.
TEST_F(EcransQml, FiguresFollowTheSelectedLanguage)
{
    creerVoies();
    VoieDeCharge* voie = trouverVoie(12);
    voie->get_infosCharge()->set_energie(180.0f);
    voie->get_infosCharge()->get_chronometre()->redemarrer();
    voie->get_infosTransaction()->set_started(true);
    Session* session = connecteur(12)->get_session();
    ASSERT_TRUE(session->ouvrir("BADGE", 1800, false, false));
    session->confirmer("BADGE", 1800);
    session->notifierChargeLancee();
    // The driver follows the charge on its page: the screens see it run.
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    meg().set_session_VoieSelectionnee(12);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    etape();
    struct Cas {
        const char* langue;
        int rang;
        const char* energie;
    } const cas[] = {{"fr_FR", 1, "0,18"}, {"en_GB", 2, "0.18"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.langue);
        pont->set_langue_selection(c.rang);
        QQuickItem* page = montrer("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS");
        ASSERT_NE(page, nullptr);
        const QString detail = page->property("detail").toString();
        EXPECT_TRUE(detail.contains(QString(c.energie) + " kWh")) << detail.toStdString();
        page = montrer("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE");
        ASSERT_NE(page, nullptr);
        QQuickItem* resume = trouver(page, "resume");
        ASSERT_NE(resume, nullptr);
        EXPECT_TRUE(resume->isVisible());
        const QString texte = resume->property("text").toString();
        EXPECT_TRUE(texte.contains(QString(c.energie) + " kWh")) << texte.toStdString();
        EXPECT_TRUE(texte.contains(voie->get_tempsEcoule())) << texte.toStdString();
    }
    session->demanderFermeture();
}

// A charge started with a one-time code stops only with a stop code (or the unplug): its page
// says so, below its buttons; a badge's charge page does not.
TEST_F(EcransQml, TheChargePageOfACodeSaysHowItStops)
{
    meg().set_session_VoieSelectionnee(12);
    Session* session = connecteur(12)->get_session();
    std::vector<qreal> boutons;
    for (const std::string utilisateur : {"c/482910", "BADGE"}) {
        SCOPED_TRACE(utilisateur);
        ASSERT_TRUE(session->ouvrir(utilisateur, 1800, false, false));
        QQuickItem* page = montrer("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS");
        ASSERT_NE(page, nullptr);
        QQuickItem* consigne = trouver(page, "consigne");
        ASSERT_NE(consigne, nullptr);
        EXPECT_EQ(consigne->isVisible(), utilisateur == "c/482910");
        // The guillemets hold their words on the line: never a line that starts with "»".
        EXPECT_TRUE(consigne->property("text").toString().contains(
            QString::fromUtf8("«\u00a0Arrêter la charge\u00a0» puis tapez un code d'arrêt")));
        boutons.push_back(trouver(page, "GENERIQUE1")->mapToScene(QPointF(0, 0)).y());
        if (consigne->isVisible()) {
            EXPECT_GT(consigne->mapToScene(QPointF(0, 0)).y(), boutons.back());
        }
        session->demanderFermeture();
        for (int i = 0; i < 50 && session->estOuverte(); ++i) {
            contexte.get_modele()->actualiser();
            horloge.advance(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(session->estFermee());
    }
    // Below the buttons, which keep their places.
    EXPECT_EQ(boutons.front(), boutons.back());
}

// The parking time the driver picks on its page is the charge's limit on its lane and the stay
// announced to the energy-management service. Where the page is skipped (delayed charges off:
// the screens set 2 h themselves), no driver chose: the lane's longest time, the usual stay.
TEST_F(EcransQml, TheParkingTimePickedIsTheChargesLimitAndTheStayAnnounced)
{
    creerVoies();
    actualiserModele = true;
    config->set_cbnfc(false);
    // The session's set-point server listens (its port may be held a while by another run).
    Session* session = connecteur(12)->get_session();
    for (int i = 0; i < 6000 && !session->serveurEnEcoute(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(session->serveurEnEcoute());
    struct Cas {
        const char* nom;
        bool page;
        const char* temps;
        int sejour;
    } const cas[] = {{"picked on its page", true, "temps: 5 min", 300},
                     {"page skipped", false, "temps: 24 h", 3600}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        infos.set_delayed_charges_enable(c.page, false);
        presenterBadge(12, "BADGE");
        ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
        meg().set_session_ID_valide(MEG_RESULTAT_ACCEPTE);
        ASSERT_TRUE(jusqua(TEST_TEMPS_SELECTIONNE));
        if (c.page) {
            EXPECT_EQ(pont->get_corps_actuel(), "temps_stationnement");
            EXPECT_TRUE(toucher(pageAffichee(), "temps_5 min"));
        }
        connecteur(12)->get_cables().get_cableSimule().set_branche(true);
        ASSERT_TRUE(jusqua(TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE));
        meg().set_session_ID_valide(MEG_RESULTAT_AUCUN);
        ServeurEVSE* serveur = session->get_serveurEVSE();
        ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 16,
                                           serveur->get_ipAddr()),
                  1);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__B));
        EXPECT_TRUE(session->estConfirmee());
        ASSERT_FALSE(service.requetes(1).empty());
        EXPECT_EQ(service.requetes(1).back()["user_parking_time"].asInt(), c.sejour);
        // The main loop launches the confirmed session on its lane.
        testing::internal::CaptureStdout();
        contexte.get_modele()->actualiser();
        lancerSessionsConfirmees(*contexte.get_modele());
        const std::string lancement = testing::internal::GetCapturedStdout();
        EXPECT_NE(lancement.find("Commande start sur voie 12 -> " + std::string(c.temps)),
                  std::string::npos)
            << lancement;

        connecteur(12)->get_cables().get_cableSimule().set_branche(false);
        session->demanderFermeture();
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        for (int i = 0; i < 50 && session->estOuverte(); ++i)
            etape();
        ASSERT_TRUE(session->estFermee());
    }
}

// A charge's duration stops with the charge: its ended page, and the billing line once its
// transaction ends, keep the duration it had at its stop, however long the vehicle stays.
TEST_F(EcransQml, AnEndedChargeKeepsItsDurationOnItsPageAndItsBillingLine)
{
    creerVoies();
    config->set_cbnfc(false);
    VoieDeCharge* voie = trouverVoie(12);
    Session* session = ouvrirSessionLancee(12, "BADGE");
    voie->get_infosCharge()->get_chronometre()->redemarrer();
    voie->get_infosTransaction()->set_started(true);
    horloge.advance(std::chrono::minutes(2));
    // The driver follows it on its page.
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    meg().set_session_VoieSelectionnee(12);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    // Its sequence closes it: the end of the charge.
    FilMeter sansFil;
    voie->cloturerCharge(sansFil);
    const QString duree = pont->get_charge_temps_ecoule();
    EXPECT_TRUE(duree.startsWith("00:02:")) << duree.toStdString();
    session->notifierChargeTerminee();
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS));
    QQuickItem* page = pageAffichee();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pont->get_corps_actuel(), "charge_terminee");
    horloge.advance(std::chrono::seconds(20));
    etape();
    EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS);
    EXPECT_EQ(pont->get_charge_temps_ecoule().toStdString(), duree.toStdString());
    // The lane update ends its transaction: the billing time is that duration, which the page
    // still shows.
    testing::internal::CaptureStdout();
    voie->actualiser_voie();
    const std::string fin = testing::internal::GetCapturedStdout();
    EXPECT_NE(fin.find("Temps de facturation: " + duree.toStdString()), std::string::npos) << fin;
    EXPECT_EQ(pont->get_charge_temps_ecoule().toStdString(), duree.toStdString());
    EXPECT_TRUE(page->property("detail").toString().contains(duree) ||
                QTest::qWaitFor([&] { return page->property("detail").toString().contains(duree); }, 3000))
        << page->property("detail").toString().toStdString();
    session->demanderFermeture();
}

// The identification page waits 15 s for a badge; each key touched on its keypad gives the
// driver 15 s more from that touch, so that a code read off a phone can be typed at a finger's
// pace.
TEST_F(EcransQml, EachKeyTouchedGivesTheIdentificationPageItsWaitAgain)
{
    config->set_cbnfc(false);
    struct Cas {
        const char* nom;
        int toucheA;  // the step (100 ms) of the touch; -1: none
        int fin;      // the step where the page gives up
    } const cas[] = {{"no touch", -1, 150}, {"a key at 11 s", 110, 260}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_FATAL_FAILURE(choisirPrise(12));
        ASSERT_EQ(pont->get_corps_actuel(), "badge");
        int pas = 0;
        for (; pas < 400 && (meg().get_etat() == TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE ||
                             meg().get_etat() == TEST_ID_ACQUIS_ATTENTEAFFICHEE);
             ++pas) {
            if (pas == c.toucheA) {
                EXPECT_TRUE(toucher(pageAffichee(), "touche_4"));
            }
            etape();
        }
        EXPECT_EQ(meg().get_etat(), REINITIALISATION);
        EXPECT_NEAR(pas, c.fin, 2);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    }
}

// "Annuler" on the plug-in wait, for a socket or for a side: the cancel page says the driver
// cancelled, then the screens go back to standby.
TEST_F(EcransQml, CancellingThePlugInWaitShowsTheCancelPage)
{
    config->set_cbnfc(false);
    for (const bool cote : {false, true}) {
        SCOPED_TRACE(cote ? "side" : "socket");
        if (cote) {
            demarrer();
            meg().set_session_BoutonRETOUR_appuye(true);
            ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
            meg().set_session_ID("BADGE");
            meg().set_session_displayGroupSelected(1);
        } else {
            presenterBadge(12, "BADGE");
        }
        accepterEtAttendreBranchement();
        ASSERT_TRUE(jusqua(cote ? TEST_VE_BRANCHE_CONNECTEUR_INCONNU : TEST_VE_BRANCHE_CONNECTEUR_CONNU));
        QQuickItem* page = pageAffichee();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(pont->get_corps_actuel(), "attente_branchement");
        EXPECT_TRUE(cliquer(boutonDeTexte(page, "Annuler")));
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B));
        page = pageAffichee();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pont->get_corps_actuel(), "branchement_annule");
        EXPECT_TRUE(page->property("texte").toString().contains("annulé"));
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    }
}

// The page of a charge that has ended tells the driver to unplug and has its way back; a charge
// started with a code asks no stop code once it is over.
TEST_F(EcransQml, TheEndedChargePageSaysToUnplugAndGoesBack)
{
    config->set_cbnfc(false);
    for (const std::string utilisateur : {"c/482910", "BADGE"}) {
        SCOPED_TRACE(utilisateur);
        Session* session = ouvrirSessionLancee(21, utilisateur);
        session->notifierChargeTerminee();
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(21);
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS));
        QQuickItem* page = pageAffichee();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(pont->get_corps_actuel(), "charge_terminee");
        QQuickItem* consigne = trouver(page, "consigne");
        ASSERT_NE(consigne, nullptr);
        EXPECT_TRUE(consigne->isVisible());
        const QString texte = consigne->property("text").toString();
        EXPECT_TRUE(texte.contains("débranchez")) << texte.toStdString();
        EXPECT_FALSE(texte.contains("code d'arrêt")) << texte.toStdString();
        EXPECT_EQ(trouver(page, "GENERIQUE1")->isVisible(), utilisateur == "BADGE");
        EXPECT_TRUE(cliquer(boutonDeTexte(page, "Retour")));
        EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        session->demanderFermeture();
        for (int i = 0; i < 50 && session->estOuverte(); ++i) {
            contexte.get_modele()->actualiser();
            horloge.advance(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(session->estFermee());
    }
}

// An identifier refused on a charge started with a code: what to do next is its stop code (or
// the unplug), never a badge that did not start it.
TEST_F(EcransQml, ARefusalOnACodesChargeAdvisesItsStopCode)
{
    config->set_cbnfc(false);
    ouvrirSessionLancee(21, "c/482910");
    for (const meg_motif_refus motif : {MOTIF_REFUS_AUTRE_ID, MOTIF_REFUS_PAS_CODE_ARRET}) {
        SCOPED_TRACE(motif);
        ASSERT_NO_FATAL_FAILURE(refuser(motif));
        QQuickItem* page = pageAffichee();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(pont->get_corps_actuel(), "badge_refus");
        const QString suite = trouver(page, "suite")->property("text").toString();
        EXPECT_FALSE(suite.contains("badge")) << suite.toStdString();
        EXPECT_TRUE(suite.contains("code d'arrêt")) << suite.toStdString();
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    }
}

// The unplug page after a charge the screens never saw (a charge refused before it started):
// no summary.
TEST_F(EcransQml, UnplugPageWithoutAChargeHasNoSummary)
{
    QQuickItem* page = montrer("sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE");
    ASSERT_NE(page, nullptr);
    QQuickItem* resume = trouver(page, "resume");
    ASSERT_NE(resume, nullptr);
    EXPECT_FALSE(resume->isVisible());
}

// The network mark is green while the central system answers, as the OCPP mark is, even though
// no program of the station writes connection_state.txt; grey without the link.
TEST_F(EcransQml, NetworkMarkShowsTheLink)
{
    auto couleur = [&](const char* marque) {
        QQuickItem* item = trouver(vue->rootObject(), marque);
        return item == nullptr ? QString() : item->property("color").value<QColor>().name();
    };
    ASSERT_EQ(couleur("iconeReseau"), "#5a6b78");
    set_connexionOCPP(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return couleur("iconeOCPP") == "#3ddc84"; }, 3000));
    EXPECT_EQ(couleur("iconeReseau"), "#3ddc84");
    set_connexionOCPP(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return couleur("iconeOCPP") == "#5a6b78"; }, 3000));
    EXPECT_EQ(couleur("iconeReseau"), "#5a6b78");
}

}  // namespace
