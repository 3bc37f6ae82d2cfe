#pragma once
// Exit status of a transfer, the contract with the station controller, which reads nothing else:
// 0 done, 1 connection or resolution failure, 2 proxy, 3 content or access refused (and an invalid
// URL, one not written in full as "scheme://host..." among them), 4 protocol (an unknown scheme
// among them), 5 local file, 6 idle time-out (libcurl's own time-outs, which are set from the
// idle limit, included), 7 anything else.

#include <curl/curl.h>

namespace xferctl {

enum StatutTransfert : int {
    STATUT_OK = 0,
    STATUT_RESEAU = 1,
    STATUT_PROXY = 2,
    STATUT_CONTENU = 3,
    STATUT_PROTOCOLE = 4,
    STATUT_FICHIER = 5,
    STATUT_TIMEOUT = 6,
    STATUT_AUTRE = 7,
};

// The status of a finished request. codeHttp is the final HTTP status of an HTTP request (0 for
// FTP); it only matters with CURLE_HTTP_RETURNED_ERROR: 3xx gives 4, 4xx gives 3, the rest 7.
// viaProxy tells that every connection of the request went to a proxy, so that a refused
// connection is the proxy's refusal.
int statutTransfert(CURLcode code, long codeHttp, bool viaProxy);

}  // namespace xferctl
