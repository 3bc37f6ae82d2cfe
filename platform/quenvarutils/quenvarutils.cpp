/*
 * Keeps integer grid parameters in a key=value file and maps a connectivity name to an IPv4
 * address. KeyValueFile::load reads a whole file through readFile and splits it into entries. A
 * parameter read looks up one key and parses it as a decimal int. A write locks the parameters'
 * folder, reloads the file, changes or appends one entry, and replaces the file atomically, so
 * writers in other processes do not lose each other's values.
 */
#include "quenvarutils/quenvarutils.h"

#include "system/atomic_file.h"
#include "system/station_path.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ifaddrs.h>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const dossier = "/etc/quenvarutils";

std::string gridFile()
{
    return plateforme::stationPath(std::string(dossier) + "/grid.conf");
}

std::string connectivityFile()
{
    return plateforme::stationPath(std::string(dossier) + "/connectivity.conf");
}

// The library has no log of its own: a file that it cannot use goes to the standard error, once
// per file and reason, rather than at every parameter read.
void reportRefused(const std::string& path, const std::string& reason)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::string line = "quenvarutils: " + path + ": " + reason + " - file not used\n";
    std::lock_guard<std::mutex> lock(mutex);
    // The set is keyed on the whole line, so the same file is reported again when the reason
    // differs.
    if (reported.insert(line).second)
        std::fputs(line.c_str(), stderr);
}

// Lines "key=value"; blank lines and lines starting with '#' are skipped. The order of the keys
// in the file is kept for writing back.
struct KeyValueFile {
    // Entries are kept in file order; a key may occur twice, and then find and set only see the
    // first occurrence.
    std::vector<std::pair<std::string, std::string>> entries;

    // An absent file gives no entry; one that is there but refused (not a regular file, over
    // the size cap) is reported once and left as it is.
    plateforme::ReadResult load(const std::string& path)
    {
        std::string content;
        const plateforme::ReadResult result = plateforme::readFile(path, content);
        if (!result) {
            if (result.status != plateforme::ReadResult::missing)
                reportRefused(path, result.reason());
            return result;
        }
        std::istringstream in(content);
        std::string line;
        while (std::getline(in, line)) {
            // Lines ending in CR LF would otherwise keep the CR in the value.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto eq = line.find('=');
            if (line.empty() || line.front() == '#' || eq == std::string::npos)
                continue;
            // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
            entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return result;
    }

    const std::string* find(const std::string& key) const
    {
        for (const auto& e : entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }

    void set(const std::string& key, const std::string& value)
    {
        for (auto& e : entries)
            if (e.first == key) {
                e.second = value;
                return;
            }
        entries.emplace_back(key, value);
    }

    // Blank and '#' lines were never stored, so a file written back no longer has them.
    std::string text() const
    {
        std::string out;
        for (const auto& e : entries)
            out += e.first + '=' + e.second + '\n';
        return out;
    }
};

bool parseInteger(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    // errno is reset because strtol only sets it on overflow. Leading blanks are accepted and
    // trailing text is not: " 7" gives 7, while "7 " and "2147483648" (above INT_MAX) are refused.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool validKey(const char* name)
{
    if (!name || !*name)
        return false;
    const std::string key(name);
    // Refuses characters that would split or end a line or turn it into a comment, so a stored key
    // reads back as the same key.
    return key.find_first_of("=\n\r#") == std::string::npos;
}

int readParameter(const std::string& key, int& value)
{
    KeyValueFile file;
    // A missing or refused file reads like an absent key: 0, with value untouched.
    if (!file.load(gridFile()))
        return 0;
    const std::string* text = file.find(key);
    int parsed = 0;
    if (!text || !parseInteger(*text, parsed))
        return 0;
    value = parsed;
    return 1;
}

// Holds an exclusive lock on the parameters' folder for a read-modify-write between processes.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

int QuenvarUtils_GetGridPhaseId(PhaseId side, PhaseId& phase)
{
    // Only 0 and 1 are sides: 1 reads phase_side_1 and 0 reads phase_side_2.
    if (side != 0 && side != 1)
        return 0;
    return readParameter(side == 1 ? "phase_side_1" : "phase_side_2", phase);
}

int QuenvarUtils_GetGridIntegerParameter(const char* name, int& value)
{
    return validKey(name) ? readParameter(name, value) : 0;
}

int QuenvarUtils_SetGridIntegerParameter(const char* name, int value)
{
    if (!validKey(name))
        return 0;
    const std::string folder = plateforme::stationPath(dossier);
    std::error_code ignored;
    // The folder must exist before it can be opened for the lock; if it cannot be made, the lock
    // is not held and the call returns 0.
    std::filesystem::create_directories(folder, ignored);
    // Loading and writing under this one lock makes the change a read-modify-write that other
    // writers cannot interleave with.
    FolderLock lock(folder);
    if (!lock.held())
        return 0;
    KeyValueFile file;
    // An absent file starts empty; a refused one is not replaced by the few values set here.
    const plateforme::ReadResult read = file.load(gridFile());
    if (!read && read.status != plateforme::ReadResult::missing)
        return 0;
    file.set(name, std::to_string(value));
    return plateforme::writeFileAtomically(gridFile(), file.text()) ? 1 : 0;
}

int QuenvarUtils_GetIPAddressFromConnectivity(const std::string& connectivity, std::string& address)
{
    address.clear();
    KeyValueFile map;
    // With no mapping file or entry, "eth" means eth0 and any other name is taken as the interface
    // name itself.
    std::string interface = connectivity == "eth" ? "eth0" : connectivity;
    if (map.load(connectivityFile()))
        if (const std::string* mapped = map.find(connectivity))
            interface = *mapped;
    // Interface names are shorter than IF_NAMESIZE, so a longer name can never match.
    if (interface.empty() || interface.size() >= IF_NAMESIZE)
        return 0;

    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;
    // The first IPv4 entry of that interface in getifaddrs order wins; entries without an address
    // or of another family are skipped.
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || interface != a->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            address = text;
            break;
        }
    }
    ::freeifaddrs(list);
    return address.empty() ? 0 : 1;
}
