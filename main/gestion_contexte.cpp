#include "gestion_contexte.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>

GestionContexte::GestionContexte(InteractionsQMLCPP* bridge_) : bridge(bridge_)
{
}

void GestionContexte::process()
{
    for (;;) {
        // Queued signals of the other threads reach this thread's objects here, once a cycle.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        boucle();
        ::usleep(100000);
    }
}

void GestionContexte::boucle()
{
}
