#pragma once

#include <cstddef>
#include <string>

namespace ridgemark::shell {

// Puts "0" characters in front of the text until it is at least width characters long; a
// text already that long comes back unchanged.
inline std::string ZeroPad(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

}  // namespace ridgemark::shell
