#pragma once
// The one-time codes of a key as oathtool makes them, the tests' oracle for the station's codes.

#include "system/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

// The HMAC key of a key text in hexadecimal: its bytes and the terminating zero byte.
inline std::string hexadecimal(const std::string& cle)
{
    std::string hex;
    char octet[3];
    for (unsigned char c : cle) {
        std::snprintf(octet, sizeof octet, "%02x", c);
        hex += octet;
    }
    return hex + "00";
}

// oathtool's six-digit code of that key at time t with that step.
inline std::string oracle(const std::string& cle, long t, int pas = 30)
{
    const plateforme::CommandResult r = plateforme::runCommand(
        {"oathtool", "--totp", "-d", "6", "-s", std::to_string(pas), "-N", "@" + std::to_string(t),
         hexadecimal(cle)},
        plateforme::CommandOptions{std::chrono::seconds(10), true, false, {}});
    EXPECT_TRUE(r.succeeded()) << plateforme::describe(r);
    std::string code = r.output;
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r'))
        code.pop_back();
    return code;
}
