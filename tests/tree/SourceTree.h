#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::testing {

// Every file and folder under root, relative to it, in a stable order; version control's
// folder and build trees (a folder that holds CMakeCache.txt) are left out.
std::vector<std::filesystem::path> sourcePaths(const std::filesystem::path& root);

// Groups of paths that differ only in letter case, which a checkout on Windows or macOS
// cannot hold side by side.
std::vector<std::vector<std::string>> pathsDifferingOnlyInCase(const std::vector<std::filesystem::path>& paths);

// The anchor a Markdown heading gets, as the usual renderers make it: lower case, blanks
// to hyphens, punctuation other than hyphens and underscores dropped.
std::string headingAnchor(const std::string& heading);

// The links of a Markdown document that do not resolve: a relative target that names no
// file or folder, or an anchor that no heading of its document has. Links inside code
// (fenced blocks and `spans`) and to other sites are not looked at. Each entry names the
// document, its line and the link.
std::vector<std::string> brokenLinks(const std::filesystem::path& document);

}  // namespace ridgemark::testing
