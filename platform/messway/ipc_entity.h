#pragma once
// One TCP connection carrying framed messages: a 4-byte big-endian length, then that many bytes
// of UTF-8 text (a JSON document). Messages above the size cap are refused on both sides.
// Time-outs are in seconds and bound a whole message, not each read.

#include <cstddef>
#include <string>

namespace messway {

// Largest message accepted or sent, in bytes.
constexpr std::size_t kMaxMessageSize = 64 * 1024;

// Sends one message on a connected socket. 1 when sent; negative on failure (too large,
// time-out, connection error).
int SendMessage(int fd, const std::string& text, int timeoutSeconds);

// Receives one message. Positive when a message was read; 0 when the peer closed the connection
// or the time-out ran out before the first byte of a message; negative on failure (oversized
// message, connection cut or time-out in the middle of a message, socket error).
int ReceiveMessage(int fd, std::string& text, int timeoutSeconds);

}  // namespace messway

// A client connection to a server of framed messages.
class IpcEntity {
public:
    IpcEntity() = default;
    ~IpcEntity();
    IpcEntity(const IpcEntity&) = delete;
    IpcEntity& operator=(const IpcEntity&) = delete;

    // Connects to the IPv4 address and port; 1 when connected, negative otherwise.
    int Connect(const std::string& address, int port, int timeoutSeconds);
    int Send(const std::string& text, int timeoutSeconds);
    int Receive(std::string& text, int timeoutSeconds);
    void Close();
    bool IsConnected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
