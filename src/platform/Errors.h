#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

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

// What an error adds for the person who must mend it: which word of the command line, which
// file and where it was looked for. The error's own text stays what the system says; this
// goes on the line after it, on the error stream.
class Explanation {
public:
    explicit Explanation(std::string text) : text_(std::move(text)) {}
    virtual ~Explanation() = default;
    const std::string& explanation() const { return text_; }

private:
    std::string text_;
};

// An error of the given kind with its explanation.
template <typename Error>
class Explained : public Error, public Explanation {
public:
    Explained(const std::string& text, std::string explanation) : Error(text), Explanation(std::move(explanation)) {}
};

// The explanation an error carries, or nothing.
inline const std::string* explanationOf(const std::exception& error)
{
    const auto* explained = dynamic_cast<const Explanation*>(&error);
    return explained ? &explained->explanation() : nullptr;
}

}  // namespace ridgemark::platform
