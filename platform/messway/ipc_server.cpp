/*
 * Wraps one listening IPv4 TCP socket. Init binds and listens, WaitClientConnection accepts
 * clients one by one and returns each descriptor as a handle, and the static helpers read from,
 * write to and close those handles through messway's framing functions. The listening descriptor
 * is kept in an atomic so that Shutdown, called from another thread, can wake a blocked accept,
 * while only the destructor closes it.
 */
#include "messway/ipc_server.h"

#include "messway/ipc_entity.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

IpcServer::~IpcServer()
{
    // The exchange leaves -1 behind, so the descriptor is closed at most once.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void IpcServer::SetMaxNumberOfWaitingConnections(int count)
{
    // Zero or negative counts become 1; the value only matters at the next Init.
    backlog_ = count > 0 ? count : 1;
}

int IpcServer::Init(int port, const std::string& address)
{
    // A second Init on a listening server returns 1 without rebinding, even when asked for another
    // port or address.
    if (fd_.load() >= 0)
        return 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (port < 0 || port > 65535 ||
        (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1))
        return -1;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets a restarted server bind its port while old connections on it are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof local;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog_) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        // close may change errno, so the error of bind, listen or getsockname is kept and restored
        // for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -2;
    }
    // getsockname gives the port actually bound: after Init(0) the system's pick, say 40312, is
    // what GetPort reports.
    port_ = ntohs(local.sin_port);
    fd_ = fd;
    return 1;
}

int IpcServer::WaitClientConnection(int& handle)
{
    for (;;) {
        const int fd = fd_.load();
        if (fd < 0)
            return -1;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            handle = client;
            return 1;
        }
        // An interrupted call, or a client that gave up before being accepted, restarts the wait;
        // any other error, such as the one after Shutdown, ends it.
        if (errno != EINTR && errno != ECONNABORTED)
            return -1;
    }
}

std::string IpcServer::GetClientAddress(int handle)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || !::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return std::string();
    return text;
}

int IpcServer::GetDataFromClient(int handle, std::string& data, int timeoutSeconds)
{
    return messway::ReceiveMessage(handle, data, timeoutSeconds);
}

int IpcServer::SendDataToClient(int handle, const std::string& data, int timeoutSeconds)
{
    return messway::SendMessage(handle, data, timeoutSeconds);
}

void IpcServer::CloseClientConnection(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

void IpcServer::Shutdown()
{
    // shutdown() wakes a thread blocked in accept(); the descriptor is closed by the destructor
    // so that it cannot be reused under that thread's feet.
    const int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}
