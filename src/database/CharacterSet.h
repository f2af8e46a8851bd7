#pragma once

#include <string>
#include <string_view>

namespace ridgemark::database {

// The Firebird character set that holds the same characters as an 8-bit code page given
// by its iconv name: "windows-1252" and "CP1252" are WIN1252, "ISO-8859-1" and "latin1"
// are ISO8859_1, "CP850" is DOS850 and so on. Throws DatabaseError for a code page that
// Firebird has no character set for.
std::string firebirdCharacterSet(std::string_view iconvName);

}  // namespace ridgemark::database
