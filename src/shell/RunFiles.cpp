#include "shell/RunFiles.h"

#include "database/DatabaseFileHeader.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"
#include "platform/FileIdentity.h"

namespace ridgemark::shell {

namespace fs = std::filesystem;

void RunFiles::add(fs::path file, std::string purpose)
{
    if (!file.empty())
        files_.emplace_back(std::move(file), std::move(purpose));
}

void RunFiles::refuseAsOutput(const fs::path& output, const std::string& purpose) const
{
    if (output.empty())
        return;
    const auto refuse = [&](const std::string& what) {
        throw platform::InOutError("The " + purpose + " \"" + output.string() + "\" is " + what + "; nothing was done.");
    };
    for (const auto& [file, itsPurpose] : files_)
        if (itsPurpose != purpose && platform::namesSameFile(output, file))
            refuse("the " + itsPurpose);
    if (const auto why = platform::whyNotReplaceable(output))
        refuse(*why);
    if (database::beginsAsDatabase(output))
        refuse("a database file");
    if (database::holdsDatabasePages(output))
        refuse("a file of database pages (a database's delta or shadow file)");
    if (platform::beginsAsProgram(output))
        refuse("a program or library file");
}

}  // namespace ridgemark::shell
