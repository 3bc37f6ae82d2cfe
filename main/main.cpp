// Entry of the station controller: loads the station information and the interface
// configuration, arms the hardware watchdog, creates the bridge to the QML screens, gives the
// context manager a thread of its own and shows the touch-screen view.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Configuration/fichier_station.h"
#include "common/log.h"
#include "Bancaire/paiement_nfc.h"
#include "gestion_contexte.h"
#include "ihm/config_ihm.h"
#include "ihm/interactions_qml_cpp.h"
#include "ihm/traducteur.h"
#include "system/station_path.h"
#include "Cartes/watchdog.h"

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

const char* const tag = "INIT";
const char* const referenceLogicielle = "D-3-8-6-1_MV-2.4";
const char* const cheminPanel = "/opt/Orvanta-v2-2-Kelmo-a2/qml/Orvanta-v2-2-Kelmo-a2/panel.qml";

void log(int niveau, const std::string& texte)
{
    journaliser(tag, niveau, texte);
}

// Screen rotation in degrees from /home/root/screen_orientation.txt: the last line that is a
// decimal number wins; 90 when the file cannot be read. An empty line leaves the angle as it
// was.
unsigned lireRotationEcran()
{
    unsigned angle = 90;
    const std::string chemin = plateforme::stationPath("/home/root/screen_orientation.txt");
    std::string contenu;
    if (!lireFichierStation(tag, chemin, contenu, true)) {
        log(NIVEAU_INFO, "screen rotation: default value (" + std::to_string(angle) + "°)");
        return angle;
    }
    std::istringstream fichier(contenu);
    std::string ligne;
    while (std::getline(fichier, ligne)) {
        retirerRetourChariot(ligne);
        if (ligne.empty() || !estNumeriqueDecimal(ligne))
            continue;
        const std::string entier = ligne.substr(0, ligne.find('.'));
        if (entier.empty() || entier.size() > 9)
            continue;
        angle = static_cast<unsigned>(std::stoul(entier));
    }
    log(NIVEAU_INFO, "screen rotation: " + std::to_string(angle) + "°");
    return angle;
}

// Qt stops the program when no screen platform can start (no display): the operator is told what
// to do before Qt's own words.
QtMessageHandler messagesQt = nullptr;

void messageQt(QtMsgType type, const QMessageLogContext& contexte, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin")))
        log(NIVEAU_ERREUR, "the screens cannot start: without a display, run with "
                           "QT_QPA_PLATFORM=offscreen, or under Xvfb with DISPLAY set "
                           "(scripts/run-station.sh does either)");
    messagesQt(type, contexte, message);
}

const char* const usage =
    "usage: Orvanta-v2-2-Kelmo-a2 [-v | -h]\n"
    "Runs the station controller until it is stopped, on the station root named by STATION_ROOT\n"
    "(/ when unset): station information in /home/root/BornePrincipale.txt, interface set-up in\n"
    "/home/root/setup.xml, the screens under /opt/Orvanta-v2-2-Kelmo-a2/qml/. Without a display:\n"
    "QT_QPA_PLATFORM=offscreen. scripts/run-station.sh prepares a sample root and runs it.\n"
    "  -v   prints the version and exits (status 1)\n"
    "  -h   prints this help and exits (status 1)\n"
    "Exit status 255: the station information is missing or the set-up is invalid.\n";

}  // namespace

ChargePointInfos* chargerInfosBorne()
{
    auto infos = std::make_unique<ChargePointInfos>();
    infos->importer("BornePrincipale.txt", "/home/root/");
    if (!infos->estImportee())
        return nullptr;
    infos->set_firmwareVersion(referenceLogicielle, false);
    infos->exporter("BornePrincipale.txt", "/home/root/");
    return infos.release();
}

void enregistrerMetaTypes()
{
    qRegisterMetaType<uint8_t>("u_int8_t");
    qRegisterMetaType<uint16_t>("u_int16_t");
    qRegisterMetaType<uint32_t>("u_int32_t");
    qRegisterMetaType<uint64_t>("u_int64_t");
    qRegisterMetaType<uint32_t>("uint");
    qRegisterMetaType<double>("double");
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<NFCErr>("NFCErr");
}

int main(int argc, char* argv[])
{
    // "-v" is answered before the GUI application exists, so it works on a machine without a
    // display (an installer or an operator's shell asking for the version).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            log(NIVEAU_INFO, std::string("version: ") + referenceLogicielle);
            return 1;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::cout << usage << std::flush;
            return 1;
        }
    }
    messagesQt = qInstallMessageHandler(messageQt);
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(messagesQt);

    QLocale::setDefault(QLocale(QLocale::French));
    razEtatGlobal();
    enregistrerMetaTypes();
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    log(NIVEAU_INFO, "Application built with OCPP 1.6 SOAP (GSOAP)");

    ChargePointInfos* infos = chargerInfosBorne();
    if (infos == nullptr) {
        log(NIVEAU_ATTENTION, "Charge point information : missing (" +
                                  plateforme::stationPath("/home/root/BornePrincipale.txt") +
                                  ": its identity and central-system URL, one key line then its "
                                  "value line; scripts/station-sample.sh writes a sample)");
        if (plateforme::stationRoot().empty())
            log(NIVEAU_ATTENTION, "STATION_ROOT is not set, so the station's own files were read: "
                                  "to run on a station root, set STATION_ROOT to its folder "
                                  "(scripts/station-sample.sh <folder> fills one)");
        log(NIVEAU_ERREUR, "Configuration cannot be performed");
        return -1;
    }
    set_infosBorne(infos);

    // Kept for the whole run, as are the objects below: the screens and the threads use them
    // until the process ends.
    auto traducteur = std::make_unique<Traducteur>(4);
    auto config = std::make_unique<ConfigIHM>(plateforme::stationPath("/home/root/setup.xml"));
    config->set_traducteur(traducteur.get());
    config->verifier();
    if (!config->get_valide()) {
        log(NIVEAU_ERREUR, "Erreur rencontrée lors de la configuration de l'IHM - arret");
        return -1;
    }
    set_configIHM(config.release());
    traducteur.release()->selectionner_langue_defaut();

    // Ends with main, after the view below (the screens' clock feeds it): a run that ends within
    // its first 10 s stops the feeding thread before the program's static objects go.
    const auto watchdog = std::make_unique<Watchdog>(plateforme::stationPath("/dev/watchdog"));
    watchdog->initialiser();
    auto* bridge = new InteractionsQMLCPP(watchdog.get());

    auto* thread = new QThread();
    thread->setObjectName("contexte");
    auto* contexte = new GestionContexte(bridge);
    contexte->moveToThread(thread);
    QObject::connect(contexte, &GestionContexte::finished, thread, &QThread::quit);
    QObject::connect(contexte, &GestionContexte::finished, contexte, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::started, contexte, &GestionContexte::process);

    const unsigned angle = lireRotationEcran();
    bridge->setScreenRotationAngle(angle);

    QQuickView vue;
    vue.rootContext()->setContextProperty(QStringLiteral("actionsCPP"), bridge);
    vue.setSource(QUrl::fromLocalFile(QString::fromStdString(plateforme::stationPath(cheminPanel))));
    if (QQuickItem* racine = vue.rootObject())
        racine->setRotation(angle);
    vue.setWindowStates(vue.windowStates() ^ Qt::WindowFullScreen);
    vue.show();
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    thread->start(QThread::InheritPriority);

    try {
        return application->exec();
    } catch (const std::exception& erreur) {
        log(NIVEAU_ERREUR, erreur.what());
        std::fflush(stdout);
        std::_Exit(1);
    }
}
