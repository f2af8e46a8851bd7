#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace ridgemark::platform {

namespace {

iconv_t openConverter(const std::string& to, const std::string& from)
{
    iconv_t converter = ::iconv_open(to.c_str(), from.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::invalid_argument("unknown code page: " + (to == "UTF-8" ? from : to));
    return converter;
}

// How many bytes of the UTF-8 character at the start of text to give up as one "?": the
// lead byte and the continuation bytes that follow it, so a broken sequence never swallows
// the character after it.
std::size_t utf8CharacterLength(const char* text, std::size_t available)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t length = 1;
    while (length < expected && length < available
           && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Converts the whole input; every character the target cannot take becomes "?".
std::string convert(void* handle, std::string_view input, bool inputIsUtf8)
{
    auto converter = static_cast<iconv_t>(handle);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    std::string output;
    output.reserve(input.size() + input.size() / 2);
    char buffer[1024];
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        output.append(buffer, out);
        if (result != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace the offending character and go on after it.
        const std::size_t skip = inputIsUtf8 ? utf8CharacterLength(in, inLeft) : 1;
        in += skip;
        inLeft -= skip;
        output += '?';
    }
    // A code page may hold a letter back for an accent that could follow (windows-1258):
    // whatever is held back is the input's last character.
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, out);
    return output;
}

}  // namespace

CodePage::Kind CodePage::kindOf(const std::string& name)
{
    iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return Kind::Unknown;
    Kind kind = Kind::EightBitAscii;
    for (int byte = 0; byte < 256 && kind == Kind::EightBitAscii; ++byte) {
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        char out[8];
        char* input = &in;
        char* output = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        std::size_t result = ::iconv(converter, &input, &inLeft, &output, &outLeft);
        // A letter held back for an accent that could follow (windows-1258) comes out here.
        if (result != static_cast<std::size_t>(-1))
            result = ::iconv(converter, nullptr, nullptr, &output, &outLeft);
        const std::size_t produced = sizeof out - outLeft;
        if (byte < 0x80) {
            // ASCII must stay itself, one byte for one byte.
            if (result == static_cast<std::size_t>(-1) || produced != 1 || out[0] != in)
                kind = Kind::Other;
        } else if (result == static_cast<std::size_t>(-1) && errno == EINVAL) {
            kind = Kind::Other;  // the first byte of a longer character
        }
    }
    ::iconv_close(converter);
    return kind;
}

CodePage::CodePage(std::string name)
    : name_(std::move(name)), toAnsi_(openConverter(name_, "UTF-8"))
{
    try {
        fromAnsi_ = openConverter("UTF-8", name_);
    } catch (...) {
        ::iconv_close(static_cast<iconv_t>(toAnsi_));
        throw;
    }
}

CodePage::~CodePage()
{
    ::iconv_close(static_cast<iconv_t>(toAnsi_));
    ::iconv_close(static_cast<iconv_t>(fromAnsi_));
}

std::string CodePage::toAnsi(std::string_view utf8) const { return convert(toAnsi_, utf8, true); }

std::string CodePage::fromAnsi(std::string_view ansi) const { return convert(fromAnsi_, ansi, false); }

}  // namespace ridgemark::platform
