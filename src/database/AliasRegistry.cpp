/*
 * Looks up one alias in a text file and returns the parameter lines under it. The whole file is
 * read afresh on each call, capped at a fixed size, then scanned line by line while a flag tracks
 * whether the current section is the wanted one. Names are compared in the file's own code page;
 * only the returned lines become UTF-8.
 */
#include "database/AliasRegistry.h"

#include "database/DatabaseError.h"
#include "database/SqlText.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"

#include <sstream>

namespace ridgemark::database {

AliasRegistry::AliasRegistry(std::filesystem::path file, const platform::CodePage& codePage)
    : file_(std::move(file)), codePage_(codePage)
{
}

std::vector<std::string> AliasRegistry::aliasParameters(const std::string& alias) const
{
    std::optional<std::string> text;
    try {
        text = platform::readAtMost(file_, platform::kLargestSetUpFile);
    } catch (const platform::InOutError& error) {
        std::error_code ignored;
        // The read has already failed; the type only decides which error is thrown. The error_code
        // form does not throw, so a missing file falls through to the general error.
        const auto type = std::filesystem::status(file_, ignored).type();
        if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket
            || type == std::filesystem::file_type::directory)
            throw AliasRegistryNotAFile("the alias registry " + file_.string() + " is not a file that can be read: "
                                        + error.what());
        throw platform::InOutError("cannot read the alias registry " + file_.string());
    }
    if (!text)
        throw AliasRegistryTooLarge("the alias registry " + file_.string() + " is larger than "
                                    + std::to_string(platform::kLargestSetUpFile / 1024)
                                    + " KiB, which no alias file is: it is not read");
    std::istringstream in(*text);
    const std::string wanted(platform::Trim(codePage_.toAnsi(alias)));

    std::vector<std::string> parameters;
    bool inWanted = false;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (platform::Trim(line).empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[' && line.find(']') != std::string::npos) {
            // "[ SISTEMA ] x" gives "SISTEMA": text after the first bracket is ignored. A repeated
            // section adds its lines to the same result.
            const std::string_view name = platform::Trim(std::string_view(line).substr(1, line.find(']') - 1));
            inWanted = sameName(name, wanted);
            found = found || inWanted;
            continue;
        }
        if (inWanted)
            parameters.push_back(codePage_.fromAnsi(line));
    }
    // An alias without parameters is found and gives an empty list.
    if (!found)
        throw DatabaseError("the alias " + alias + " does not exist");
    return parameters;
}

}  // namespace ridgemark::database
