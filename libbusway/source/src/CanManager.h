#pragma once
// Entry point of the library: one manager per CAN interface. Opening creates the parts (header
// format, socket, filters, sending and receiving containers) and starts the reception thread,
// which stores every data frame that passes the filters and calls the callbacks registered
// for its key.
//
// Calling order: Open; Config::SetHeaderFormat when the protocol's default format does not fit
// (before any filter and any frame); RxContainer::SetCallbackParameters; one or more filters
// (frames come in only from then on); traffic from any threads; Close (or destruction).

#include "BuswayExport.h"
#include "CanFrame.h"
#include "CanSocket.h"
#include "Config.h"
#include "RxContainer.h"
#include "RxFilter.h"
#include "TxContainer.h"

#include <string>
#include <thread>

class BUSWAY_EXPORT CanManager {
public:
    CanManager();
    // Runs Close.
    ~CanManager();
    CanManager(const CanManager&) = delete;
    CanManager& operator=(const CanManager&) = delete;

    // Opens the manager on the interface (for instance "can0"); 1, or -1 with the manager left
    // closed. An open manager is closed first.
    int Open(const std::string& interfaceName, t_NetworkProtocol protocol);
    // Stops the reception thread (a callback in progress finishes first, a wait for a frame is
    // interrupted) and deletes every part. Harmless on a closed manager; refused, with a log
    // line, from a callback on the reception thread.
    void Close();

    // The parts; null while the manager is closed.
    Config* GetConfig();
    CanSocket* GetCanSocket();
    TxContainer* GetTxContainer();
    RxContainer* GetRxContainer();
    RxFilter* GetRxFilter();

private:
    // Body of the reception thread: reads without time limit and hands every data frame to the
    // receiving container, until Close.
    BUSWAY_LOCAL static void ManageReception(CanManager* manager);
    // Waits about 100 ms after a failed read; true when Close asked the thread to stop.
    BUSWAY_LOCAL bool PauseOrStop();

    Config* config_;
    CanSocket* socket_;
    TxContainer* txContainer_;
    RxContainer* rxContainer_;
    RxFilter* rxFilter_;
    std::thread* receptionThread_;
    // Readable once Close asks the reception thread to end.
    int stopFd_;
};
