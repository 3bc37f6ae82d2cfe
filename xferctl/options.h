#pragma once
// The command line of the transfer tool, read word by word in the order the station controller
// relies on: "-h"/"-v" end the walk, "-u"/"-d" take two operands, "-t" one, "-b" none; any other
// word is skipped.

#include <cstdint>
#include <string>
#include <vector>

namespace xferctl {

constexpr std::uint32_t limiteInactiviteParDefaut = 600;

struct Options {
    enum class Action {
        Transferer,     // a direction was given: run the transfer
        Aide,           // print the usage text, end with 1
        Version,        // end with 1 (the banner already shows the version)
        SansDirection,  // neither "-u" nor "-d": end with 1000
    };
    Action action = Action::SansDirection;
    std::string source;       // local file of an upload, URL of a download
    std::string destination;  // URL of an upload, local path of a download
    bool upload = false;
    bool download = false;
    std::uint32_t limiteInactivite = limiteInactiviteParDefaut;
    bool modeBash = false;
};

// mots holds the whole command line, the program's name first.
Options lireOptions(const std::vector<std::string>& mots);

}  // namespace xferctl
