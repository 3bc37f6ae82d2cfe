#pragma once
// The framing of a message on a connection, shared by the blocking calls (ipc_entity.h) and the
// connection set (ipc_connections.h): a 4-byte big-endian length, then that many bytes. Every
// step here is one system call that does not wait; the callers wait with poll().

#include <cstddef>
#include <string>

namespace messway {

// Reads one message in steps, never past its end: the bytes of a following message stay in the
// socket for the next reader.
class FrameReader {
public:
    // Where the next bytes go, and how many are wanted at most (0 once the message is whole).
    char* Next();
    std::size_t Wanted() const;
    // Records n bytes placed at Next(). False when the length read announces more than the cap.
    bool Received(std::size_t n);
    // Whether any byte of the message came.
    bool Started() const { return headerGot_ > 0; }
    bool Complete() const { return headerGot_ == sizeof header_ && bodyGot_ == body_.size(); }
    // The text of the whole message; the reader then waits for a new one.
    std::string Take();

private:
    unsigned char header_[4] = {};
    std::size_t headerGot_ = 0;
    std::string body_;
    std::size_t bodyGot_ = 0;
};

// The frame of a text: its length, then the text. False when the text is above the cap.
bool Frame(const std::string& text, std::string& frame);

enum class IoStep {
    Done,        // bytes were moved
    WouldBlock,  // nothing to move now (or interrupted): wait and try again
    Closed,      // the peer closed the connection (reading only)
    Failed       // socket error, or a length above the cap
};
// One receive into the reader (which must want bytes).
IoStep ReadStep(int fd, FrameReader& reader);
// One send of data from offset sent on; sent moves past what was sent.
IoStep WriteStep(int fd, const std::string& data, std::size_t& sent);

}  // namespace messway
