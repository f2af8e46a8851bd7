#include "platform/AtomicFile.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace ridgemark::platform {

namespace fs = std::filesystem;

namespace {

fs::path temporaryNameBeside(const fs::path& file)
{
    std::random_device random;
    return file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(random()));
}

[[noreturn]] void fail(const fs::path& file, const fs::path& temporary, const std::string& reason)
{
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw InOutError("Cannot create file \"" + file.string() + "\". " + reason);
}

}  // namespace

void writeFileAtomically(const fs::path& file, std::string_view bytes)
{
    if (file.filename().empty())
        throw InOutError("Cannot create file \"" + file.string() + "\". No file name given.");
    const fs::path temporary = temporaryNameBeside(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            fail(file, temporary, std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            fail(file, temporary, "The data could not be written.");
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error)
        fail(file, temporary, error.message());
}

}  // namespace ridgemark::platform
