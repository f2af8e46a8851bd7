#pragma once

#include <stdexcept>
#include <string>

namespace ridgemark::platform {

// A file could not be opened, read or written.
class InOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text could not be converted to the value asked for (for example a number).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ridgemark::platform
