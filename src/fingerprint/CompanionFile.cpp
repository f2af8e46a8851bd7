/*
 * Turns sample rows into tab-separated text and splits such a file back into fields. Saving and
 * loading share the naming function, so both arrive at the same companion path. The caller writes
 * the text to disk, and reading neither checks nor converts the fields: numbers go out, strings
 * come back.
 */
#include "fingerprint/CompanionFile.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ridgemark::fingerprint {

namespace fs = std::filesystem;

fs::path companionFileName(const fs::path& searchEngineFile)
{
    fs::path companion = searchEngineFile;
    if (companion.has_extension())
        return companion.replace_extension(".FID");
    companion += ".FID";
    return companion;
}

std::string companionFileText(const std::vector<CompanionRow>& rows)
{
    std::string text;
    for (const CompanionRow& row : rows)
        text += std::to_string(row.userId) + '\t' + std::to_string(row.fingerNumber) + '\t' +
                std::to_string(row.sampleNumber) + "\r\n";
    return text;
}

std::vector<QStringList> readCompanionFile(const fs::path& file, const platform::CodePage& codePage)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::InOutError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw platform::InOutError("Cannot read file \"" + file.string() + "\".");

    std::vector<QStringList> rows;
    std::size_t start = 0;
    while (start < content.size()) {
        // Either CR or LF ends a line, and a last line without a break runs to the end of the
        // content.
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        if (end > start)
            rows.push_back(QString::fromStdString(codePage.fromAnsi(std::string_view(content).substr(start, end - start)))
                               .split(QLatin1Char('\t')));
        // CR LF counts as one break. At the end of the content the comparison sees an empty rest,
        // so start becomes size + 1 and the loop ends.
        start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return rows;
}

}  // namespace ridgemark::fingerprint
