/*
 * FrameReader fills a 4-byte big-endian length and then exactly that many body bytes, sizing the
 * body once the header is whole. Frame builds the same layout for sending. ReadStep and WriteStep
 * each make one non-blocking system call and map its result to an IoStep.
 */
#include "messway/ipc_framing.h"

#include "messway/ipc_entity.h"

#include <cerrno>
#include <cstdint>
#include <sys/socket.h>
#include <utility>

namespace messway {

char* FrameReader::Next()
{
    // The header is filled first. The body buffer exists only after the header is complete.
    if (headerGot_ < sizeof header_)
        return reinterpret_cast<char*>(header_) + headerGot_;
    return body_.data() + bodyGot_;
}

std::size_t FrameReader::Wanted() const
{
    if (headerGot_ < sizeof header_)
        return sizeof header_ - headerGot_;
    // Returns 0 once the body is whole. A length of 0 makes the message complete right after its
    // header.
    return body_.size() - bodyGot_;
}

bool FrameReader::Received(std::size_t n)
{
    if (headerGot_ == sizeof header_) {
        bodyGot_ += n;
        return true;
    }
    headerGot_ += n;
    if (headerGot_ < sizeof header_)
        return true;
    // The length is assembled most significant byte first; for example, bytes 00 00 01 02 give
    // 258.
    const std::uint32_t size = (std::uint32_t{header_[0]} << 24) | (std::uint32_t{header_[1]} << 16) |
                               (std::uint32_t{header_[2]} << 8) | std::uint32_t{header_[3]};
    // The length is checked before the body is allocated, so a header cannot ask for up to 4 GiB.
    if (size > kMaxMessageSize)
        return false;
    body_.assign(size, '\0');
    bodyGot_ = 0;
    return true;
}

std::string FrameReader::Take()
{
    std::string text = std::move(body_);
    // The moved-from body is cleared so the reader starts its next message from a known empty
    // state.
    body_.clear();
    headerGot_ = 0;
    bodyGot_ = 0;
    return text;
}

bool Frame(const std::string& text, std::string& frame)
{
    if (text.size() > kMaxMessageSize)
        return false;
    const auto size = static_cast<std::uint32_t>(text.size());
    frame.assign(4, '\0');
    frame[0] = static_cast<char>((size >> 24) & 0xff);
    frame[1] = static_cast<char>((size >> 16) & 0xff);
    frame[2] = static_cast<char>((size >> 8) & 0xff);
    frame[3] = static_cast<char>(size & 0xff);
    frame += text;
    return true;
}

namespace {

IoStep failure()
{
    // EINTR counts as WouldBlock, so callers wait and try again rather than fail.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? IoStep::WouldBlock
                                                                     : IoStep::Failed;
}

}  // namespace

IoStep ReadStep(int fd, FrameReader& reader)
{
    const ssize_t n = ::recv(fd, reader.Next(), reader.Wanted(), MSG_DONTWAIT);
    if (n > 0)
        return reader.Received(static_cast<std::size_t>(n)) ? IoStep::Done : IoStep::Failed;
    return n == 0 ? IoStep::Closed : failure();
}

IoStep WriteStep(int fd, const std::string& data, std::size_t& sent)
{
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return failure();
    sent += static_cast<std::size_t>(n);
    return IoStep::Done;
}

}  // namespace messway
