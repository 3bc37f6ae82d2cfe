#pragma once
// The stand-in payment terminal (tools/terminal_paiement) as a process on a free loopback port,
// commanded through its standard input; the station's gateway is pointed at it through the
// environment while the object lives.

#include "Bancaire/nfc_io_gateway.h"

#include <QByteArray>
#include <QProcess>

#include <cstdlib>
#include <string>

class TerminalEssai {
public:
    TerminalEssai()
    {
        processus.setProgram(TERMINAL_PAIEMENT);
        processus.start();
        const QByteArray ecoute = "listening on port ";
        if (processus.waitForStarted(5000) && attendre(ecoute)) {
            const QByteArray s = sortie();
            port_ = s.mid(s.indexOf(ecoute) + ecoute.size()).split('\n').front().toInt();
        }
        ::setenv(NFCIOGateway::VARIABLE_TERMINAL,
                 ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    }
    ~TerminalEssai()
    {
        ::unsetenv(NFCIOGateway::VARIABLE_TERMINAL);
        processus.write("quit\n");
        processus.closeWriteChannel();
        if (!processus.waitForFinished(5000))
            processus.kill();
    }
    TerminalEssai(const TerminalEssai&) = delete;
    TerminalEssai& operator=(const TerminalEssai&) = delete;

    int port() const { return port_; }
    // A behaviour line ("payBail error 9", "processPayment silent" ...), once the terminal has
    // taken it.
    bool commander(const std::string& commande)
    {
        const QByteArray accuse = "set " + QByteArray::fromStdString(commande) + "\n";
        const qsizetype avant = sortie().count(accuse);
        processus.write(QByteArray::fromStdString(commande) + "\n");
        processus.waitForBytesWritten(1000);
        for (int i = 0; i < 100; ++i) {
            if (sortie().count(accuse) > avant)
                return true;
            processus.waitForReadyRead(100);
        }
        return false;
    }
    const QByteArray& sortie()
    {
        texte += processus.readAllStandardOutput();
        return texte;
    }
    // Waits (at most 10 s) until the terminal has printed the text.
    bool attendre(const QByteArray& attendu)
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
    int port_ = 0;
};
