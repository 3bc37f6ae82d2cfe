#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as they always would, but never leave the partial
// file of a download behind. The handler removes that file itself, at once: libcurl may hold the
// program's thread for a while (waiting for an FTP server's last reply), so the event loop cannot
// be relied on. The process then ends by the same signal.

#include <signal.h>

namespace xferctl {

void installerArretSurSignal();

// The partial file that an ending signal removes; nullptr for none. The text must stay valid and
// unchanged until it is replaced. Change it, and the file, with the signals held back
// (SignauxRetenus), so that a signal never finds one without the other.
void designerFichierPartiel(const char* chemin);

// Holds the ending signals back in the calling thread for its lifetime; a signal that came
// meanwhile is delivered when it ends.
class SignauxRetenus {
public:
    SignauxRetenus();
    ~SignauxRetenus();
    SignauxRetenus(const SignauxRetenus&) = delete;
    SignauxRetenus& operator=(const SignauxRetenus&) = delete;

private:
    sigset_t avant_;
};

}  // namespace xferctl
