#pragma once
// The part of the log line that the station's two shared libraries have in common: where the
// line comes from and how grave it is, then the text, e.g.
//   [CanFrame.cpp | Encode()]  <LOG_ERR>  Board type is out of range for used CAN header format
// The blank after "|" is a no-break space (U+00A0, bytes C2 A0). Each library puts it on its own
// channel (the system log; standard output behind a date and the program's name).

#include <cstdarg>
#include <string>

namespace liblog {

// "LOG_ERR", "LOG_WARNING", or "LOG_INFO" for any other syslog priority.
const char* levelWord(int priority);

// "[<base name of file> |\u00A0<function>()]  <<level word>>  " followed by the formatted text.
std::string formatLine(int priority, const char* file, const char* function, const char* format, va_list args);

}  // namespace liblog
