#include "platform/AtomicFile.h"

#include "platform/Errors.h"

#include <QSaveFile>

namespace ridgemark::platform {

namespace fs = std::filesystem;

void writeFileAtomically(const fs::path& file, std::string_view bytes)
{
    const auto fail = [&](const std::string& reason) {
        throw InOutError("Cannot create file \"" + file.string() + "\". " + reason);
    };
    if (file.filename().empty())
        fail("No file name given.");
    // QSaveFile writes beside the file under a temporary name, flushes the data to the disk
    // and only then renames it into place; on any failure it removes the temporary file.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString().toStdString());
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail(out.errorString().toStdString());
    if (!out.commit())
        fail(out.errorString().toStdString());
}

}  // namespace ridgemark::platform
