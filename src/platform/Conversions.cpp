/*
 * Turns decimal text into 32-bit numbers and offers byte-wise text helpers. Both number parsers
 * work alike: they step over a leading plus, let from_chars read the digits and demand that it
 * stops exactly at the end, so "12 " or "" throws.
 */
#include "platform/Conversions.h"

#include "platform/Errors.h"

#include <QStringDecoder>
#include <charconv>
#include <cstdint>

namespace ridgemark::platform {

std::int32_t StrToInt(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // "+-5" keeps its plus, so from_chars rejects it instead of reading -5.
    if (first != last && *first == '+' && (last - first < 2 || first[1] != '-'))
        ++first;  // from_chars takes a minus sign only
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (first == last || error != std::errc{} || end != last)
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::uint32_t StrTo32BitPattern(std::string_view text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && (last - first < 2 || first[1] != '-'))
        ++first;
    // 64 bits hold both the negative and the unsigned range, so the limits can be checked before
    // the cast wraps -5 to 4294967291.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (first == last || error != std::errc{} || end != last || value < INT32_MIN || value > UINT32_MAX)
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<std::uint32_t>(value);
}

std::string_view Trim(std::string_view text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // trimmed. The result still points into the caller's text.
    const auto isBlankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string UpperCaseAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool IsUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result becomes a QString, so hasError() depends on this
    // otherwise unread variable.
    const QString decoded = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

}  // namespace ridgemark::platform
