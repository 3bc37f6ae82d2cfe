// modbus_slave: a Modbus RTU slave on a fresh pseudo-terminal, built on libmodbus.
//
//   modbus_slave --lien PATH --adresse N [--registre R=V]... [--delai MS] [--muet]
//
// Creates a pseudo-terminal pair, makes PATH a symbolic link to its terminal side (the side a
// master opens as its serial port) and serves holding registers (function 3) for slave address
// N on the other side. Registers not given read 0. --delai waits MS milliseconds before each
// answer; --muet starts without answering; SIGUSR1 toggles answering. Prints "pret <pts>" once
// ready, then "lecture <first> <count>" for each read it answers (standard output, flushed).
// Ends on SIGTERM or SIGINT and removes PATH.

#include <modbus/modbus.h>

#include <pty.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t fin = 0;
volatile sig_atomic_t muet = 0;

void terminer(int) { fin = 1; }
void basculer(int) { muet = !muet; }

int usage()
{
    std::fprintf(stderr,
                 "usage: modbus_slave --lien PATH --adresse N [--registre R=V]... [--delai MS] "
                 "[--muet]\n");
    return 2;
}

bool lireEntier(const char* texte, long min, long max, long& valeur)
{
    char* fin_ = nullptr;
    errno = 0;
    valeur = std::strtol(texte, &fin_, 0);
    return errno == 0 && fin_ != texte && *fin_ == '\0' && valeur >= min && valeur <= max;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string lien;
    long adresse = -1;
    long delaiMs = 0;
    std::vector<std::pair<long, long>> registres;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--muet") {
            muet = 1;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const char* valeur = argv[++i];
        if (option == "--lien") {
            lien = valeur;
        } else if (option == "--adresse") {
            if (!lireEntier(valeur, 1, 247, adresse))
                return usage();
        } else if (option == "--delai") {
            if (!lireEntier(valeur, 0, 60000, delaiMs))
                return usage();
        } else if (option == "--registre") {
            const char* egal = std::strchr(valeur, '=');
            long r = 0, v = 0;
            if (egal == nullptr || !lireEntier(std::string(valeur, egal).c_str(), 0, 65535, r) ||
                !lireEntier(egal + 1, 0, 65535, v))
                return usage();
            registres.emplace_back(r, v);
        } else {
            return usage();
        }
    }
    if (lien.empty() || adresse < 0)
        return usage();

    int maitre = -1, terminal = -1;
    char nom[128] = {};
    if (openpty(&maitre, &terminal, nom, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw line; the terminal side stays open here so the pair lives while masters come and go.
    termios tios{};
    tcgetattr(terminal, &tios);
    cfmakeraw(&tios);
    tcsetattr(terminal, TCSANOW, &tios);

    ::unlink(lien.c_str());
    if (::symlink(nom, lien.c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }

    // A context on the pseudo-terminal's master side, never connected (the side has no path).
    const auto nouveauContexte = [&]() {
        modbus_t* c = modbus_new_rtu(nom, 115200, 'E', 8, 1);
        if (c != nullptr) {
            modbus_set_slave(c, static_cast<int>(adresse));
            modbus_set_socket(c, maitre);
        }
        return c;
    };
    modbus_t* ctx = nouveauContexte();
    modbus_mapping_t* table = modbus_mapping_new(0, 0, 65536, 0);
    if (ctx == nullptr || table == nullptr) {
        std::fprintf(stderr, "modbus_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (const auto& [r, v] : registres)
        table->tab_registers[r] = static_cast<uint16_t>(v);

    struct sigaction action {};
    action.sa_handler = terminer;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = basculer;
    sigaction(SIGUSR1, &action, nullptr);

    std::printf("pret %s\n", nom);
    std::fflush(stdout);

    std::vector<uint8_t> requete(MODBUS_RTU_MAX_ADU_LENGTH);
    while (!fin) {
        // Wait in short steps so that a signal ends the loop promptly.
        fd_set lecture;
        FD_ZERO(&lecture);
        FD_SET(maitre, &lecture);
        timeval attente{0, 100000};
        if (::select(maitre + 1, &lecture, nullptr, nullptr, &attente) <= 0)
            continue;
        const int n = modbus_receive(ctx, requete.data());
        if (n < 0)
            modbus_flush(ctx);
        if (n == 0) {
            // A request for another slave: libmodbus would then take the next frame for that
            // slave's answer, but here no other slave answers, so start afresh.
            modbus_free(ctx);
            ctx = nouveauContexte();
            if (ctx == nullptr)
                return 1;
        }
        if (n <= 0)
            continue;
        if (muet)
            continue;
        if (delaiMs > 0)
            ::usleep(static_cast<useconds_t>(delaiMs * 1000));
        if (modbus_reply(ctx, requete.data(), n, table) > 0 && requete[1] == 0x03)
            std::printf("lecture %d %d\n", requete[2] << 8 | requete[3], requete[4] << 8 | requete[5]);
        std::fflush(stdout);
    }

    ::unlink(lien.c_str());
    modbus_mapping_free(table);
    modbus_free(ctx);
    ::close(terminal);
    ::close(maitre);
    return 0;
}
