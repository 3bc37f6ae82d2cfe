/*
 * Re-sets the CAN manager's restart permission each pass from the installer's state, so it returns
 * once the installation ends; then the updater steps.
 */
#include "Boucle/mise_a_jour_firmware.h"

#include "Cartes/gestion_can.h"
#include "Cartes/gestionnaire_can.h"
#include "remote_management/firmware_updator.h"

void actualiserMiseAJourFirmware(FirmwareUpdator& updator, GestionCAN* gestionCAN)
{
    if (gestionCAN != nullptr) {
        if (Gestionnaire_can* gestionnaire = gestionCAN->get_gestionnaire())
            gestionnaire->set_redemarrageAutorise(!updator.get_installationEnCours());
    }
    updator.executer();
}
