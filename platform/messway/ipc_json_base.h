#pragma once
// Base of the JSON clients: one request, one reply per exchange, on a connection of its own, and
// the report of the last exchange.
//
// Report of an exchange (GetActionReport):
//   - the peer answered with a JSON object: its "status" and "error_code" (0 when absent);
//   - kStatusUnreachable (6): no reply (connection refused, cut, time-out): worth retrying;
//   - kStatusBadReply (7): the reply was not a JSON object with an integer "status".
// An object is used by one thread at a time; threads that exchange in parallel use copies.

#include <json/value.h>

#include <string>

struct IpcActionReport {
    int status = 0;
    int error_code = 0;
};

class IpcJsonBase {
public:
    static constexpr int kStatusDone = 1;
    static constexpr int kStatusUnreachable = 6;
    static constexpr int kStatusBadReply = 7;

    virtual ~IpcJsonBase() = default;

    IpcActionReport GetActionReport() const { return report_; }

    // Time-outs of the next exchanges, in seconds (defaults 5 to connect, 10 for the reply).
    void SetTimeouts(int connectSeconds, int exchangeSeconds);

protected:
    // Sends the request to the server at address and port and reads its reply. Returns 1 when
    // the reply's status is 1, else the report's status.
    int Exchange(const std::string& address, int port, const Json::Value& request,
                 Json::Value& reply);

    void SetActionReport(int status, int errorCode) { report_ = {status, errorCode}; }

private:
    IpcActionReport report_;
    int connectTimeout_ = 5;
    int exchangeTimeout_ = 10;
};

namespace messway {

// Compact JSON text of a value: no blanks, members in ascending order of their names, one line
// ended by a line feed.
std::string WriteCompact(const Json::Value& value);

// Parses a JSON text (comments allowed, any value as the root); false when it is no JSON
// (also when nested too deeply); never throws.
bool ParseJson(const std::string& text, Json::Value& value);

// Reads member `name` of an object as the JSON library converts it (a fraction is cut,
// true/false/null give 1/0/0, numbers give their text), but an integer must fit in 32 bits and a
// text cannot be an array or an object. False, value unchanged, when the member is absent or
// cannot be read so.
bool ReadInt(const Json::Value& object, const char* name, int& value);
bool ReadText(const Json::Value& object, const char* name, std::string& value);

}  // namespace messway
