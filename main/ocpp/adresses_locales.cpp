/*
 * Serves adresses_ipv4 from the installed source if any, else from the named interface's IPv4
 * entries; a mutex guards the source so it can be installed from another thread.
 */
#include "ocpp/adresses_locales.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <mutex>

namespace {

std::mutex mutexSource;
SourceAdresses sourceInstallee;

std::vector<std::string> adressesSysteme(const std::string& interface)
{
    std::vector<std::string> adresses;
    const QNetworkInterface carte = QNetworkInterface::interfaceFromName(QString::fromStdString(interface));
    for (const QNetworkAddressEntry& entree : carte.addressEntries()) {
        if (entree.ip().protocol() == QAbstractSocket::IPv4Protocol)
            adresses.push_back(entree.ip().toString().toStdString());
    }
    return adresses;
}

}  // namespace

void installer_source_adresses(SourceAdresses source)
{
    std::lock_guard<std::mutex> verrou(mutexSource);
    sourceInstallee = std::move(source);
}

std::vector<std::string> adresses_ipv4(const std::string& interface)
{
    SourceAdresses source;
    {
        std::lock_guard<std::mutex> verrou(mutexSource);
        // Copied under the lock and called outside it, so a slow source holds no lock; an empty
        // function falls back to the system.
        source = sourceInstallee;
    }
    return source ? source(interface) : adressesSysteme(interface);
}
