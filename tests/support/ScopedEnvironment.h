/*
 * Changes environment variables through set() and remembers, per name, the value found before the
 * first change. The destructor walks that map, so a test may set the same name repeatedly and
 * still leave the environment as it was.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace ridgemark::testing {

// Sets environment variables for the life of a test and puts back what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const std::string& name, const std::string& value) { set(name, value); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, previous] : previous_) {
            if (previous)
                ::setenv(name.c_str(), previous->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        if (!previous_.count(name)) {
            const char* old = std::getenv(name.c_str());
            previous_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // An empty optional means the variable did not exist; it is then unset, not left as an empty
    // text.
    std::map<std::string, std::optional<std::string>> previous_;
};

}  // namespace ridgemark::testing
