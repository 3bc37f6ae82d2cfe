#pragma once
// Test helper: a TCP port free on loopback at the time of the call, for a peer or a program that
// must be told its port before it starts (a test that can bind port 0 itself should).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

inline int portLibre()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t longueur = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &longueur) != 0) {
        if (s >= 0)
            ::close(s);
        throw std::runtime_error("bind");
    }
    ::close(s);
    return ntohs(a.sin_port);
}
