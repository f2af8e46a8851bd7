#pragma once

#include <string>

namespace ridgemark::testing {

// A client name as the office system keeps them: Portuguese first names and surnames with
// their accents (UTF-8), at most 60 characters, the same for the same code.
std::string portugueseName(int code);

// A stand-in for a stored text template: about 700 printable ASCII characters on one line,
// different for each client code and finger, the same for the same pair.
std::string sampleTemplate(int code, int finger = 1, std::size_t length = 700);

}  // namespace ridgemark::testing
