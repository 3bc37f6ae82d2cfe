#pragma once
// Checks of values that come from outside (requests, database rows, chargers' answers) before
// they reach a statement, a socket or an index.

#include "baycall/evse_client.h"

#include <string>

// Limits of what the service accepts from outside: currents and voltages beyond them are refused,
// so that no sum of the allocation can overflow.
constexpr int kMaxAmperes = 10000;
constexpr int kMaxVolts = 100000;

// A dotted IPv4 address ("192.168.1.10").
bool IsIPv4Address(const std::string& text);

// A session reference as the service makes them: a UUID in its 36-character text form.
bool IsSessionReference(const std::string& text);

// A whole decimal number within [low, high], nothing else in the text.
bool ParseBoundedInteger(const std::string& text, long long low, long long high, long long& value);

// A session configuration the allocation can work with: charge mode 0..3, phase 0..3, currents
// with 0 <= min_current <= max_current <= kMaxAmperes, a TCP port. The address is checked apart.
bool IsValidSessionRange(const EVSESessionConf& conf);

// A measurement: current 0..kMaxAmperes, voltage 0..kMaxVolts, phase 0..3.
bool IsValidMeasure(const EVData& data);
