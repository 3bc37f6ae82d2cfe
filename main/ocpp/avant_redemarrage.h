#pragma once
// Before a restart that the controller orders itself (a reset from the central system or by SMS,
// a firmware installation): while the disk refuses writes, the saved-request file on disk is not
// what memory holds, and a restart would read the disk. Requests that memory alone holds would
// be lost with the process; requests answered meanwhile, still on disk, would be sent again
// after it. So the restart waits until the disk holds exactly what memory holds (the OCPP
// service and its pump still run meanwhile, so requests are answered and the disk is tried
// again), for a bounded time long enough for a central system that restarts or a short network
// cut; past it, the log names the requests that are really lost, those the disk does not hold.
// With the disk up to date, there is nothing to wait for. An emptied store is up to date once
// its emptying is on disk, which needs no room, so that wait ends at once.

#include <chrono>
#include <optional>
#include <string>

class FileMessagesOCPP;

class AvantRedemarrage {
public:
    // file: the OCPP queue whose saved requests must survive; none: nothing to wait for. The
    // log lines go under the caller's tag and begin with prefixe ("************ RESET -> ").
    AvantRedemarrage(FileMessagesOCPP* file, std::string tag, std::string prefixe);

    // True once the restart may go: the disk up to date, or the bound run out (the lost
    // requests then logged, once). The first call that finds the disk behind starts the bound
    // and says what memory alone holds. Each other pass only asks whether the disk is behind;
    // the disk is read for the log lines alone, and each line's count and names come from one
    // reading.
    bool pret();

    static constexpr std::chrono::seconds ATTENTE_MAX{120};

private:
    FileMessagesOCPP* const file;
    const std::string tag;
    const std::string prefixe;
    std::optional<std::chrono::steady_clock::time_point> limite;
    bool termine = false;
};
