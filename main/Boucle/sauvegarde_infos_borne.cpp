#include "Boucle/sauvegarde_infos_borne.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"

void sauverInfosBorneEnAttente()
{
    if (ChargePointInfos* infos = get_infosBorne())
        infos->exporterEnAttente();
}
