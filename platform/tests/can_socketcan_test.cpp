// Real SocketCAN back end on a machine without the interface (here, without CAN at all): failures
// come back with errno and a reason, and restarts go through the machine command seam.
#include "can/can_bus.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace can = plateforme::can;

TEST(CanSocketCan, ReportsWhyAnInterfaceCannotBeOpened) {
    unsetenv("CAN_SIM_DIR");
    EXPECT_FALSE(can::simulationActive());
    std::string reason;
    errno = 0;
    EXPECT_EQ(can::open("nocan7", &reason), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_NE(reason.find("nocan7"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(without CAN hardware, set CAN_SIM_DIR to a folder for the simulated "
                          "bus, as scripts/run-station.sh does with <root>/can)"),
              std::string::npos)
        << reason;
    EXPECT_FALSE(can::interfaceUp("nocan7"));
    can_frame busOff{};
    busOff.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
    EXPECT_FALSE(can::injectErrorFrame("nocan7", busOff));  // only a controller raises them
    EXPECT_EQ(errno, EOPNOTSUPP);
}

TEST(CanSocketCan, RestartsTheInterfaceThroughTheIpCommand) {
    unsetenv("CAN_SIM_DIR");
    std::string root = (std::filesystem::temp_directory_path() / "canroot.XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    setenv("STATION_ROOT", root.c_str(), 1);
    const std::filesystem::path ip = std::filesystem::path(root) / "sbin" / "ip";
    std::filesystem::create_directories(ip.parent_path());
    // Stand-ins for <root>/sbin/ip: one that succeeds, one that fails, which says why.
    std::filesystem::create_symlink("/bin/true", ip);
    std::string reason;
    EXPECT_TRUE(can::setInterfaceUp("can0", false, &reason));
    EXPECT_EQ(reason, "");
    std::filesystem::remove(ip);
    std::filesystem::create_symlink("/bin/false", ip);
    EXPECT_FALSE(can::setInterfaceUp("can0", true, &reason));
    EXPECT_EQ(reason, "ip link set can0 up : exit 1");
    unsetenv("STATION_ROOT");
    std::filesystem::remove_all(root);
}
