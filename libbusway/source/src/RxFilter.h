#pragma once
// The receive filters the user asked for, built from the header format and installed as a
// whole on the socket after every change. Every filter also demands a data frame (no remote
// frame) of the manager's own protocol.

#include "BuswayExport.h"
#include "CanSocket.h"
#include "Config.h"

#include <linux/can.h>
#include <vector>

class BUSWAY_EXPORT RxFilter {
public:
    RxFilter(Config* config, CanSocket* socket);

    // Installs an empty list: nothing is received until a filter is added.
    int DisableAll();
    // Frames whose identifier matches `identifier` on the bits of `mask`.
    int AddGenericFilterOnHeader(unsigned mask, unsigned identifier);
    // Frames of one board type; 0xFFFFFFFF stands for every board.
    int AddFilterOnBoardType(unsigned boardType);
    int AddFilterOnBoardTypeAndId(unsigned boardType, unsigned boardId);
    // Installs the whole list. A filter added while installing failed stays in the list and is
    // installed by the next apply that succeeds.
    int ApplyAllFilters();

private:
    // Adds the frame-kind flags of the manager's protocol to a filter, appends it and applies.
    BUSWAY_LOCAL int AppendAndApply(uint32_t mask, uint32_t identifier);

    std::vector<can_filter> filters_;
    Config* config_;
    CanSocket* socket_;
};
