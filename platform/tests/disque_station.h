#pragma once
// A folder of the station (its /home/root) on a small file system of its own (a tmpfs) that a
// test fills up and frees: the refusals of a real full disk, out of blocks (remplir) or out of
// inodes with blocks to spare (epuiserInodes). Mounting needs the right to (root, or a user
// namespace): a test skips when estMonte() is false, with raison().

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class DisqueDeStation {
public:
    // taille: the file system's size, as mount takes it ("256k"). With garder, what the folder
    // holds is copied onto the new file system, so that a station's files stay in place. inodes:
    // how many files it can hold (0: as many as tmpfs gives).
    explicit DisqueDeStation(std::string dossier_, const std::string& taille = "256k",
                             bool garder = false, unsigned inodes = 0)
        : dossier(std::move(dossier_))
    {
        namespace fs = std::filesystem;
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                             fs::copy_options::overwrite_existing;
        const std::string copie = dossier + ".avant-disque";
        if (garder)
            fs::copy(dossier, copie, options);
        const std::string nombre = inodes != 0 ? ",nr_inodes=" + std::to_string(inodes) : "";
        monte = ::mount("tmpfs", dossier.c_str(), "tmpfs", 0,
                        ("size=" + taille + ",mode=0755" + nombre).c_str()) == 0;
        erreur = monte ? 0 : errno;
        if (garder) {
            if (monte)
                fs::copy(copie, dossier, options);
            fs::remove_all(copie);
        }
    }
    ~DisqueDeStation()
    {
        if (monte)
            ::umount2(dossier.c_str(), MNT_DETACH);
    }
    DisqueDeStation(const DisqueDeStation&) = delete;
    DisqueDeStation& operator=(const DisqueDeStation&) = delete;

    bool estMonte() const { return monte; }
    std::string raison() const { return std::strerror(erreur); }
    // A filler file grown until the file system refuses.
    void remplir()
    {
        const int fd =
            ::open((dossier + "/remplissage").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string bloc(4096, 'x');
        while (::write(fd, bloc.data(), bloc.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        // What a page still takes.
        while (::write(fd, bloc.data(), 1) > 0) {
        }
        ::close(fd);
    }
    // Empty files created until the file system has no inode left: a file can no longer be
    // created, nor replaced through a new one, while the data of those in place can still grow.
    void epuiserInodes()
    {
        const std::string fichiers = dossier + "/inodes";
        ASSERT_EQ(::mkdir(fichiers.c_str(), 0700), 0) << std::strerror(errno);
        for (int n = 0;; ++n) {
            const int fd = ::open((fichiers + "/" + std::to_string(n)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
        EXPECT_EQ(errno, ENOSPC);
    }
    void liberer()
    {
        ::unlink((dossier + "/remplissage").c_str());
        std::error_code ignore;
        std::filesystem::remove_all(dossier + "/inodes", ignore);
    }

private:
    const std::string dossier;
    bool monte = false;
    int erreur = 0;
};
