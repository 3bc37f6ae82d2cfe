/*
 * Finds the folder of JSON message definitions for a protocol, checks that it exists, and loads
 * each action's definition from its own file the first time it is asked for.
 */
#include "OcppDefContainer.h"

#include "OcppLog.h"
#include "system/station_path.h"

#include <json/reader.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace {

std::string folderOf(e_OcppProtocol protocol)
{
    switch (protocol) {
    case OCPP15_SOAP:
        return "/etc/ocpp/DefOcpp1.5";
    case OCPP16_SOAP:
    case OCPP16_JSON:
        return "/etc/ocpp/DefOcpp1.6";
    case OCPP20_JSON:
        return "/etc/ocpp/DefOcpp2.0";
    }
    // Reached only for a value outside the enum's named protocols.
    return "/etc/ocpp/";
}

}  // namespace

OcppDefContainer::OcppDefContainer(e_OcppProtocol protocol)
    : m_FolderPath(folderOf(protocol))
{
}

int OcppDefContainer::InitEnv()
{
    const std::string folder = plateforme::stationPath(m_FolderPath);
    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        OCPP_LOG(LOG_ERR, "Directory %s dos not exist", folder.c_str());
        return -1;
    }
    closedir(directory);
    return 1;
}

const Json::Value* OcppDefContainer::GetJsonObj(const std::string& action, e_MessageType type)
{
    // For example, action "Heartbeat" with OCPP_MESSAGE_RESPONSE gives key "HeartbeatResponse" and
    // file <folder>/HeartbeatResponse.json.
    const std::string key = type == OCPP_MESSAGE_RESPONSE ? action + "Response" : action;
    const auto cached = m_Cache.find(key);
    if (cached != m_Cache.end())
        return &cached->second;

    const std::string path = plateforme::stationPath(m_FolderPath + "/" + key + ".json");
    // Failures are not cached, so a later call tries the file again.
    if (access(path.c_str(), R_OK) != 0) {
        OCPP_LOG(LOG_ERR, "File %s does not exist", path.c_str());
        return nullptr;
    }
    std::ifstream file(path);
    Json::CharReaderBuilder reader;
    reader["collectComments"] = false;
    Json::Value definition;
    std::string errors;
    if (!file || !Json::parseFromStream(reader, file, &definition, &errors)) {
        OCPP_LOG(LOG_ERR, "Cannot parse JSON file %s", path.c_str());
        return nullptr;
    }
    // Entries in a std::map stay in place when others are inserted, so the returned pointer stays
    // valid.
    return &m_Cache.emplace(key, std::move(definition)).first->second;
}
