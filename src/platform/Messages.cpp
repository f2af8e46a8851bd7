/*
 * Writes to the error stream, flushing each message so that it is out even if the process ends
 * right after.
 */
#include "platform/Messages.h"

#include <iostream>

namespace ridgemark::platform {

void Messages::reportErrorAtOnce(const std::string& text)
{
    std::cerr << kApplicationTitle << ": error: " << withDisplayLineBreaks(text) << std::endl;
}

void Messages::explain(const std::string& text) { std::cerr << kApplicationTitle << ": " << text << std::endl; }

std::string withDisplayLineBreaks(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\r\r\n" gives two line breaks: the first CR stands alone, the second takes the LF with
        // it.
        if (text[i] == '\r') {
            shown += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace ridgemark::platform
