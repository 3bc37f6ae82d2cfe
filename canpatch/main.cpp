// canpatch: watches the DC charger board and the power unit on the CAN bus "can0" and has the
// DC board stop its charges when the board is too hot while the power unit's fans already run
// at their limit.
//   canpatch [-v] [-r | --resetcan]

#include "common/log.h"
#include "console.h"
#include "environnement.h"

#include <QCoreApplication>
#include <QMetaType>

#include <cstdlib>
#include <string>
#include <sys/types.h>

namespace {

const char* const REFERENCE_LOGICIEL = "Z000341QH0";

// Value types that cross from the CAN thread to the main thread in queued signals.
void enregistrer_types_meta()
{
    qRegisterMetaType<int16_t>("int16_t");
    qRegisterMetaType<u_int8_t>("u_int8_t");
    qRegisterMetaType<u_int16_t>("u_int16_t");
    qRegisterMetaType<u_int32_t>("u_int32_t");
    qRegisterMetaType<u_int64_t>("u_int64_t");
    qRegisterMetaType<uint>("uint");
    qRegisterMetaType<double>("double");
    qRegisterMetaType<std::string>("string");
}

// Period of the main loop. CANPATCH_PERIODE_MS shortens it for the tests, so that rules
// counted in loop cycles (a board's liveness limit) are checked in a fraction of their time.
std::chrono::milliseconds periode_boucle()
{
    const char* valeur = std::getenv("CANPATCH_PERIODE_MS");
    if (valeur && *valeur && estNumerique(valeur))
        return std::chrono::milliseconds(std::atol(valeur));
    return Environnement::PERIODE_BOUCLE;
}

}  // namespace

int main(int argc, char* argv[])
{
    ecrireLigne("");
    ecrireConsole("", CONSOLE_INFO, "[KORVALEN] PATCH gestion P12V");
    ecrireConsole("", CONSOLE_INFO, std::string("[KORVALEN] Version: ") + REFERENCE_LOGICIEL);

    bool raz = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (estEgal(argument, "-v"))
            return 1;
        if (estEgal(argument, "-r") || estEgal(argument, "--resetcan")) {
            raz = true;
        } else {
            // A mistyped option would run the watch without what the operator asked for.
            ecrireConsole("", CONSOLE_ERREUR,
                          "option inconnue: " + argument + " - usage: canpatch [-v] [-r | --resetcan]");
            return 1;
        }
    }

    QCoreApplication application(argc, argv);
    enregistrer_types_meta();

    auto* environnement = new Environnement();
    if (!environnement->configurer()) {
        // End the bus thread the configuration may have started first, so that nothing is
        // printed after the failure line and no thread outlives the application object.
        delete environnement;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ecrireConsole("", CONSOLE_ERREUR, "Configuration: échec");
        return 255;
    }
    environnement->appliquer_raz_can(raz);
    environnement->executer(periode_boucle());
}
