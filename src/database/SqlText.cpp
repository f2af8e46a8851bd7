#include "database/SqlText.h"

#include "database/DatabaseError.h"
#include "platform/Conversions.h"

namespace ridgemark::database {

namespace {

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

}  // namespace

std::string upperName(std::string_view name) { return platform::UpperCaseAscii(name); }

bool sameName(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && upperName(left) == upperName(right);
}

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

std::string replacePlaceholders(const PositionalStatement& statement, const std::vector<std::string>& replacements)
{
    std::string text;
    std::size_t copied = 0;
    for (std::size_t index = 0; index < statement.offsets.size(); ++index) {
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
