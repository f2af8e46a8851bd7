#pragma once

#include <filesystem>

namespace ridgemark::database {

// The file begins as a Firebird (or InterBase) database does: its first page is a header
// page that gives a page size and an on-disk structure version this engine family uses. Used
// where a database must never be taken for anything else before the program knows which
// database is its own.
bool beginsAsDatabase(const std::filesystem::path& file);

}  // namespace ridgemark::database
