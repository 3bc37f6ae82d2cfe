// Checks that fail on purpose, for the test of the tests' main (main_essais_test.cpp), which runs
// this program; CTest never runs it. Each fails while its output goes elsewhere.

#include "fd_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

int valeur()
{
    return 1;
}

TEST(EchecsVolontaires, WhileOutputAndErrorAreCaptured)
{
    FdCapture sortie(STDOUT_FILENO);
    FdCapture erreur(STDERR_FILENO);
    EXPECT_EQ(valeur(), 2) << "the check's own message";
}

TEST(EchecsVolontaires, InAnotherThread)
{
    FdCapture sortie(STDOUT_FILENO);
    std::thread([] { ADD_FAILURE() << "from a worker thread"; }).join();
}

}  // namespace
