/*
 * Scans SQL text character by character, without a full parser, to turn named parameters into
 * positional ones and to cut off an ORDER BY. Both scans step over literals, quoted identifiers
 * and comments as whole runs, so a colon, comma or keyword inside one has no effect. What
 * toPositional returns suits replacePlaceholders, which relies on the offsets being in ascending
 * order. No state is kept between calls.
 */
#include "database/SqlText.h"

#include "database/DatabaseError.h"
#include "platform/Conversions.h"

namespace ridgemark::database {

namespace {

// Serves parameter names and word boundaries alike: since "_" counts, ORDER_ID is not taken for
// the word ORDER.
bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The index just past a quoted run that starts at begin with quote (doubled quotes stay inside).
std::size_t skipQuoted(std::string_view text, std::size_t begin, char quote)
{
    std::size_t at = begin + 1;
    while (at < text.size()) {
        if (text[at] == quote) {
            // In 'it''s' the quotes at 3 and 4 are passed over together and the one at 6 ends the
            // run, giving 7. An unclosed quote runs to the end of the text.
            if (at + 1 < text.size() && text[at + 1] == quote) {
                at += 2;
                continue;
            }
            return at + 1;
        }
        ++at;
    }
    return text.size();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The index just past a literal, quoted identifier or comment that starts at `at`, or `at`
// when none starts there.
std::size_t skipNonCode(std::string_view text, std::size_t at)
{
    const char c = text[at];
    if (c == '\'' || c == '"')
        return skipQuoted(text, at, c);
    if (text.substr(at, 2) == "--") {
        const auto end = text.find('\n', at);
        // The newline is not part of the run: the caller's scan meets it next, as a blank.
        return end == std::string_view::npos ? text.size() : end;
    }
    if (text.substr(at, 2) == "/*") {
        const auto end = text.find("*/", at + 2);
        return end == std::string_view::npos ? text.size() : end + 2;
    }
    return at;
}

// The word of name characters that starts at `at` matches `word` (any letter case) and stands
// alone.
bool wordAt(std::string_view text, std::size_t at, std::string_view word)
{
    // The length is tested before substr and before the character after the word is read, so `at`
    // may equal the text's size, as when a statement ends right after ORDER.
    return (at == 0 || !isNameCharacter(text[at - 1])) && at + word.size() <= text.size()
           && sameName(text.substr(at, word.size()), word)
           && (at + word.size() == text.size() || !isNameCharacter(text[at + word.size()]));
}

}  // namespace

// The body is a view into the caller's text, which must outlive it; the items are copies. In
// "select a, b from t order by a, b desc" the comma at 8 is dropped when ORDER BY is met at 19,
// and the one at 29 parts the items "a" and "b desc".
OrderedStatement splitOrder(std::string_view statement)
{
    // Where the last ORDER BY at the outer level starts, and the commas of the outer level
    // after it.
    std::size_t order = std::string_view::npos;
    std::vector<std::size_t> commas;
    int depth = 0;
    for (std::size_t at = 0; at < statement.size();) {
        if (const std::size_t past = skipNonCode(statement, at); past != at) {
            at = past;
            continue;
        }
        const char c = statement[at];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && c == ',') {
            commas.push_back(at);
        } else if (depth == 0 && wordAt(statement, at, "ORDER")) {
            std::size_t by = at + 5;
            while (by < statement.size() && isBlank(statement[by]))
                ++by;
            if (wordAt(statement, by, "BY")) {
                order = at;
                commas.clear();
                at = by + 2;
                continue;
            }
        }
        ++at;
    }
    if (order == std::string_view::npos)
        return {statement, {}};
    // Only blanks were accepted between ORDER and BY, so the first other character is the start of
    // BY and this search finds it.
    std::size_t itemStart = statement.find_first_not_of(" \t\r\n", order + 5);
    itemStart += 2;  // past BY
    OrderedStatement split{statement.substr(0, order), {}};
    // The end of the statement closes the last item as a comma would.
    commas.push_back(statement.size());
    for (const std::size_t comma : commas) {
        split.orderItems.emplace_back(trimmed(statement.substr(itemStart, comma - itemStart)));
        itemStart = comma + 1;
    }
    return split;
}

std::string upperName(std::string_view name) { return platform::UpperCaseAscii(name); }

bool sameName(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && upperName(left) == upperName(right);
}

// Each use of a name gets its own entry: "a=:id and b=:Id" becomes "a=? and b=?" with the names ID
// and ID and the offsets 2 and 10.
PositionalStatement toPositional(std::string_view statement)
{
    PositionalStatement result;
    result.text.reserve(statement.size());
    std::size_t at = 0;
    while (at < statement.size()) {
        const char c = statement[at];
        std::size_t end = at + 1;
        if (c == '\'' || c == '"') {
            end = skipQuoted(statement, at, c);
        } else if (c == '-' && statement.substr(at, 2) == "--") {
            end = statement.find('\n', at);
            end = end == std::string_view::npos ? statement.size() : end;
        } else if (c == '/' && statement.substr(at, 2) == "/*") {
            end = statement.find("*/", at + 2);
            end = end == std::string_view::npos ? statement.size() : end + 2;
        } else if (c == '?') {
            throw DatabaseError("positional parameters (?) are not supported; name the parameter (:NAME)");
        } else if (c == ':' && at + 1 < statement.size() && isNameCharacter(statement[at + 1])) {
            end = at + 1;
            while (end < statement.size() && isNameCharacter(statement[end]))
                ++end;
            // Taken before the "?" is appended, so the size is the index it will have.
            result.offsets.push_back(result.text.size());
            result.names.push_back(upperName(statement.substr(at + 1, end - at - 1)));
            result.text += '?';
            at = end;
            continue;
        }
        result.text.append(statement.substr(at, end - at));
        at = end;
    }
    return result;
}

// The offsets fit statement.text only: a replacement longer than one character shifts whatever
// follows it in the returned text.
std::string replacePlaceholders(const PositionalStatement& statement, const std::vector<std::string>& replacements)
{
    std::string text;
    std::size_t copied = 0;
    for (std::size_t index = 0; index < statement.offsets.size(); ++index) {
        // A skipped "?" is not lost: `copied` stays behind it, and the next append carries it
        // along.
        if (index >= replacements.size() || replacements[index].empty())
            continue;
        text.append(statement.text, copied, statement.offsets[index] - copied);
        text += replacements[index];
        copied = statement.offsets[index] + 1;
    }
    text.append(statement.text, copied);
    return text;
}

}  // namespace ridgemark::database
