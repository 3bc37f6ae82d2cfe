#pragma once
// Product variant of the station and the station's own Ethernet address. One instance for the
// whole program; the variant never changes while the program runs.

#include <string>

class ConfigurationProduit {
public:
    static ConfigurationProduit& instance();

    int get_variante() const { return variante; }
    bool estVariante(int n) const { return variante == n; }
    bool estVariante0() const { return estVariante(0); }
    bool estVariante1() const { return estVariante(1); }
    bool estVariante2() const { return estVariante(2); }
    bool estVariante3() const { return estVariante(3); }

    // IPv4 address of "eth0" in dotted decimal; "127.0.0.1" (and a warning) when it has none.
    std::string get_adresseEthernet() const;

    ConfigurationProduit(const ConfigurationProduit&) = delete;
    ConfigurationProduit& operator=(const ConfigurationProduit&) = delete;

private:
    ConfigurationProduit() = default;

    const std::string tag = "CONF";
    const int variante = 0;
};
