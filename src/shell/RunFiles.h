#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ridgemark::shell {

// The files one batch run reads or writes, each for a purpose of its own: the result file,
// the image, the outcome report, SYS_INFO.INI, the settings file, the database ... An output
// of the run that is another of them, however either is named (a link, another folder, a
// hard link), would destroy it: such an output is refused before anything is deleted or
// written there. So is one that begins as a database, a gbak backup or a program does (a
// script that can be run included) or holds a database's pages (a delta or shadow file), which
// no output of the run ever is, whether or not the run knows that database or program yet; and one that is no file of the run's own
// to replace (platform::whyNotReplaceable: a file it cannot read, a link to a device or a
// descriptor).
// What a file is to the run.
enum class FilePurpose {
    ResultFile,
    ImageFile,
    TemporaryBitmap,
    OutcomeReport,
    MessageRecord,
    SysInfo,
    SettingsFile,
    AliasRegistry,
    ClientLibrary,
    DatabaseFile,
};

// How messages name a file of that purpose ("result file", "SYS_INFO.INI that names the
// database" ...).
std::string_view nameOf(FilePurpose purpose);

class RunFiles {
public:
    // A file the run uses; an empty path is no file.
    void add(std::filesystem::path file, FilePurpose purpose);

    // Throws platform::InOutError ("The result file "x" is the settings file; nothing was
    // done.") when the output is another file of the run or begins as a database, a backup or
    // a program does; nothing when the output is empty.
    void refuseAsOutput(const std::filesystem::path& output, FilePurpose purpose) const;

private:
    std::vector<std::pair<std::filesystem::path, FilePurpose>> files_;
};

}  // namespace ridgemark::shell
