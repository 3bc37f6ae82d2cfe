#pragma once
// The stand-in payment terminal (tools/terminal_paiement) as a process on a free loopback port,
// commanded through its standard input; the station's gateway is pointed at it through the
// environment while the object lives.

#include "Bancaire/nfc_io_gateway.h"
#include "processus_essai.h"

#include <QByteArray>

#include <cstdlib>
#include <string>

class TerminalEssai : public ProcessusEssai {
public:
    TerminalEssai() : ProcessusEssai(TERMINAL_PAIEMENT)
    {
        const QByteArray ecoute = "listening on port ";
        if (demarre && attendre(ecoute)) {
            const QByteArray s = sortie();
            port_ = s.mid(s.indexOf(ecoute) + ecoute.size()).split('\n').front().toInt();
        }
        ::setenv(NFCIOGateway::VARIABLE_TERMINAL,
                 ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    }
    ~TerminalEssai() { ::unsetenv(NFCIOGateway::VARIABLE_TERMINAL); }

    int port() const { return port_; }
    // A behaviour line ("payBail error 9", "processPayment silent" ...), once the terminal has
    // taken it.
    bool commander(const std::string& commande)
    {
        const QByteArray accuse = "set " + QByteArray::fromStdString(commande) + "\n";
        const qsizetype avant = sortie().count(accuse);
        ecrire(QByteArray::fromStdString(commande));
        return attendreQue([&](const QByteArray& s) { return s.count(accuse) > avant; });
    }

private:
    int port_ = 0;
};
