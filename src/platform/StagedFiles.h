#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace ridgemark::platform {

// Files that take their places together or not at all, such as a database file and the list
// that belongs to it. Each is first made whole under a temporary name beside its place, by
// write() or by anyone else given that name (a library that writes a file of its own);
// commit() then flushes them to the disk and renames them into place one after the other.
// Should one of them not go into place, those moved before are put back, so that every place
// holds what it held before. Temporary files never outlive the object.
class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // A fresh temporary name beside the file's place, for the file's new content. Nothing
    // is created yet. Throws InOutError when the place has no file name.
    std::filesystem::path stage(const std::filesystem::path& place);
    // Writes the whole content of a staged file under its temporary name (which must not
    // exist yet) and flushes it to the disk. Throws InOutError naming the file's place.
    void write(const std::filesystem::path& temporary, std::string_view bytes);
    // Puts every staged file into its place, in the order staged. Throws InOutError naming
    // the place that could not be taken; every place then holds what it held before.
    void commit();

private:
    struct Staged {
        std::filesystem::path place;
        std::filesystem::path temporary;
        std::filesystem::path backup;  // a second name of the file the place held, while committing
    };
    const Staged& stagedAs(const std::filesystem::path& temporary) const;
    void putBack(std::size_t moved);
    void removeBackups();

    std::vector<Staged> files_;
};

}  // namespace ridgemark::platform
