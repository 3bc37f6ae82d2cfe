#pragma once
// Server side of the framed-message link: listens on one TCP port, accepts one client at a time
// and exchanges requests and replies with it (see ipc_entity.h for the framing and time-outs).
// To serve many clients at once from one thread, hand the listening server to an
// IpcConnectionSet (ipc_connections.h).

#include <atomic>
#include <string>

class IpcServer {
public:
    IpcServer() = default;
    ~IpcServer();
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // Length of the queue of connections waiting to be accepted (taken at Init).
    void SetMaxNumberOfWaitingConnections(int count);

    // Listens on the port at the IPv4 address (empty: every address of the machine). Port 0 takes
    // a free port (see GetPort). 1 when listening; negative on failure, errno then saying why
    // the socket could not be bound or listen (EADDRINUSE: the port is taken).
    int Init(int port, const std::string& address = std::string());

    // The port actually listened on (after a successful Init), else 0.
    int GetPort() const { return port_.load(); }

    // Blocks until a client connects; the handle identifies the connection. Negative on failure
    // (also after Shutdown).
    int WaitClientConnection(int& handle);

    // IPv4 address text of the connected client.
    static std::string GetClientAddress(int handle);

    // See messway::ReceiveMessage and messway::SendMessage.
    static int GetDataFromClient(int handle, std::string& data, int timeoutSeconds);
    static int SendDataToClient(int handle, const std::string& data, int timeoutSeconds);
    static void CloseClientConnection(int handle);

    // Stops listening; a WaitClientConnection in progress returns a failure.
    void Shutdown();

private:
    friend class IpcConnectionSet;

    std::atomic<int> fd_{-1};
    std::atomic<int> port_{0};
    int backlog_ = 5;
};
