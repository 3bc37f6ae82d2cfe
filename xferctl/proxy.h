#pragma once
// The proxy that a request goes through. The program makes the choice itself, from the usual
// environment variables, and hands it to libcurl as final: a connection refused while a proxy is
// in use is then known to be the proxy's refusal.

#include <functional>
#include <string>

namespace xferctl {

using LectureEnvironnement = std::function<const char*(const char* nom)>;

// For a URL of the scheme and host: <scheme>_proxy or its upper-case form (never HTTP_PROXY,
// which a web server may fill from a request's header), else all_proxy or ALL_PROXY, the first
// of them that is set and not empty; none (an empty text) when no_proxy or NO_PROXY names the
// host.
std::string proxyPour(const std::string& schema, const std::string& hote,
                      const LectureEnvironnement& lire);
// The same for a URL text, read as libcurl reads it; none when the text is no URL.
std::string proxyPourUrl(const std::string& url, const LectureEnvironnement& lire);

// Whether a no_proxy list names the host. "*" names every host. Otherwise the entries are
// separated by commas or blanks: a domain names itself and every name under it (a leading or
// trailing "." left aside, case ignored); for a host given as an IP address (an IPv6 one within
// brackets), an address, optionally followed by "/" and a prefix length, names the addresses
// it covers.
bool hoteExclu(const std::string& hote, const std::string& listeNoProxy);

}  // namespace xferctl
