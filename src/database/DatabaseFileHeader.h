#pragma once

#include <filesystem>

namespace ridgemark::database {

// The file begins as a Firebird (or InterBase) database does: its first page is a header
// page that gives a page size and an on-disk structure version this engine family uses. Used
// where a database must never be taken for anything else before the program knows which
// database is its own.
bool beginsAsDatabase(const std::filesystem::path& file);

// The file holds a database's pages without being a database itself: a backup's delta file
// (nbackup's <database>.delta) or a copy of pages, whose first page may be of any type. Its
// first byte is a page type the engine uses (1 to 10) and its size a whole number of pages
// of at least the smallest page size; no text, JPEG or bitmap begins so.
bool holdsDatabasePages(const std::filesystem::path& file);

// The file begins as a backup that gbak makes: its first record holds the backup program's
// attributes, the first of them the backup format (record 0, attribute 2, four bytes of a
// small version number, least significant first).
bool beginsAsBackup(const std::filesystem::path& file);

}  // namespace ridgemark::database
