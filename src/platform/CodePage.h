#pragma once

#include <string>
#include <string_view>

namespace ridgemark::platform {

// The system's 8-bit ("ANSI") code page. Texts inside the program are UTF-8; files,
// the database and the vendor library see 8-bit text in this code page.
class CodePage {
public:
    // name is an iconv encoding name such as "windows-1252". Throws std::invalid_argument
    // when iconv does not know it.
    explicit CodePage(std::string name = "windows-1252");
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    const std::string& name() const { return name_; }

    // What iconv makes of a code page's name: one byte a character with ASCII as it is (what
    // the program's files, database and reader library need), something else, or nothing.
    enum class Kind { EightBitAscii, Other, Unknown };
    static Kind kindOf(const std::string& name);

    // UTF-8 to 8-bit. A character that the code page lacks, or a byte that is not UTF-8,
    // becomes "?".
    std::string toAnsi(std::string_view utf8) const;
    // 8-bit to UTF-8. A byte that the code page leaves undefined becomes "?".
    std::string fromAnsi(std::string_view ansi) const;

private:
    std::string name_;
    void* toAnsi_;    // iconv_t
    void* fromAnsi_;  // iconv_t
};

}  // namespace ridgemark::platform
