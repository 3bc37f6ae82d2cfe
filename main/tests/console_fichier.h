#pragma once
// Standard output sent to a file for a whole test, without the gap of gtest's capture between
// two reads, in which a line of another thread (a meter worker, a sequence) could escape. The
// output is read back at any time, from the start or from a position.

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

#include "modele_essai.h"

class ConsoleFichier {
public:
    // Sends the standard output to the file (created or truncated) until rendre().
    void capturer(const std::string& chemin)
    {
        std::cout.flush();
        std::fflush(stdout);
        fichier = chemin;
        const int fd = ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        origine = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    void rendre()
    {
        if (origine < 0)
            return;
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(origine, STDOUT_FILENO);
        ::close(origine);
        origine = -1;
    }
    // The output written since that position of the file.
    std::string lire(std::size_t depuis = 0)
    {
        std::cout.flush();
        std::fflush(stdout);
        const std::string tout = lireFichierTexte(fichier);
        return depuis < tout.size() ? tout.substr(depuis) : std::string();
    }

private:
    std::string fichier;
    int origine = -1;
};
