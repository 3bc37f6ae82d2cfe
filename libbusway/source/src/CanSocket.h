#pragma once
// Raw CAN socket on one named interface: opening, kernel receive filters, and single frames
// read or written with a time-out in whole seconds (negative: no limit, 0: only polls).

#include "BuswayExport.h"
#include "CanFrame.h"
#include "Config.h"

#include <memory>
#include <string>

class BUSWAY_EXPORT CanSocket {
public:
    explicit CanSocket(Config* config);
    ~CanSocket();
    CanSocket(const CanSocket&) = delete;
    CanSocket& operator=(const CanSocket&) = delete;

    // Opens and binds the socket; 1 or -1. An interface name longer than the kernel's limit
    // (15 characters) is refused. Opening an open socket closes the previous one first.
    int Open(const std::string& interfaceName);
    // Closes an open socket; does nothing on a closed one.
    void Close();

    // Installs count kernel filters (CAN_RAW_FILTER); an empty table receives nothing.
    int ConfigureFilters(can_filter* table, int count);
    int NonBlockingWrite(can_frame* frame, int timeout);
    int NonBlockingRead(can_frame* frame, int timeout);

    // Encodes the frame with the configuration's header format, then writes it.
    int SendFrame(CanFrame& frame, int timeout);
    // Reads a frame, then decodes it with the configuration's header format.
    int GetFrame(CanFrame& frame, int timeout);

private:
    friend class CanManager;
    // A descriptor that, once readable, ends any read in progress or to come with -1 and no
    // log line: it lets the manager stop its reception thread. -1 for none.
    BUSWAY_LOCAL void SetWakeDescriptor(int fd);

    struct Private;
    Config* config_;
    std::string interfaceName_;
    std::unique_ptr<Private> d_;
};
