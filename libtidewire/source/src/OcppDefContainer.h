#pragma once
// The message definitions of one manager's protocol: one JSON file per action and direction
// under /etc/ocpp/<folder>/ (through the station-path seam), each read and parsed at most once
// and then kept for the container's life.

#include "OcppManager.h"

#include <json/value.h>

#include <map>
#include <string>

enum e_MessageType : int {
    OCPP_MESSAGE_REQUEST = 0,
    OCPP_MESSAGE_RESPONSE = 1,
};

class OcppDefContainer {
public:
    explicit OcppDefContainer(e_OcppProtocol protocol);

    // 1 when the protocol's folder exists; else one LOG_ERR line and -1.
    int InitEnv();
    // The definition of `action` in the given direction, or null (with one LOG_ERR line) when its
    // file is missing, unreadable or no JSON. The pointer lives as long as the container.
    const Json::Value* GetJsonObj(const std::string& action, e_MessageType type);

    const std::string& GetFolderPath() const { return m_FolderPath; }

private:
    std::string m_FolderPath;
    std::map<std::string, Json::Value> m_Cache;
};
