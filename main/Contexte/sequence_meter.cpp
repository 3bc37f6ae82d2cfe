#include "Contexte/sequence_meter.h"

#include "Configuration/etat_global.h"
#include "Contexte/infoscharge.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"
#include "system/crash_point.h"

#include <QCoreApplication>

#include <chrono>

Sequence_Meter::Sequence_Meter(VoieDeCharge* voie_, int intervalle_)
    : voie(voie_), intervalle(intervalle_)
{
    voie->ouvrirSauvegardeCharge();
}

void Sequence_Meter::process()
{
    const unsigned id = voie->get_id();
    for (;;) {
        QCoreApplication::processEvents();
        if (get_chargeEnCours(id) == 1)
            break;
        // One pass a second: the second counts from the start of the pass.
        const auto fin = plateforme::horloge().monotonic() + std::chrono::seconds(1);
        passe();
        attendreJusqua(fin);
    }
    journaliser(tag, NIVEAU_INFO, "voie " + std::to_string(id) + " - Metervalues: terminés");
    termine.store(true, std::memory_order_release);
    emit finished();
}

void Sequence_Meter::passe()
{
    if (!pdcCherche) {
        pdc = voie->get_pdc();
        pdcCherche = true;
    }
    if (pdc != nullptr) {
        const int lu = pdc->get_infosOCPP()->get_meterValueSampleInterval();
        if (lu != intervalle)
            intervalle = lu;
    }
    // An interval of 0 means no periodic MeterValues (OCPP's MeterValueSampleInterval).
    if (intervalle > 0) {
        if (compteurMeter < intervalle) {
            ++compteurMeter;
        } else {
            compteurMeter = 0;
            envoyerMeterValues();
        }
    }
    if (!transactionIdVu && voie->get_infosTransaction()->get_transactionId() != 0) {
        transactionIdVu = true;
        sauvegarderCharge();
    }
    if (compteurSauvegarde < INTERVALLE_SAUVEGARDE)
        ++compteurSauvegarde;
    else
        sauvegarderCharge();
    ++passes;
}

void Sequence_Meter::envoyerMeterValues()
{
    // One reading of the energy and the clock for the save and the MeterValues, the save first:
    // a StopTransaction restored from the file after a cut is never below nor before a
    // MeterValues already queued.
    const float energie = voie->get_infosCharge()->get_energie();
    const long heure = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                             plateforme::horloge().wall().time_since_epoch())
                                             .count());
    const bool sauvee = voie->sauvegarderMesure(static_cast<double>(energie), heure);
    compteurSauvegarde = 0;
    GestionOCPP* ocpp = voie->get_gestionOCPP();
    if (!sauvee || ocpp == nullptr)
        return;
    plateforme::crashPoint("meter-values-avant");
    ocpp->envoyer_MeterValues(voie, voie->get_connecteurOCPP(),
                              voie->get_infosTransaction()->get_transactionId(),
                              texteEnergieWh(energie),
                              pdc != nullptr ? pdc->get_infosOCPP()->get_identity() : std::string(),
                              heure);
    plateforme::crashPoint("meter-values-apres");
}

void Sequence_Meter::sauvegarderCharge()
{
    voie->reecrireCharge();
    compteurSauvegarde = 0;
}

void Sequence_Meter::reveiller()
{
    dormeur.reveiller();
}

void Sequence_Meter::attendreJusqua(std::chrono::steady_clock::time_point fin)
{
    // On the station clock, so that tests drive the passes. The stop byte is looked at when
    // the owner wakes the worker, when a test's clock moves, and at least once a second, so
    // that the worker sleeps through its second rather than watching the byte.
    const unsigned id = voie->get_id();
    dormeur.dormirJusqua(fin, [id] { return get_chargeEnCours(id) == 1; }, std::chrono::seconds(1));
}
