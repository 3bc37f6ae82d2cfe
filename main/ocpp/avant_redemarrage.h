#pragma once
// Before a restart that the controller orders itself (a reset from the central system or by SMS,
// a firmware installation): the saved requests that memory alone holds, because the disk refused
// them, would be lost with the process. The restart waits until every one of them is on disk or
// answered (the OCPP service and its pump still run meanwhile), for a bounded time long enough
// for a central system that restarts or a short network cut; past it, the log names what is
// lost. With nothing held in memory alone, there is nothing to wait for.

#include <chrono>
#include <optional>
#include <string>

class FileMessagesOCPP;

class AvantRedemarrage {
public:
    // file: the OCPP queue whose saved requests must survive; none: nothing to wait for. The
    // log lines go under the caller's tag and begin with prefixe ("************ RESET -> ").
    AvantRedemarrage(FileMessagesOCPP* file, std::string tag, std::string prefixe);

    // True once the restart may go: nothing held in memory alone, or the bound has run out (the
    // lost requests then logged, once). The first call that finds something to wait for starts
    // the bound and says so.
    bool pret();

    static constexpr std::chrono::seconds ATTENTE_MAX{120};

private:
    FileMessagesOCPP* const file;
    const std::string tag;
    const std::string prefixe;
    std::optional<std::chrono::steady_clock::time_point> limite;
    bool termine = false;
};
