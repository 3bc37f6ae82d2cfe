#pragma once
// Payload dumps of every transport pass through here before they reach a log line, so that no
// secret is written in clear: the password of a URL ("ftp://user:***@host/"), the value of the
// AuthorizationKey configuration key (OCPP 1.6) and of the BasicAuthPassword variable (OCPP 2.0.1).

#include <string>

namespace tidewire {

// The dump (JSON or XML text, or any text) with every secret replaced by "***".
std::string MaskSecrets(const std::string& dump);

}  // namespace tidewire
