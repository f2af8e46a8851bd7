#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::database {

// A statement with named parameters (":ARQUIVO") rewritten for the C API, which knows only
// positional ones ("?"). Names are compared without regard to letter case.
struct PositionalStatement {
    std::string text;                       // the statement with "?" in place of each name
    std::vector<std::string> names;         // the upper-case name of each "?", in order
    std::vector<std::size_t> offsets;       // where each "?" stands in text
};

// Finds ":NAME" markers outside string literals, quoted identifiers and comments. A name is
// letters, digits, "_" and "$". A "?" of its own is refused (DatabaseError), since the
// layer binds by name only.
PositionalStatement toPositional(std::string_view statement);

// The statement with each "?" whose replacement is not empty replaced by that text
// (for example "CAST(? AS VARCHAR(200) CHARACTER SET WIN1252)").
std::string replacePlaceholders(const PositionalStatement& statement, const std::vector<std::string>& replacements);

// A statement cut before its own last ORDER BY (one at the outer level, outside parentheses,
// literals and comments, and ending the statement): its body and each item of the order
// as written ("biometrica_matricula", "nome DESC"). No items when it has no such order.
struct OrderedStatement {
    std::string_view body;
    std::vector<std::string> orderItems;
};
OrderedStatement splitOrder(std::string_view statement);

// ASCII upper case, for names.
std::string upperName(std::string_view name);
bool sameName(std::string_view left, std::string_view right);

}  // namespace ridgemark::database
