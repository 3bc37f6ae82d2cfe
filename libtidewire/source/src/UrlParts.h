#pragma once
// The parts of a central-system URL that a client connection is opened with.

#include <string>

namespace tidewire {

struct UrlParts {
    std::string scheme;
    std::string address;
    int port = -1;         // the scheme's default when the URL names none
    std::string path;      // always beginning with "/"; "/" when the URL has none
    // "scheme://user:password@host...": the user information, percent-decoded.
    bool credentials = false;
    std::string user;
    std::string password;
};

// False when the URL does not parse (the parts are then left unchanged). The user information
// ends at the last "@" before the path, so that a password may hold ":" and "@"; a "/" in it is
// written %2F.
bool ParseUrl(const std::string& url, UrlParts& parts);

}  // namespace tidewire
