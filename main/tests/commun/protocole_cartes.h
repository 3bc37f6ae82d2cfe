#pragma once
// The station's board protocol (GestionCAN) on a thread of its own, started as the station
// starts it, until destroyed.

#include "attente_essai.h"
#include "Cartes/gestion_can.h"

#include <QThread>

#include <gtest/gtest.h>

class ProtocoleCartes {
public:
    ProtocoleCartes() : can(new GestionCAN), fil(new QThread)
    {
        can->moveToThread(fil);
        QObject::connect(fil, &QThread::started, can, &GestionCAN::process);
        QObject::connect(can, &GestionCAN::finished, fil, &QThread::quit, Qt::DirectConnection);
        fil->start();
    }
    ~ProtocoleCartes()
    {
        can->arreter();
        EXPECT_TRUE(fil->wait(5000));
        EXPECT_TRUE(attendreQue([this] { return can->estTermine(); }));
        delete can;
        delete fil;
    }
    ProtocoleCartes(const ProtocoleCartes&) = delete;
    ProtocoleCartes& operator=(const ProtocoleCartes&) = delete;

    GestionCAN* get() const { return can; }
    // Waits (at most 10 s) until the thread has registered the station's frames.
    bool attendrePret() const
    {
        return attendreQue([this] { return can->estPret() && can->get_gestionnaire() != nullptr; });
    }

private:
    GestionCAN* const can;
    QThread* const fil;
};
