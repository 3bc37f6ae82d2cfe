#pragma once
// The station's own IPv4 addresses, by network interface, as the OCPP client's own endpoint URL
// needs them. They come from the system's interfaces unless a test installed a source of its
// own.

#include <functional>
#include <string>
#include <vector>

using SourceAdresses = std::function<std::vector<std::string>(const std::string& interface)>;

// Installs a source (an empty one restores the system's).
void installer_source_adresses(SourceAdresses source);

// The IPv4 addresses of that interface, in the system's order; none when it has none.
std::vector<std::string> adresses_ipv4(const std::string& interface);
