// Recording stand-in for a machine command. Installed (copied) as <path> (e.g. <root>/sbin/<name>),
// it appends its arguments, separated by blanks, as one line to <path>.log and ends with status
// 0, after printing what the command answers: the content of <path>.sortie<first argument> when
// that file exists (one answer per question, e.g. <path>.sortie--iccid), else of <path>.sortie
// (e.g. the process ids of pidof). When <path>.pause exists it first waits that many seconds, as
// a command that hangs; while <path>.bloque exists it waits (an hour at most), so a test holds the
// command until it removes that file, and a command that was held creates <path>.fini once let
// go. When STUB_COMMANDE_SIGNAL_PARENT is set it then sends SIGTERM to the process that ran it, as
// a reboot ends the program that asked for it.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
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
    const std::string bloque = chemin + ".bloque";
    bool tenue = false;
    for (int regards = 0; regards < 360000 && ::access(bloque.c_str(), F_OK) == 0; ++regards) {
        tenue = true;
        ::usleep(10000);
    }
    if (tenue)
        std::ofstream(chemin + ".fini").close();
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
