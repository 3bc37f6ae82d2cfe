#include "signaux.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace xferctl {

namespace {

constexpr int signauxDArret[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler: an atomic pointer is what a handler may safely read.
std::atomic<const char*> fichierPartiel{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

sigset_t ensembleDArret()
{
    sigset_t ensemble;
    sigemptyset(&ensemble);
    for (int s : signauxDArret)
        sigaddset(&ensemble, s);
    return ensemble;
}

extern "C" void surSignalDArret(int signal)
{
    const int erreur = errno;
    if (const char* chemin = fichierPartiel.load())
        ::unlink(chemin);
    // The disposition is back to the default (SA_RESETHAND): the signal, delivered again once
    // this handler returns, ends the process as it would have.
    ::raise(signal);
    errno = erreur;
}

}  // namespace

void installerArretSurSignal()
{
    struct sigaction action {};
    action.sa_handler = surSignalDArret;
    action.sa_mask = ensembleDArret();
    action.sa_flags = SA_RESETHAND;
    for (int s : signauxDArret)
        ::sigaction(s, &action, nullptr);
}

void designerFichierPartiel(const char* chemin)
{
    fichierPartiel.store(chemin);
}

SignauxRetenus::SignauxRetenus()
{
    const sigset_t ensemble = ensembleDArret();
    ::pthread_sigmask(SIG_BLOCK, &ensemble, &avant_);
}

SignauxRetenus::~SignauxRetenus()
{
    ::pthread_sigmask(SIG_SETMASK, &avant_, nullptr);
}

}  // namespace xferctl
