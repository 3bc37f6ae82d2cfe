/*
 * Prefixes the station's fixed absolute paths with STATION_ROOT, which is read again on each call.
 */
#include "system/station_path.h"

#include <cstdlib>

namespace plateforme {

std::string stationRoot()
{
    const char* root = std::getenv("STATION_ROOT");
    std::string r = root ? root : "";
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    // A root of "/" or "//" trims to "/", which is treated as no root.
    return r == "/" ? std::string() : r;
}

std::string stationPath(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return absolutePath;
    return stationRoot() + absolutePath;
}

}  // namespace plateforme
