#pragma once
// An inter-process lock on a lock file, taken with lockf() without waiting, as the SMS decoder
// and the station controller take turns on their shared-memory segment. The lock file is never
// reached through a symbolic link (every open uses O_NOFOLLOW): a link at the path is refused
// with a line, and its target is neither created, truncated nor locked. Each program writes the
// lines through its own journal (given at construction: a level and the text).

#include <functional>
#include <string>

namespace plateforme {

class VerrouFichier {
public:
    // Level of the lines: 0 ordinary, 8 the limit of failed attempts reached.
    using Journal = std::function<void(int niveau, const std::string& texte)>;
    static constexpr int NIVEAU_LIMITE = 8;
    static constexpr int NB_ESSAIS_LIMITE = 30;

    // Writes "open (path)" and opens the file read-write without creating it.
    VerrouFichier(const std::string& chemin, Journal journal);
    // Releases the lock when held and closes the descriptor, quietly.
    ~VerrouFichier();
    VerrouFichier(const VerrouFichier&) = delete;
    VerrouFichier& operator=(const VerrouFichier&) = delete;

    // One attempt: releases the lock first when held; creates the file (mode 0600) when missing
    // ("new file: " once it is created, a line at the first of a series of failed creations),
    // then lockf(F_TLOCK). 0 when the lock is now held, else -1. Counts failed attempts up to 30
    // and reports the 30th and the recovery. A link met at the path makes the attempt fail and
    // the file refused for good.
    int verrouiller();
    // lockf(F_ULOCK); the lock is no longer held.
    void deverrouiller();
    // Writes "[ / ] Locked -> YES ", releases, "[ / ] Unlocked ", or "[ / ] Locked -> NO ",
    // through `ecrire` (the owner's lines at release, which do not carry the lock's prefix).
    void liberer_avec_journal(const std::function<void(const std::string&)>& ecrire);

    bool verrouille() const { return verrouille_; }
    bool estVerrouille() const { return verrouille_; }
    // A symbolic link was found at the path: the lock can never be taken.
    bool refuse() const { return refuse_; }
    int essais_echoues() const { return essais_; }
    const std::string& chemin() const { return chemin_; }

private:
    // Opens the file read-write, not through a link; -1 on failure (a link is reported once).
    int ouvrir();
    void ecrire(const std::string& texte, int niveau = 0) const;

    bool verrouille_ = false;
    bool refuse_ = false;
    bool echec_creation_ = false;
    std::string chemin_;
    Journal journal_;
    int descripteur_ = -1;
    int essais_ = 0;
};

}  // namespace plateforme
