#pragma once
// Text form of the badge authentication method, as the central system's configuration
// operations read and change it ("server", "local", "all").

#include <string>

// "server"/"SERVER", "local"/"LOCAL", "all"/"ALL" select the method (saved into setup.xml);
// any other text changes nothing.
void definirMethodeAutorisation(const std::string& texte, bool sauver);
// "server", "local", "all" or "undefined".
std::string texteMethodeAutorisation();
