#pragma once
// Texts of values that go to a peer: numbers in fixed notation, never with an exponent.

#include <json/value.h>

#include <string>

namespace tidewire {

// The shortest fixed-notation text that reads back as the same double: 16.5, 100000000000000000000.
std::string FixedNumber(double value);

// Compact JSON text of a value, members in the value's order, numbers in fixed notation.
std::string WriteJsonText(const Json::Value& value);

}  // namespace tidewire
