#include "database/AliasRegistry.h"

#include "database/DatabaseError.h"
#include "database/SqlText.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <fstream>

namespace ridgemark::database {

AliasRegistry::AliasRegistry(std::filesystem::path file, const platform::CodePage& codePage)
    : file_(std::move(file)), codePage_(codePage)
{
}

std::vector<std::string> AliasRegistry::aliasParameters(const std::string& alias) const
{
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        throw platform::InOutError("cannot open the alias registry " + file_.string());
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
            const std::string_view name = platform::Trim(std::string_view(line).substr(1, line.find(']') - 1));
            inWanted = sameName(name, wanted);
            found = found || inWanted;
            continue;
        }
        if (inWanted)
            parameters.push_back(codePage_.fromAnsi(line));
    }
    if (in.bad())
        throw platform::InOutError("cannot read the alias registry " + file_.string());
    if (!found)
        throw DatabaseError("the alias " + alias + " does not exist");
    return parameters;
}

}  // namespace ridgemark::database
