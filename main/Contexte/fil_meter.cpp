#include "Contexte/fil_meter.h"

#include "Configuration/etat_global.h"
#include "Contexte/sequence_meter.h"
#include "Contexte/voiedecharge.h"

#include <QThread>

FilMeter::FilMeter() = default;

FilMeter::~FilMeter()
{
    terminer();
}

void FilMeter::demarrer(VoieDeCharge* voie_, int intervalle)
{
    if (thread)
        return;
    voie = voie_;
    thread = std::make_unique<QThread>();
    thread->setObjectName("meter-" + QString::number(voie->get_id()));
    meter = std::make_unique<Sequence_Meter>(voie, intervalle);
    meter->moveToThread(thread.get());
    QObject::connect(meter.get(), &Sequence_Meter::finished, thread.get(), &QThread::quit,
                     Qt::DirectConnection);
    QObject::connect(thread.get(), &QThread::started, meter.get(), &Sequence_Meter::process);
    thread->start();
}

void FilMeter::terminer()
{
    if (!thread)
        return;
    set_chargeEnCours(voie->get_id(), 1);
    meter->reveiller();
    thread->wait();
    // Joined, then the worker's own word that its last work is done: the hand-off that the
    // thread sanitizer sees (it does not see the one inside QThread::wait).
    while (!meter->estTermine())
        QThread::yieldCurrentThread();
    meter.reset();
    thread.reset();
}
