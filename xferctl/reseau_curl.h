#pragma once
// The transfer tool's network layer: libcurl's multi interface driven by the Qt event loop of the
// program's one thread (socket notifiers and a timer), so that a transfer, its one-second idle
// tick and its progress display all run as events of that loop.
//
// GestionnaireCurl issues requests; each gives a ReponseCurl that reports, as Qt signals, the
// arrival of data, progress, an error and its end.

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <string>

class QSocketNotifier;

namespace xferctl {

class GestionnaireCurl;

class ReponseCurl : public QObject {
    Q_OBJECT
public:
    ~ReponseCurl() override;

    bool enCours() const { return enCours_; }
    // Stops the request. Outside libcurl's callbacks it ends at once, reporting the error of a
    // cancelled operation and its end. Called from a slot of readyRead() it makes libcurl stop with
    // a write error (the data could not be stored).
    void abort();

    CURLcode erreur() const { return erreur_; }
    long codeHttp() const { return codeHttp_; }  // final HTTP status; 0 for FTP
    bool viaProxy() const { return viaProxy_; }   // every connection goes to a proxy
    std::string texteErreur() const;

    // The bytes that arrived with the current readyRead(); valid during that signal only.
    const char* donnees() const { return donnees_; }
    std::size_t tailleDonnees() const { return tailleDonnees_; }

signals:
    void readyRead();
    void downloadProgress(qint64 fait, qint64 total);
    void uploadProgress(qint64 fait, qint64 total);
    void errorOccurred(int code);
    void finished();

private:
    friend class GestionnaireCurl;
    ReponseCurl(GestionnaireCurl* gestionnaire, CURL* easy, int fichierSource);

    void terminer(CURLcode code);

    static std::size_t rappelEcriture(char* p, std::size_t t, std::size_t n, void* moi);
    static std::size_t rappelLecture(char* p, std::size_t t, std::size_t n, void* moi);
    static int rappelProgression(void* moi, curl_off_t dlTotal, curl_off_t dlFait,
                                 curl_off_t ulTotal, curl_off_t ulFait);

    GestionnaireCurl* gestionnaire_;
    CURL* easy_;
    int fichierSource_;  // descriptor read by an upload, -1 for a download
    bool enCours_ = true;
    int dansRappel_ = 0;
    bool abandonDemande_ = false;
    bool erreurLecture_ = false;
    CURLcode erreur_ = CURLE_OK;
    long codeHttp_ = 0;
    bool viaProxy_ = false;
    char tampon_[CURL_ERROR_SIZE] = {};
    const char* donnees_ = nullptr;
    std::size_t tailleDonnees_ = 0;
    curl_off_t dernierFait_ = 0;
};

class GestionnaireCurl : public QObject {
    Q_OBJECT
public:
    // limiteInactivite (seconds) bounds every wait of libcurl's own: the connection and each reply
    // of the server. Some of these waits hold the calling thread (the FTP server's last reply, for
    // one), so the one-second tick cannot count them; a request that outlasts one of them ends
    // with CURLE_OPERATION_TIMEDOUT.
    GestionnaireCurl(std::uint32_t limiteInactivite, QObject* parent);
    ~GestionnaireCurl() override;

    // A download of url; nullptr when libcurl could not set the request up.
    ReponseCurl* get(const std::string& url);
    // An upload of the open file fichier (size bytes) to url; the descriptor stays the caller's.
    ReponseCurl* put(const std::string& url, int fichier, qint64 taille);

private:
    friend class ReponseCurl;
    struct Surveillance {
        QSocketNotifier* lecture = nullptr;
        QSocketNotifier* ecriture = nullptr;
    };

    ReponseCurl* preparer(const std::string& url, int fichierSource);
    void retirer(CURL* easy);
    void agir(curl_socket_t s, int evenements);
    void releverFins();
    void surveiller(curl_socket_t s, int quoi);
    void oublier(curl_socket_t s);

    static int rappelSocket(CURL* easy, curl_socket_t s, int quoi, void* moi, void* parSocket);
    static int rappelMinuterie(CURLM* multi, long ms, void* moi);

    CURLM* multi_;
    long delaiCurl_;  // seconds
    QTimer minuterie_;
    std::map<curl_socket_t, Surveillance> sockets_;
};

}  // namespace xferctl
