#include "statut.h"

namespace xferctl {

int statutTransfert(CURLcode code, long codeHttp, bool viaProxy)
{
    if (viaProxy && code == CURLE_COULDNT_CONNECT)
        return STATUT_PROXY;
    switch (code) {
    case CURLE_OK:
        return STATUT_OK;

    // The connection to the peer could not be made, or broke, or was cancelled.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_INTERFACE_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
        return STATUT_RESEAU;

    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return STATUT_PROXY;

    // The server refused the login, the file or the operation.
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
        return STATUT_CONTENU;

    case CURLE_HTTP_RETURNED_ERROR:
        if (codeHttp >= 300 && codeHttp < 400)
            return STATUT_PROTOCOLE;
        if (codeHttp >= 400 && codeHttp < 500)
            return STATUT_CONTENU;
        return STATUT_AUTRE;

    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_QUOTE_ERROR:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return STATUT_PROTOCOLE;

    // Every time-out of libcurl's is set from the idle limit.
    case CURLE_OPERATION_TIMEDOUT:
        return STATUT_TIMEOUT;

    // The local file could not be read or written (a full disk among others).
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
        return STATUT_FICHIER;

    default:
        return STATUT_AUTRE;
    }
}

}  // namespace xferctl
