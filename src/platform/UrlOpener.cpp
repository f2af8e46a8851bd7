/*
 * Reads a typed target as a URL and passes it to the desktop, returning false at once for an
 * invalid one.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace ridgemark::platform {

bool DesktopUrlOpener::open(const QString& target)
{
    const QUrl url = QUrl::fromUserInput(target);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

UrlOpener& desktopUrlOpener()
{
    static DesktopUrlOpener opener;
    return opener;
}

}  // namespace ridgemark::platform
