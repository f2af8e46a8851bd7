/*
 * Lists the files of a source tree and checks its Markdown links by reading the documents as plain
 * lines. brokenLinks resolves each relative target against the document's own folder and, for a
 * target with an anchor, reads the named document again through anchorsOf, which turns headings
 * into anchors with headingAnchor. pathsDifferingOnlyInCase works on a list alone and does not
 * touch the disk. No call leaves state behind for the next.
 */
#include "SourceTree.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace ridgemark::testing {

namespace {

bool isBuildTree(const fs::path& folder) { return fs::exists(folder / "CMakeCache.txt"); }

std::string lowerAscii(std::string text)
{
    // std::tolower is undefined for negative values, hence the unsigned char; in the "C" locale
    // the bytes of UTF-8 letters pass through unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> lines(const fs::path& document)
{
    // Only "\n" ends a line here, so a "\r" before it stays in the line; headingAnchor drops it
    // from a heading.
    std::ifstream in(document, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + document.string());
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

bool isFence(const std::string& line)
{
    const auto first = line.find_first_not_of(' ');
    // The npos test must come first, since compare throws for a position past the end. A line
    // shorter than three marks simply compares unequal.
    return first != std::string::npos && (line.compare(first, 3, "```") == 0 || line.compare(first, 3, "~~~") == 0);
}

// The line without its code spans, which may hold text that only looks like a link.
std::string withoutCodeSpans(const std::string& line)
{
    static const std::regex span("`[^`]*`");
    return std::regex_replace(line, span, "");
}

std::set<std::string> anchorsOf(const fs::path& document)
{
    std::set<std::string> anchors;
    bool inCode = false;
    for (const std::string& line : lines(document)) {
        if (isFence(line)) {
            inCode = !inCode;
            continue;
        }
        if (inCode || line.empty() || line.front() != '#')
            continue;
        // "## A desk" gives position 2 and the heading "A desk"; "##" alone or "#define" is no
        // heading.
        const auto text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ')
            continue;
        const std::string anchor = headingAnchor(line.substr(text + 1));
        // A second heading of the same text gets "-1", a third "-2" and so on.
        std::string unique = anchor;
        // The loop also steps past a suffix that a real heading took: "A desk 1", "A desk", "A
        // desk" become "a-desk-1", "a-desk", "a-desk-2".
        for (int n = 1; anchors.count(unique) != 0; ++n)
            unique = anchor + "-" + std::to_string(n);
        anchors.insert(unique);
    }
    return anchors;
}

}  // namespace

std::vector<fs::path> sourcePaths(const fs::path& root)
{
    std::vector<fs::path> paths;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (entry->is_directory() && (entry->path().filename() == ".git" || isBuildTree(entry->path()))) {
            // Has to be called before the loop's increment, which would otherwise descend into the
            // folder. The root itself is not tested, only what lies under it.
            entry.disable_recursion_pending();
            continue;
        }
        paths.push_back(entry->path().lexically_relative(root));
    }
    // Directory iteration has no defined order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::vector<std::string>> pathsDifferingOnlyInCase(const std::vector<fs::path>& paths)
{
    // Groups come out in the order of their folded names, and the names within a group in the
    // order given.
    std::map<std::string, std::vector<std::string>> byFoldedName;
    for (const fs::path& path : paths)
        byFoldedName[lowerAscii(path.generic_string())].push_back(path.generic_string());
    std::vector<std::vector<std::string>> clashes;
    for (auto& [folded, names] : byFoldedName)
        if (names.size() > 1)
            clashes.push_back(names);
    return clashes;
}

std::string headingAnchor(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are parts of UTF-8 letters and are kept, so "ç" survives whole.
        if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(byte));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::vector<std::string> brokenLinks(const fs::path& document)
{
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    // Matches a scheme such as "https:" or "mailto:"; "docs/a.md" has no colon after its first
    // word and is checked as a path.
    static const std::regex otherSite("^[a-zA-Z][a-zA-Z0-9+.-]*:");
    std::vector<std::string> broken;
    const auto allLines = lines(document);
    bool inCode = false;
    for (std::size_t number = 0; number < allLines.size(); ++number) {
        const std::string& line = allLines[number];
        if (isFence(line)) {
            inCode = !inCode;
            continue;
        }
        if (inCode)
            continue;
        // Needs a name of its own, because the regex iterator keeps pointing into it during the
        // loop.
        const std::string text = withoutCodeSpans(line);
        for (auto match = std::sregex_iterator(text.begin(), text.end(), link); match != std::sregex_iterator();
             ++match) {
            const std::string target = (*match)[1];
            if (std::regex_search(target, otherSite))
                continue;
            const auto hash = target.find('#');
            // "docs/install.md#a-desk" splits at 15. Without "#", hash is npos and the whole
            // target is the file; "#ridgemark" leaves the file empty and means this document.
            const std::string file = target.substr(0, hash);
            const fs::path named = file.empty() ? document : document.parent_path() / file;
            std::string fault;
            // Existence is tested first, because anchorsOf throws for a file it cannot read.
            if (!fs::exists(named))
                fault = "names nothing";
            else if (hash != std::string::npos && !anchorsOf(named).count(target.substr(hash + 1)))
                fault = "names a heading that " + named.filename().string() + " does not have";
            if (!fault.empty())
                broken.push_back(document.string() + ":" + std::to_string(number + 1) + ": (" + target + ") " + fault);
        }
    }
    return broken;
}

}  // namespace ridgemark::testing
