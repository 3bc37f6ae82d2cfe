#pragma once
// What the end-to-end charge tests share: the board simulator (tools/board_sim) as a process on
// the test's simulated CAN bus, commanded through its standard input, and the station's board
// protocol on a thread of its own. Create them after the bus (bus_can_simule.h).

#include "protocole_cartes.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

class SimulateurCartes {
public:
    SimulateurCartes()
    {
        processus.setProgram(BOARD_SIM);
        processus.setArguments({"--interface", "can0"});
        processus.start();
        pret = processus.waitForStarted(5000) && attendre("ready on can0");
    }
    ~SimulateurCartes()
    {
        processus.write("quit\n");
        processus.closeWriteChannel();
        if (!processus.waitForFinished(5000))
            processus.kill();
    }
    SimulateurCartes(const SimulateurCartes&) = delete;
    SimulateurCartes& operator=(const SimulateurCartes&) = delete;

    bool estPret() const { return pret; }

    void commander(const char* commande)
    {
        processus.write(QByteArray(commande) + "\n");
        processus.waitForBytesWritten(1000);
    }

    // Everything the simulator printed so far, read without waiting.
    const QByteArray& sortie()
    {
        texte += processus.readAllStandardOutput();
        return texte;
    }

    // Waits (at most 10 s) until the simulator has printed the text.
    bool attendre(const char* attendu)
    {
        for (int i = 0; i < 100; ++i) {
            if (sortie().contains(attendu))
                return true;
            processus.waitForReadyRead(100);
        }
        return false;
    }

private:
    QProcess processus;
    QByteArray texte;
    bool pret = false;
};
