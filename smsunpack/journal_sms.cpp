/*
 * Writes console lines to standard output under one function-local mutex, each flushed, either
 * after the prefix with the current local time or bare.
 */
#include "journal_sms.h"

#include "common/log.h"

#include <iostream>
#include <mutex>

namespace {

std::mutex& mutexConsole()
{
    static std::mutex m;
    return m;
}

void ecrire(const std::string& ligne)
{
    std::lock_guard<std::mutex> verrou(mutexConsole());
    std::cout << ligne << std::endl;
}

}  // namespace

std::string entete_log_sms()
{
    return "[" + formaterDateLocale("%d/%m/%Y - %H:%M:%S") + "] [SMSUNPACK] ";
}

void journal_sms(const std::string& texte)
{
    ecrire(entete_log_sms() + texte);
}

void journal_sms_nu(const std::string& texte)
{
    ecrire(texte);
}
