#pragma once
// Standard output sent to a file for a whole test, without the gap of gtest's capture between
// two reads, in which a line of another thread (a meter worker, a sequence) could escape. The
// output is read back at any time, from the start or from a position: only what lies after the
// position is read, so a long test that reads its latest lines at every step stays linear.

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class ConsoleFichier {
public:
    // Sends the standard output to the file (created or truncated) until rendre().
    void capturer(const std::string& chemin)
    {
        vider();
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
        vider();
        ::dup2(origine, STDOUT_FILENO);
        ::close(origine);
        origine = -1;
    }
    // The output written since that position of the file.
    std::string lire(std::size_t depuis = 0)
    {
        vider();
        std::ifstream f(fichier, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(depuis));
        if (!f)
            return {};
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The position of the end of the output so far.
    std::size_t taille()
    {
        vider();
        struct stat etat {};
        return ::stat(fichier.c_str(), &etat) == 0 ? static_cast<std::size_t>(etat.st_size) : 0;
    }

private:
    static void vider()
    {
        std::cout.flush();
        std::fflush(stdout);
    }

    std::string fichier;
    int origine = -1;
};
