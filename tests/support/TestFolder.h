#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ridgemark::testing {

// A fresh folder for one test, removed afterwards; the process works inside it meanwhile,
// because the program reads and writes bare file names in the current directory.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Writes bytes exactly as given.
    void write(const std::filesystem::path& name, std::string_view bytes) const;
    // The file's bytes exactly as stored; throws when it cannot be read.
    std::string read(const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previousDirectory_;
};

// Where the build put what runs (the program and the reader libraries), and the fake
// vendor libraries of the tests, one folder per variant.
std::filesystem::path binaryFolder();
std::filesystem::path fakeVendorFolder(std::string_view variant);
// Where rendering tests leave their pictures for people to look at (created on demand).
std::filesystem::path pictureFolder();

}  // namespace ridgemark::testing
