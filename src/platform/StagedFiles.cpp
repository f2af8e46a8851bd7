#include "platform/StagedFiles.h"

#include "platform/Errors.h"
#include "platform/NameBeside.h"
#include "platform/TerminationSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannotCreate(const fs::path& place, const std::string& reason)
{
    throw InOutError("Cannot create file \"" + place.string() + "\". " + reason);
}

// A name beside the place that nobody uses: the place's name and a random suffix.
fs::path besideWithSuffix(const fs::path& place, const char* ending)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return nameBeside(place, std::string(".") + suffix + ending);
}

// Flushes a file (or a folder's entries) to the disk: 0, or the error number.
int flushToDisk(const fs::path& path, int flags)
{
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    const int failure = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return failure;
}

// A second name for the file at the place, so that it can be put back: a hard link, or a
// copy where the file system has none. False when neither can be made.
bool keepOldFile(const fs::path& place, fs::path& backup)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        backup = besideWithSuffix(place, ".old");
        std::error_code error;
        fs::create_hard_link(place, backup, error);
        if (!error)
            return true;
        if (error == std::errc::file_exists)
            continue;
        error.clear();
        fs::copy_file(place, backup, fs::copy_options::none, error);
        if (!error)
            return true;
        if (error != std::errc::file_exists)
            break;
    }
    backup.clear();
    return false;
}

}  // namespace

StagedFiles::~StagedFiles()
{
    std::error_code ignored;
    for (const Staged& file : files_)
        fs::remove(file.temporary, ignored);
    removeBackups();
}

fs::path StagedFiles::stage(const fs::path& place)
{
    if (place.filename().empty())
        cannotCreate(place, "No file name given.");
    files_.push_back({place, besideWithSuffix(place, ".tmp"), {}});
    return files_.back().temporary;
}

const StagedFiles::Staged& StagedFiles::stagedAs(const fs::path& temporary) const
{
    for (const Staged& file : files_)
        if (file.temporary == temporary)
            return file;
    throw std::logic_error("not a staged file: " + temporary.string());
}

void StagedFiles::write(const fs::path& temporary, std::string_view bytes)
{
    const Staged& file = stagedAs(temporary);
    // Never opens what someone else put under that name.
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        cannotCreate(file.place, std::strerror(errno));
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size() && failure == 0) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EINTR)
            failure = errno;
    }
    if (failure == 0 && ::fsync(descriptor) != 0)
        failure = errno;
    if (::close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        cannotCreate(file.place, std::strerror(failure));
}

void StagedFiles::commit()
{
    // A termination signal waits until every file is in its place, or every place holds
    // what it held before: never a new file beside an old companion.
    UninterruptibleSection committing;
    // Every new file whole on the disk, and every place one that a file may take.
    for (Staged& file : files_) {
        std::error_code error;
        const fs::file_status status = fs::status(file.place, error);
        if (fs::exists(status) && !fs::is_regular_file(status))
            cannotCreate(file.place, fs::is_directory(status) ? "Is a directory." : "Not a regular file.");
        if (const int failure = flushToDisk(file.temporary, O_RDONLY); failure != 0)
            cannotCreate(file.place, std::strerror(failure));
        // A file that replaces another keeps its permissions.
        if (fs::exists(status))
            fs::permissions(file.temporary, status.permissions(), fs::perm_options::replace, error);
        if (fs::exists(status) && !keepOldFile(file.place, file.backup)) {
            removeBackups();
            cannotCreate(file.place, "Its present content cannot be kept while it is replaced.");
        }
    }
    for (std::size_t moved = 0; moved < files_.size(); ++moved) {
        std::error_code error;
        fs::rename(files_[moved].temporary, files_[moved].place, error);
        if (error) {
            putBack(moved);
            removeBackups();
            cannotCreate(files_[moved].place, error.message() + ".");
        }
    }
    removeBackups();
    for (const Staged& file : files_) {
        const fs::path folder = file.place.has_parent_path() ? file.place.parent_path() : fs::path(".");
        flushToDisk(folder, O_RDONLY | O_DIRECTORY);
    }
    files_.clear();
}

void StagedFiles::putBack(std::size_t moved)
{
    std::error_code ignored;
    for (std::size_t i = 0; i < moved; ++i) {
        Staged& file = files_[i];
        if (file.backup.empty()) {
            fs::remove(file.place, ignored);  // the place held nothing before
        } else {
            fs::rename(file.backup, file.place, ignored);
            file.backup.clear();
        }
    }
}

void StagedFiles::removeBackups()
{
    std::error_code ignored;
    for (Staged& file : files_) {
        if (!file.backup.empty())
            fs::remove(file.backup, ignored);
        file.backup.clear();
    }
}

}  // namespace ridgemark::platform
