#include "Configuration/configuration_produit.h"

#include "common/log.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <iostream>

ConfigurationProduit& ConfigurationProduit::instance()
{
    // A function-local static is built once even when several threads ask at the same time.
    static ConfigurationProduit produit;
    return produit;
}

std::string ConfigurationProduit::get_adresseEthernet() const
{
    // Callers use the result as one address, so the first IPv4 address of the interface wins
    // when it has several.
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName("eth0");
    for (const QNetworkAddressEntry& entree : interface.addressEntries()) {
        if (entree.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entree.ip().toString().toStdString();
    }
    journaliser(tag, NIVEAU_ATTENTION, "Ethernet address not found !!!");
    return "127.0.0.1";
}
