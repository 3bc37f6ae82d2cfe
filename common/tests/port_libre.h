#pragma once
// Test helper: a TCP port on loopback for a peer or a program that must be told its port before
// it starts (a test that can bind port 0 itself should).
//
// A port found free and then released can be taken by anything before the program binds it,
// and with the suite's tests running in parallel something does: another test's server given
// the same port by the kernel, an FTP server's passive data socket, the source port of an
// outgoing connection. The program then fails to listen while the test talks to that other
// listener. So the port is taken below the kernel's ephemeral range, which the kernel never hands
// out on its own, and is reserved for the life of the calling process by a lock on a file named
// after it, which every test process honours: it is never given twice at once.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace port_libre_detail {

// The first port of the kernel's ephemeral range (its usual value when it cannot be read).
inline int debutEphemeres()
{
    std::ifstream plage("/proc/sys/net/ipv4/ip_local_port_range");
    int debut = 0;
    return plage >> debut && debut > 0 ? debut : 32768;
}

// Nothing on this machine has the port bound on loopback at the moment.
inline bool libre(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The folder of the ports' lock files, shared by every test process on the machine.
inline std::string dossierVerrous()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/station-test-ports";
}

}  // namespace port_libre_detail

inline int portLibre()
{
    using namespace port_libre_detail;
    const std::string dossier = dossierVerrous();
    if (::mkdir(dossier.c_str(), 01777) == 0)
        ::chmod(dossier.c_str(), 01777);
    const int fin = debutEphemeres();
    const int debut = fin > 11024 ? fin - 10000 : 1024;
    const int etendue = fin - debut;
    // Each process starts at its own place, so that parallel tests rarely look at the same ports.
    const int depart = static_cast<int>(::getpid()) % (etendue > 0 ? etendue : 1);
    for (int i = 0; i < etendue; ++i) {
        const int port = debut + (depart + i) % etendue;
        const std::string verrou = dossier + "/" + std::to_string(port);
        // Read-only: a lock needs no more. A port whose file this user cannot open is passed over.
        const int fd = ::open(verrou.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        // Held until the process ends: the descriptor is kept open on purpose.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && libre(port))
            return port;
        ::close(fd);
    }
    throw std::runtime_error("no free test port below " + std::to_string(fin));
}
