#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ridgemark::platform {

// Decimal text to a 32-bit signed integer: optional sign, then digits, nothing else.
// Throws ConvertError naming the text when it is not a whole number in range.
std::int32_t StrToInt(std::string_view text);

// Decimal text to the 32-bit pattern it stands for: an unsigned number up to 4294967295, or a
// negative one down to -2147483648 as its two's complement (so "-5" and "4294967291" give the
// same pattern). Throws ConvertError naming the text otherwise.
std::uint32_t StrTo32BitPattern(std::string_view text);

// Removes leading and trailing blanks and control characters (every byte up to ' ').
std::string_view Trim(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// Upper-cases the ASCII letters only; other bytes stay as they are.
std::string UpperCaseAscii(std::string_view text);

}  // namespace ridgemark::platform
