#include "database/DatabaseFileHeader.h"

#include "platform/FileContents.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ridgemark::database {

namespace {

// The header page: its page header (type 1 at byte 0), then from byte 16 the page size and
// the on-disk structure version, both 16-bit numbers as the machine that made it writes them.
constexpr std::size_t kHeaderBytes = 20;
constexpr unsigned char kHeaderPageType = 1;
constexpr std::uint16_t kFirebirdFlag = 0x8000;

std::uint16_t number16(const std::string& bytes, std::size_t at, bool littleEndian)
{
    const auto low = static_cast<unsigned char>(bytes[littleEndian ? at : at + 1]);
    const auto high = static_cast<unsigned char>(bytes[littleEndian ? at + 1 : at]);
    return static_cast<std::uint16_t>(low | (high << 8));
}

bool isPageSize(std::uint16_t size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192 || size == 16384 || size == 32768;
}

// ODS 8 to 13: InterBase 4 and 5, Firebird 1 to 5.
bool isStructureVersion(std::uint16_t version)
{
    const std::uint16_t major = version & static_cast<std::uint16_t>(~kFirebirdFlag);
    return major >= 8 && major <= 13;
}

}  // namespace

bool beginsAsDatabase(const std::filesystem::path& file)
{
    const std::string bytes = platform::leadingBytes(file, kHeaderBytes);
    if (bytes.size() < kHeaderBytes || static_cast<unsigned char>(bytes[0]) != kHeaderPageType)
        return false;
    for (const bool littleEndian : {true, false})
        if (isPageSize(number16(bytes, 16, littleEndian)) && isStructureVersion(number16(bytes, 18, littleEndian)))
            return true;
    return false;
}

bool holdsDatabasePages(const std::filesystem::path& file)
{
    constexpr unsigned char kLastPageType = 10;  // header, page inventory, transactions, ... SCN pages
    constexpr std::uintmax_t kSmallestPage = 1024;
    const std::string bytes = platform::leadingBytes(file, 1);
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) < kHeaderPageType
        || static_cast<unsigned char>(bytes[0]) > kLastPageType)
        return false;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size >= kSmallestPage && size % kSmallestPage == 0;
}

bool beginsAsBackup(const std::filesystem::path& file)
{
    // Firebird 3 writes format 10; InterBase and Firebird of every version so far, 1 to 11.
    constexpr std::size_t kLeading = 7;
    constexpr unsigned char kLatestFormat = 32;
    const std::string bytes = platform::leadingBytes(file, kLeading);
    return bytes.size() == kLeading && bytes.starts_with(std::string_view("\x00\x02\x04", 3)) && bytes[3] != 0
        && static_cast<unsigned char>(bytes[3]) <= kLatestFormat && bytes.substr(4) == std::string(3, '\0');
}

}  // namespace ridgemark::database
