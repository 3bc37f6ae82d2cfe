/*
 * Runs libcurl's multi interface from the Qt event loop. preparer builds an easy handle for each
 * request, owned by a ReponseCurl that is a child of the manager; get and put add that handle to
 * the multi handle. libcurl reports the sockets it wants through rappelSocket, which creates,
 * enables or drops QSocketNotifiers, and its deadlines through rappelMinuterie, which arms a
 * single-shot QTimer. Both wake agir, which calls curl_multi_socket_action and then releverFins,
 * which calls terminer on each finished reply. While data moves, the static callbacks turn data,
 * reads and progress into signals; dansRappel_ counts how deep those signals are nested, so that
 * abort can defer to the callbacks.
 */
#include "reseau_curl.h"

#include "proxy.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace xferctl {

namespace {

// libcurl's own tool reads and writes in blocks of this size; so do we.
constexpr long tailleBloc = 100 * 1024;
// Given to CURLOPT_MAXREDIRS; one more redirection ends the request with CURLE_TOO_MANY_REDIRECTS.
constexpr long redirectionsMax = 20;
// The longest time-out libcurl takes, in seconds; 0 would mean its own default.
constexpr long delaiCurlMax = INT_MAX / 1000;

// The clamp turns 0 into 1, since 0 would select libcurl's default, and caps large values.
// Example: 600 stays 600, while 4294967295 becomes INT_MAX / 1000, 2147483 where int has 32 bits.
long delaiCurl(std::uint32_t limiteInactivite)
{
    return std::clamp<long>(static_cast<long>(limiteInactivite), 1, delaiCurlMax);
}

}  // namespace

// ---------------------------------------------------------------------------------- ReponseCurl

ReponseCurl::ReponseCurl(GestionnaireCurl* gestionnaire, CURL* easy, int fichierSource)
    : QObject(gestionnaire), gestionnaire_(gestionnaire), easy_(easy), fichierSource_(fichierSource)
{
}

// Only a request that is still running is still in the multi handle; terminer has already removed
// a finished one, so enCours_ keeps it from being removed twice.
ReponseCurl::~ReponseCurl()
{
    if (enCours_)
        gestionnaire_->retirer(easy_);
    curl_easy_cleanup(easy_);
}

void ReponseCurl::abort()
{
    // An abort after the end does nothing.
    if (!enCours_)
        return;
    if (dansRappel_ > 0) {
        // libcurl forbids removing a request from inside its callbacks: the callback refuses.
        abandonDemande_ = true;
        return;
    }
    // The text goes into tampon_ before terminer, so texteErreur reports it instead of libcurl's
    // generic text. terminer removes the handle and emits errorOccurred and then finished, before
    // abort returns.
    std::snprintf(tampon_, sizeof tampon_, "Operation canceled");
    terminer(CURLE_ABORTED_BY_CALLBACK);
}

std::string ReponseCurl::texteErreur() const
{
    // tampon_ is also libcurl's error buffer, so it holds libcurl's detailed message when libcurl
    // wrote one; otherwise the generic text of erreur_ is used.
    return tampon_[0] != '\0' ? std::string(tampon_) : std::string(curl_easy_strerror(erreur_));
}

void ReponseCurl::terminer(CURLcode code)
{
    // A reply ends only once.
    if (!enCours_)
        return;
    enCours_ = false;
    // The handle leaves the multi handle before any signal is emitted, so no slot runs while
    // libcurl still holds it.
    gestionnaire_->retirer(easy_);

    // A failed read in rappelLecture makes libcurl stop with its abort code; here that code is
    // replaced, so the failure counts as a local file error.
    if (erreurLecture_)
        code = CURLE_READ_ERROR;
    const char* schema = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_SCHEME, &schema);
    // For FTP the scheme differs, so codeHttp_ stays 0.
    if (schema && (strcasecmp(schema, "http") == 0 || strcasecmp(schema, "https") == 0)) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &codeHttp_);
        // A final reply of 300 or more is no file: redirections are followed, so one that is
        // left (no location, say) is an error like 4xx and 5xx.
        if (code == CURLE_OK && codeHttp_ >= 300) {
            code = CURLE_HTTP_RETURNED_ERROR;
            // This message replaces libcurl's, so texteErreur names the status, for example 302.
            std::snprintf(tampon_, sizeof tampon_, "The requested URL returned error: %ld",
                          codeHttp_);
        }
    }
    erreur_ = code;
    // errorOccurred comes only on failure, and always before finished.
    if (code != CURLE_OK)
        emit errorOccurred(static_cast<int>(code));
    emit finished();
}

// The block is visible through donnees() only while readyRead() is being emitted. Returning less
// than taille makes libcurl stop with CURLE_WRITE_ERROR. A slot that calls abort only sets
// abandonDemande_, because dansRappel_ is positive here.
std::size_t ReponseCurl::rappelEcriture(char* p, std::size_t t, std::size_t n, void* moi)
{
    auto* r = static_cast<ReponseCurl*>(moi);
    const std::size_t taille = t * n;
    // An abort requested earlier refuses the next block at once.
    if (r->abandonDemande_)
        return 0;
    r->donnees_ = p;
    r->tailleDonnees_ = taille;
    ++r->dansRappel_;
    emit r->readyRead();
    --r->dansRappel_;
    // The pointer is cleared, so donnees() is null outside the signal.
    r->donnees_ = nullptr;
    r->tailleDonnees_ = 0;
    return r->abandonDemande_ ? 0 : taille;  // 0: libcurl ends with a write error
}

// Reads straight from the caller's descriptor and retries when a signal interrupts the read. A
// result of 0 tells libcurl the file has ended. On failure the message and erreurLecture_ are
// recorded, and terminer then reports CURLE_READ_ERROR.
std::size_t ReponseCurl::rappelLecture(char* p, std::size_t t, std::size_t n, void* moi)
{
    auto* r = static_cast<ReponseCurl*>(moi);
    if (r->abandonDemande_)
        return CURL_READFUNC_ABORT;
    ssize_t lu;
    do
        lu = ::read(r->fichierSource_, p, t * n);
    while (lu < 0 && errno == EINTR);
    if (lu < 0) {
        r->erreurLecture_ = true;
        // errno is saved before snprintf and strerror run, since they may change it.
        const int e = errno;
        std::snprintf(r->tampon_, sizeof r->tampon_, "Read error: %s", std::strerror(e));
        return CURL_READFUNC_ABORT;
    }
    return static_cast<std::size_t>(lu);
}

int ReponseCurl::rappelProgression(void* moi, curl_off_t, curl_off_t dlFait, curl_off_t ulTotal,
                                   curl_off_t ulFait)
{
    auto* r = static_cast<ReponseCurl*>(moi);
    // libcurl calls this often, also while nothing moves; only a change is reported.
    const bool upload = r->fichierSource_ >= 0;
    const curl_off_t fait = upload ? ulFait : dlFait;
    // After an abort request no more progress is reported.
    if (fait != r->dernierFait_ && !r->abandonDemande_) {
        r->dernierFait_ = fait;
        ++r->dansRappel_;
        if (upload) {
            emit r->uploadProgress(fait, ulTotal);
        } else {
            // libcurl leaves -1 in total when the size is unknown.
            curl_off_t total = -1;  // -1: the size is not known
            curl_easy_getinfo(r->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            emit r->downloadProgress(fait, total);
        }
        --r->dansRappel_;
    }
    // A nonzero return makes libcurl stop the transfer, so an abort from a progress slot ends with
    // CURLE_ABORTED_BY_CALLBACK rather than a write error.
    return r->abandonDemande_ ? 1 : 0;
}

// ----------------------------------------------------------------------------- GestionnaireCurl

GestionnaireCurl::GestionnaireCurl(std::uint32_t limiteInactivite, QObject* parent)
    : QObject(parent), multi_(curl_multi_init()), delaiCurl_(delaiCurl(limiteInactivite))
{
    // The timer fires only once, because libcurl's timer callback gives each new deadline.
    minuterie_.setSingleShot(true);
    // On expiry libcurl is told that its deadline passed, so it can handle its own time-outs.
    connect(&minuterie_, &QTimer::timeout, this, [this] { agir(CURL_SOCKET_TIMEOUT, 0); });
    // When curl_multi_init fails, multi_ stays null and preparer returns nullptr for every
    // request.
    if (multi_) {
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &GestionnaireCurl::rappelSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &GestionnaireCurl::rappelMinuterie);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
}

GestionnaireCurl::~GestionnaireCurl()
{
    // The replies leave the multi handle before it goes.
    qDeleteAll(findChildren<ReponseCurl*>(Qt::FindDirectChildrenOnly));
    // Deleting the replies first lets their destructors remove their easy handles while the multi
    // handle still exists.
    if (multi_)
        curl_multi_cleanup(multi_);
}

// The reply is a QObject child of the manager, so the manager's destructor deletes any reply the
// caller kept.
ReponseCurl* GestionnaireCurl::preparer(const std::string& url, int fichierSource)
{
    if (!multi_)
        return nullptr;
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    auto* r = new ReponseCurl(this, easy, fichierSource);
    // The proxy chosen for the URL serves the request and its redirections; no proxy at all when
    // none is chosen, whatever libcurl would read from the environment.
    const std::string proxy = proxyPourUrl(url, std::getenv);
    // A refused connection through the proxy is then reported as the proxy's refusal.
    r->viaProxy_ = !proxy.empty();
    // An empty CURLOPT_PROXY turns the proxy off, and an empty CURLOPT_NOPROXY replaces any
    // no_proxy libcurl would read itself. tampon_ becomes libcurl's error buffer. NOSIGNAL keeps
    // libcurl from using signals. Only ftp, http and https are allowed, and redirections only to
    // http and https. FAILONERROR turns replies of 400 or more into errors. NOPROGRESS 0 turns the
    // progress callback on. The && chain stops at the first option that fails.
    bool ok = curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PRIVATE, r) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r->tampon_) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, delaiCurl_) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, delaiCurl_) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,http,https") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_MAXREDIRS, redirectionsMax) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, tailleBloc) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ReponseCurl::rappelProgression) ==
                  CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_XFERINFODATA, r) == CURLE_OK;
    // A download hands its data to rappelEcriture; an upload takes its data from the descriptor
    // through rappelLecture.
    if (fichierSource < 0) {
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ReponseCurl::rappelEcriture) ==
                 CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEDATA, r) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, tailleBloc) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReponseCurl::rappelLecture) ==
                 CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_READDATA, r) == CURLE_OK;
    }
    if (!ok) {
        // The handle was never added, so the destructor must not remove it.
        r->enCours_ = false;
        delete r;
        return nullptr;
    }
    return r;
}

ReponseCurl* GestionnaireCurl::get(const std::string& url)
{
    ReponseCurl* r = preparer(url, -1);
    // A failure to add the handle deletes the reply, so the caller gets either a running request
    // or nullptr.
    if (r && curl_multi_add_handle(multi_, r->easy_) != CURLM_OK) {
        r->enCours_ = false;
        delete r;
        return nullptr;
    }
    return r;
}

ReponseCurl* GestionnaireCurl::put(const std::string& url, int fichier, qint64 taille)
{
    ReponseCurl* r = preparer(url, fichier);
    // The upload's length is given to libcurl before the transfer starts.
    if (r && (curl_easy_setopt(r->easy_, CURLOPT_INFILESIZE_LARGE,
                               static_cast<curl_off_t>(taille)) != CURLE_OK ||
              curl_multi_add_handle(multi_, r->easy_) != CURLM_OK)) {
        r->enCours_ = false;
        delete r;
        return nullptr;
    }
    return r;
}

void GestionnaireCurl::retirer(CURL* easy)
{
    curl_multi_remove_handle(multi_, easy);
}

void GestionnaireCurl::agir(curl_socket_t s, int evenements)
{
    // The count of running transfers is not used: finished ones are found in releverFins.
    int actifs = 0;
    curl_multi_socket_action(multi_, s, evenements, &actifs);
    // Finished transfers show up only in libcurl's message queue, so it is read after every
    // action.
    releverFins();
}

void GestionnaireCurl::releverFins()
{
    int restants = 0;
    // The queue is read until empty; slots connected to finished() run inside this loop.
    while (CURLMsg* m = curl_multi_info_read(multi_, &restants)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        const CURLcode resultat = m->data.result;
        ReponseCurl* r = nullptr;
        // This is the reply that preparer stored with CURLOPT_PRIVATE.
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &r);
        if (r)
            r->terminer(resultat);
    }
}

void GestionnaireCurl::surveiller(curl_socket_t s, int quoi)
{
    // The first call for a socket creates its empty entry.
    Surveillance& sv = sockets_[s];
    // A notifier is created the first time it is wanted, then only enabled or disabled. Example:
    // CURL_POLL_INOUT enables both notifiers, and a later CURL_POLL_IN disables the write one.
    const auto armer = [&](QSocketNotifier*& n, QSocketNotifier::Type type, int evenement,
                           bool voulu) {
        if (!n && voulu) {
            n = new QSocketNotifier(s, type, this);
            // The captured event tells libcurl which kind of readiness fired.
            connect(n, &QSocketNotifier::activated, this, [this, s, evenement] {
                agir(s, evenement);
            });
        }
        if (n)
            n->setEnabled(voulu);
    };
    armer(sv.lecture, QSocketNotifier::Read, CURL_CSELECT_IN, (quoi & CURL_POLL_IN) != 0);
    armer(sv.ecriture, QSocketNotifier::Write, CURL_CSELECT_OUT, (quoi & CURL_POLL_OUT) != 0);
}

void GestionnaireCurl::oublier(curl_socket_t s)
{
    const auto it = sockets_.find(s);
    if (it == sockets_.end())
        return;
    // The notifier may be the one whose signal is being handled: it goes once the loop is back.
    for (QSocketNotifier* n : {it->second.lecture, it->second.ecriture}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    // The entry goes, so a later socket with the same number starts with new notifiers.
    sockets_.erase(it);
}

int GestionnaireCurl::rappelSocket(CURL*, curl_socket_t s, int quoi, void* moi, void*)
{
    auto* g = static_cast<GestionnaireCurl*>(moi);
    // CURL_POLL_REMOVE means libcurl no longer needs this socket.
    if (quoi == CURL_POLL_REMOVE)
        g->oublier(s);
    else
        g->surveiller(s, quoi);
    return 0;
}

int GestionnaireCurl::rappelMinuterie(CURLM*, long ms, void* moi)
{
    auto* g = static_cast<GestionnaireCurl*>(moi);
    // A negative delay cancels the deadline. Even a delay of 0 goes through the timer, so agir
    // never runs inside this callback.
    if (ms < 0)
        g->minuterie_.stop();
    else
        g->minuterie_.start(static_cast<int>(ms));
    return 0;
}

}  // namespace xferctl
