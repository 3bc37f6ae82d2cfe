// The tests' port helper: a port handed to a test stays its own while the test lives, whatever
// the other tests running beside it do with their ports and with port 0.

#include "port_libre.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Ports handed to this process, then to a child process while this one holds them.
TEST(PortLibre, NeverHandsAPortThatAnotherLiveTestHoldsOrThatTheKernelHandsOut)
{
    const int ephemeres = port_libre_detail::debutEphemeres();
    std::set<int> ici;
    for (int i = 0; i < 20; ++i) {
        const int port = portLibre();
        EXPECT_LT(port, ephemeres);
        EXPECT_GE(port, 1024);
        EXPECT_TRUE(port_libre_detail::libre(port)) << port;
        EXPECT_TRUE(ici.insert(port).second) << "handed twice: " << port;
    }
    // Another test process asks meanwhile: it gets none of them.
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        ::close(tube[0]);
        for (int i = 0; i < 20; ++i) {
            const int port = portLibre();
            if (::write(tube[1], &port, sizeof port) != sizeof port)
                ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(tube[1]);
    std::vector<int> laBas;
    int port = 0;
    while (::read(tube[0], &port, sizeof port) == sizeof port)
        laBas.push_back(port);
    ::close(tube[0]);
    int statut = -1;
    ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
    ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
    ASSERT_EQ(laBas.size(), 20u);
    for (int p : laBas) {
        EXPECT_EQ(ici.count(p), 0u) << "given to both: " << p;
        EXPECT_LT(p, ephemeres);
    }
}

}  // namespace
