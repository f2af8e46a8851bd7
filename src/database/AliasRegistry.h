#pragma once

#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::database {

// The registry of named database aliases: a text file in the 8-bit code page where each
// alias is a line "[NAME]" followed by its parameter lines, each NAME=VALUE:
//
//     # comment
//     [SISTEMA]
//     SERVER NAME=servidor:/dados/SISTEMA.FDB
//     USER NAME=SYSDBA
//
// Alias names are found without regard to letter case or blanks around them; parameter
// lines are given back exactly as written (only the line end removed). Blank lines and
// lines that begin with "#" or ";" are skipped.
// A file far larger than any alias file (a link to a device, say): not read at all.
class AliasRegistryTooLarge : public platform::InOutError {
public:
    using platform::InOutError::InOutError;
};
// A registry that is there but is no file to read (a pipe, a folder): never waited for.
class AliasRegistryNotAFile : public platform::InOutError {
public:
    using platform::InOutError::InOutError;
};

class AliasRegistry {
public:
    AliasRegistry(std::filesystem::path file, const platform::CodePage& codePage);

    // The parameter lines of the alias, as UTF-8. Throws platform::InOutError when the file
    // cannot be read (AliasRegistryTooLarge when it is larger than any alias file,
    // AliasRegistryNotAFile when it is a pipe, a socket or a folder) and
    // DatabaseError when it holds no such alias.
    std::vector<std::string> aliasParameters(const std::string& alias) const;

private:
    std::filesystem::path file_;
    const platform::CodePage& codePage_;
};

}  // namespace ridgemark::database
