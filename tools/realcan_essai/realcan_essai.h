#pragma once
// For the tests that run on real SocketCAN (CTest label realcan): scripts/test.sh runs them
// inside scripts/vm-can.sh, where can0 and can1 are vcan interfaces and can-utils (candump,
// cansend, cangen) is the peer. Anywhere else they are skipped, with the reason.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace realcan {

// Why the real-SocketCAN tests cannot run here; empty when they can: the interface exists and
// is a virtual one (a vcan, never a station's bus).
std::string raisonAbsence(const std::string& interface = "can0");

// Base of the real-SocketCAN tests: skips without vcan interfaces, otherwise makes sure the
// processes the test starts use the kernel (CAN_SIM_DIR unset, no station root, so that the
// machine commands are the real ones) and that can0 and can1 are up.
class Test : public ::testing::Test {
protected:
    void SetUp() override;
    // A fresh folder for the test's files, removed at the end.
    const std::string& dossier();
    void TearDown() override;

private:
    std::string dossier_;
};

// A program run as a child process, its standard output and error going to a file.
class Programme {
public:
    Programme(const std::vector<std::string>& argv, const std::string& sortie);
    ~Programme();  // ends a child still running (SIGTERM, then SIGKILL) and reaps it
    Programme(const Programme&) = delete;
    Programme& operator=(const Programme&) = delete;

    bool demarre() const { return pid_ > 0; }
    std::string texte() const;
    // False when the text did not appear within the delay.
    bool attendreTexte(const std::string& morceau, int delaiMs = 60000) const;
    // Exit status (128 + signal when killed), or -1 while it still runs after the delay.
    int attendreFin(int delaiMs = 60000);
    // SIGINT (can-utils end cleanly on it), then the exit status.
    int interrompre();

private:
    pid_t pid_ = -1;
    int statut_ = -1;
    std::string sortie_;
};

// Runs a program to its end: its exit status; its output in *sortie when given.
int executer(const std::vector<std::string>& argv, std::string* sortie = nullptr);

// candump -L on an interface (every data frame, error frames too), ready once it has seen a
// probe frame sent with cansend: what it printed after the probe, one "can0 123#DEADBEEF" per
// frame (the time stamp column dropped).
class Candump {
public:
    Candump(const std::string& dossier, const std::string& interface = "can0");
    bool pret() const { return pret_; }
    std::vector<std::string> lignes() const;
    // Waits until `nombre` lines were printed after the probe.
    bool attendreLignes(size_t nombre, int delaiMs = 60000) const;

private:
    std::string interface_;
    Programme programme_;
    bool pret_ = false;
};

// The probe frame of Candump: a standard identifier no program of the station uses.
constexpr char kSonde[] = "7A5#50524F4245";

}  // namespace realcan
