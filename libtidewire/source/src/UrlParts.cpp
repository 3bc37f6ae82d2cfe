#include "UrlParts.h"

#include "common/log.h"

#include <libwebsockets.h>

#include <memory>

namespace tidewire {

namespace {

// "%XX" becomes its byte; any other text stays as it is.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && valeurHexa(text[i + 1]) >= 0 && valeurHexa(text[i + 2]) >= 0) {
            out += static_cast<char>(valeurHexa(text[i + 1]) * 16 + valeurHexa(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ParseUrl(const std::string& url, UrlParts& parts)
{
    // The user information is taken out first: the parser would read the user as the host.
    std::string rest = url;
    bool credentials = false;
    std::string user;
    std::string password;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        const size_t start = schemeEnd + 3;
        const size_t at = url.rfind('@', url.find('/', start));
        if (at != std::string::npos && at >= start) {
            const std::string info = url.substr(start, at - start);
            const size_t colon = info.find(':');
            credentials = true;
            user = percentDecoded(info.substr(0, colon));
            if (colon != std::string::npos)
                password = percentDecoded(info.substr(colon + 1));
            rest = url.substr(0, start) + url.substr(at + 1);
        }
    }

    // The parser cuts its input up in place: it works on a copy.
    std::unique_ptr<char[]> scratch(new char[rest.size() + 1]);
    rest.copy(scratch.get(), rest.size());
    scratch[rest.size()] = '\0';
    const char* scheme = nullptr;
    const char* address = nullptr;
    const char* path = nullptr;
    int port = 0;
    if (lws_parse_uri(scratch.get(), &scheme, &address, &port, &path) != 0)
        return false;
    parts.scheme = scheme;
    parts.address = address;
    parts.port = port;
    parts.path = "/";
    if (path && *path)
        parts.path = *path == '/' ? path : std::string("/") + path;
    parts.credentials = credentials;
    parts.user = user;
    parts.password = password;
    return true;
}

}  // namespace tidewire
