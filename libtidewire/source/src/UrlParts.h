#pragma once
// The parts of a central-system URL that a client connection is opened with.

#include <string>

namespace tidewire {

struct UrlParts {
    std::string scheme;
    std::string address;
    int port = -1;         // the scheme's default when the URL names none
    std::string path;      // always beginning with "/"; "/" when the URL has none
};

// False when the URL does not parse (the parts are then left unchanged).
bool ParseUrl(const std::string& url, UrlParts& parts);

}  // namespace tidewire
