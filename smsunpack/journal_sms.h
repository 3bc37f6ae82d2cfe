#pragma once
// Console lines of smsunpack: most lines begin with the program's own prefix
// "[" + local time "%d/%m/%Y - %H:%M:%S" + "] [SMSUNPACK] "; a few are printed bare.
// Every line goes to standard output, ends with a line end and is flushed. The two threads of
// the program (main and export) write whole lines under one mutex, so lines never mix.

#include <string>

// The prefix, with the time read afresh (the station clock of platform/system/clock.h).
std::string entete_log_sms();

// Prints the prefix, the text and a line end.
void journal_sms(const std::string& texte);

// Prints the text and a line end, without the prefix.
void journal_sms_nu(const std::string& texte);
