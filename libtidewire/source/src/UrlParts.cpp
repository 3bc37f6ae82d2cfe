#include "UrlParts.h"

#include <libwebsockets.h>

#include <memory>

namespace tidewire {

bool ParseUrl(const std::string& url, UrlParts& parts)
{
    // The parser cuts its input up in place: it works on a copy.
    std::unique_ptr<char[]> scratch(new char[url.size() + 1]);
    url.copy(scratch.get(), url.size());
    scratch[url.size()] = '\0';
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
    return true;
}

}  // namespace tidewire
