// Recording stand-in for a machine command. Installed (copied) as <root>/sbin/<name>, it appends
// its arguments, separated by blanks, as one line to <root>/sbin/<name>.log and ends with status
// 0, after printing the content of <root>/sbin/<name>.sortie when that file exists (what the
// command answers, e.g. the process ids of pidof). When STUB_COMMANDE_SIGNAL_PARENT is set it then sends SIGTERM to the process that ran it,
// as a reboot ends the program that asked for it.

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
    std::ifstream sortie(std::string(argv[0]) + ".sortie");
    if (sortie)
        std::cout << sortie.rdbuf() << std::flush;
    if (std::getenv("STUB_COMMANDE_SIGNAL_PARENT") != nullptr)
        ::kill(::getppid(), SIGTERM);
    return 0;
}
