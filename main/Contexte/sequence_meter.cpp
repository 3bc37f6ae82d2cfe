#include "Contexte/sequence_meter.h"

#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"

#include <QCoreApplication>
#include <QThread>

Sequence_Meter::Sequence_Meter(VoieDeCharge* voie_, int intervalle_)
    : voie(voie_), intervalle(intervalle_)
{
}

void Sequence_Meter::process()
{
    const unsigned id = voie->get_id();
    for (;;) {
        QCoreApplication::processEvents();
        if (get_chargeEnCours(id) == 1)
            break;
        QThread::sleep(1);
    }
    journaliser(tag, NIVEAU_INFO, "voie " + std::to_string(id) + " - Metervalues: terminés");
    emit finished();
}
