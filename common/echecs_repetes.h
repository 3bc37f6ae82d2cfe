#pragma once
// Failures of one kind that repeat (a file that a disk keeps refusing, tried again every pass or
// every second): the first after a success is logged at once at the error level, then at most
// once a minute of the station clock, with the count so far ("<text> (N échecs)"), so that they
// cannot flood the log. Its owner serialises the calls.

#include "system/log_throttle.h"

#include <chrono>
#include <string>

class EchecsRepetes {
public:
    // The outcome of one attempt: a failure is logged as above; a success makes the next failure
    // logged at once.
    void noter(bool reussi, const std::string& tag, const std::string& texteEchec);

private:
    static constexpr std::chrono::minutes kRappel{1};
    plateforme::LogThrottle rappel{kRappel};
    unsigned echecs = 0;
};
