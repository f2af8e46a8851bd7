#pragma once

#include <QString>

namespace ridgemark::platform {

// Hands a target (a web address, a "mailto:" address, a file) to the desktop, which opens it
// with the program the user chose for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the desktop took the target; nothing is shown either way.
    virtual bool open(const QString& target) = 0;
};

// The desktop's own handler (QDesktopServices). A target without a scheme, such as
// "www.example.com", is read the way a person would type it into a browser.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QString& target) override;
};

// The desktop opener that controls use unless told otherwise; it holds no state.
UrlOpener& desktopUrlOpener();

}  // namespace ridgemark::platform
