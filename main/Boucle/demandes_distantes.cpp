/*
 * Copies each charge point's pending remote start and stop into the screen machine's request
 * fields and clears them on the charge point, so a request is handed over on one pass only.
 */
#include "Boucle/demandes_distantes.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "ihm/meg.h"

void transmettreDemandesDistantes(const SysModel& modele, MEG& meg)
{
    const ChargePointInfos* infos = get_infosBorne();
    // With this key the remote start opens and confirms the session itself.
    const bool sansEcran = infos != nullptr && infos->get_SkipUserActionsOnRemoteStartTxRequests();
    for (PDC* pdc : modele.get_PDCs()) {
        PDC_Infos_OCPP* ocpp = pdc->get_infosOCPP();
        if (ocpp == nullptr)
            continue;
        // With sansEcran the start is neither passed on nor cleared here.
        if (!sansEcran && ocpp->get_demarrage_distant()) {
            // MEG keeps one remote start: if several charge points carry one in the same pass, the
            // one written last, in model order, is what it holds.
            meg.set_remoteStart_ID(ocpp->get_demarrage_distant_id());
            meg.set_remoteStart_VoieSelectionnee(
                static_cast<uint>(ocpp->get_demarrage_distant_connecteur()));
            meg.set_remoteStart(true);
            ocpp->set_demarrage_distant(false);
            ocpp->set_demarrage_distant_id("");
            ocpp->set_demarrage_distant_connecteur(0);
        }
        if (ocpp->get_arret_distant()) {
            meg.set_remoteStop_ID(ocpp->get_arret_distant_id());
            meg.set_remoteStop_VoieSelectionnee(static_cast<uint>(ocpp->get_arret_distant_voie()));
            meg.set_remoteStop(true);
            ocpp->set_arret_distant(false);
            ocpp->set_arret_distant_voie(0);
        }
    }
}
