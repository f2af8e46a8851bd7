/*
 * Keeps the list of files a run has named and refuses an output that would overwrite one of them
 * or a file of a foreign kind. A refusal is an exception thrown before anything is written, so
 * outputs have to be checked after the files they could collide with are added.
 */
#include "shell/RunFiles.h"

#include "database/DatabaseFileHeader.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"
#include "platform/FileIdentity.h"

namespace ridgemark::shell {

namespace fs = std::filesystem;

std::string_view nameOf(FilePurpose purpose)
{
    switch (purpose) {
    case FilePurpose::ResultFile: return "result file";
    case FilePurpose::ImageFile: return "image file";
    case FilePurpose::TemporaryBitmap: return "temporary bitmap";
    case FilePurpose::OutcomeReport: return "outcome report";
    case FilePurpose::MessageRecord: return "message record";
    case FilePurpose::SysInfo: return "SYS_INFO.INI that names the database";
    case FilePurpose::SettingsFile: return "settings file";
    case FilePurpose::AliasRegistry: return "alias registry";
    case FilePurpose::ClientLibrary: return "client library";
    case FilePurpose::DatabaseFile: return "database file";
    }
    // Reached only by a value outside the enumeration, since each purpose returns above.
    return "file";
}

namespace {

// What no output of a run ever is, whatever its name, and how messages call it.
struct Foreign {
    bool (*is)(const fs::path&);
    const char* what;
};

constexpr Foreign kNeverAnAnswer[] = {
    {database::beginsAsDatabase, "a database file"},
    {database::holdsDatabasePages, "a file of database pages (a database's delta or shadow file)"},
    {database::beginsAsBackup, "a database backup (made by gbak)"},
    {platform::beginsAsProgram, "a program or library file"},
};

}  // namespace

void RunFiles::add(fs::path file, FilePurpose purpose)
{
    // An empty path is dropped here, so refuseAsOutput never compares an output with one.
    if (!file.empty())
        files_.emplace_back(std::move(file), purpose);
}

void RunFiles::refuseAsOutput(const fs::path& output, FilePurpose purpose) const
{
    if (output.empty())
        return;
    const auto refuse = [&](const std::string& what) {
        throw platform::InOutError("The " + std::string(nameOf(purpose)) + " \"" + output.string() + "\" is " + what
                                   + "; nothing was done.");
    };
    // Entries of the output's own purpose are passed over: a result file already added as the
    // result file would otherwise be refused as itself.
    for (const auto& [file, itsPurpose] : files_)
        if (itsPurpose != purpose && platform::namesSameFile(output, file))
            refuse("the " + std::string(nameOf(itsPurpose)));
    if (const auto why = platform::whyNotReplaceable(output))
        refuse(*why);
    // Judged by the file's content; the first match gives the message its words.
    for (const auto& [is, what] : kNeverAnAnswer)
        if (is(output))
            refuse(what);
}

}  // namespace ridgemark::shell
