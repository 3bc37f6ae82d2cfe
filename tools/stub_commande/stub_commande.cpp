// Recording stand-in for a machine command. Installed (copied) as <path> (e.g. <root>/sbin/<name>),
// it appends its arguments, separated by blanks, as one line to <path>.log and ends with status
// 0, after printing what the command answers: the content of <path>.sortie<first argument> when
// that file exists (one answer per question, e.g. <path>.sortie--iccid), else of <path>.sortie
// (e.g. the process ids of pidof). When <path>.pause exists it first waits that many seconds, as
// a command that hangs. When <path>.bloque exists it first waits until <path>.libere exists (at
// most 20 s), as a slow command that the test lets end when it has seen what happens meanwhile,
// then creates <path>.fini. When STUB_COMMANDE_SIGNAL_PARENT is set it then sends SIGTERM to the
// process that ran it, as a reboot ends the program that asked for it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[])
{
    std::string ligne;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            ligne += ' ';
        ligne += argv[i];
    }
    std::ofstream journal(std::string(argv[0]) + ".log", std::ios::app);
    journal << ligne << '\n';
    journal.close();
    if (!journal)
        return 1;
    const std::string chemin = argv[0];
    unsigned pause = 0;
    if (std::ifstream(chemin + ".pause") >> pause)
        ::sleep(pause);
    if (std::filesystem::exists(chemin + ".bloque")) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(chemin + ".libere") && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(chemin + ".fini").close();
    }
    std::ifstream sortie;
    if (argc > 1)
        sortie.open(chemin + ".sortie" + argv[1]);
    if (!sortie.is_open())
        sortie.open(chemin + ".sortie");
    if (sortie)
        std::cout << sortie.rdbuf() << std::flush;
    if (std::getenv("STUB_COMMANDE_SIGNAL_PARENT") != nullptr)
        ::kill(::getppid(), SIGTERM);
    return 0;
}
