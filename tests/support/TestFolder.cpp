/*
 * Gives a test a temporary folder as current directory and reads and writes whole files in it
 * without translating bytes. The current directory belongs to the whole process, so two of these
 * objects must be destroyed in reverse order of creation to get back to the first directory.
 */
#include "TestFolder.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace ridgemark::testing {

namespace fs = std::filesystem;

TestFolder::TestFolder() : previousDirectory_(fs::current_path())
{
    std::random_device random;
    path_ = fs::temp_directory_path() / ("ridgemark-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
    fs::current_path(path_);
}

TestFolder::~TestFolder()
{
    std::error_code ignored;
    // Step out before removing the folder; error codes are used because a destructor must not
    // throw.
    fs::current_path(previousDirectory_, ignored);
    fs::remove_all(path_, ignored);
}

void TestFolder::write(const fs::path& name, std::string_view bytes) const
{
    const fs::path file = path_ / name;
    // The name may hold subfolders, such as windows/a.ini, which are made here.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string TestFolder::read(const fs::path& name) const
{
    const fs::path file = name.is_absolute() ? name : path_ / name;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path binaryFolder() { return RIDGEMARK_BIN_DIR; }

fs::path pictureFolder()
{
    fs::create_directories(RIDGEMARK_PICTURE_DIR);
    return RIDGEMARK_PICTURE_DIR;
}

fs::path fakeVendorFolder(std::string_view variant) { return fs::path(RIDGEMARK_FAKE_VENDOR_DIR) / variant; }

}  // namespace ridgemark::testing
