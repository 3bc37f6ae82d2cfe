// xferctl: uploads a local file to an FTP URL or downloads an ftp:// or http:// URL into a local
// file, with an idle time-out, and tells the outcome by its exit status, which is all that the
// station controller reads of it.

#include "ftp_transfert.h"
#include "options.h"
#include "signaux.h"
#include "texte.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QTimer>

#include <curl/curl.h>

#include <iostream>
#include <memory>

namespace {

const char* const referenceLogiciel = "Z000363QH3";
constexpr int retourSansDirection = 1000;  // the process keeps its low eight bits: 232

void afficher_aide()
{
    for (const std::string& ligne : xferctl::lignesAide())
        std::cout << enteteLogSansTag() << ligne << '\n';
}

int transferer(const xferctl::Options& o, QCoreApplication& app)
{
    std::unique_ptr<xferctl::FTP_transfert> transfert;
    if (o.download)
        transfert = std::make_unique<xferctl::FTP_download>(o.source, o.destination,
                                                            o.limiteInactivite, &app);
    else
        transfert = std::make_unique<xferctl::FTP_upload>(o.source, o.destination,
                                                          o.limiteInactivite, &app);
    transfert->set_mode_bash(o.modeBash);
    std::cout << enteteLogSansTag() << "Timeout: " << o.limiteInactivite << " sec\n";

    QObject::connect(transfert.get(), &xferctl::FTP_transfert::event_timeout_final,
                     transfert.get(), &xferctl::FTP_transfert::tr_timeout_final,
                     Qt::DirectConnection);
    QTimer::singleShot(0, transfert.get(), &xferctl::FTP_transfert::proceder);
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    std::cout << enteteLogSansTag() << "[KORVALEN] Outil de gestion des transferts en up/download \n"
              << enteteLogSansTag() << "[KORVALEN] Version: " << referenceLogiciel << '\n';

    QCoreApplication app(argc, argv);
    const xferctl::Options o = xferctl::lireOptions(std::vector<std::string>(argv, argv + argc));
    switch (o.action) {
    case xferctl::Options::Action::Aide:
        afficher_aide();
        return 1;
    case xferctl::Options::Action::Version:
        return 1;
    case xferctl::Options::Action::SansDirection:
        std::cout << enteteLogSansTag()
                  << "Neither -u nor -d: give -u <local file> <ftp:// URL> to upload, or -d "
                     "<ftp:// or http:// URL> <local file or folder/> to download (-h: the help)\n";
        return retourSansDirection;
    case xferctl::Options::Action::Transferer:
        break;
    }

    xferctl::installerArretSurSignal();
    // Should libcurl fail to start, every request is refused and the transfer reports it.
    const bool curlPret = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    const int statut = transferer(o, app);
    if (curlPret)
        curl_global_cleanup();
    return statut;
}
