/*
 * Compares the application style's name with "windows", ignoring case; a missing style counts as
 * themed.
 */
#include "platform/DesktopTheme.h"

#include <QApplication>
#include <QStyle>

namespace ridgemark::platform {

bool visualThemesInUse()
{
    const QStyle* style = QApplication::style();
    return style == nullptr || style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

}  // namespace ridgemark::platform
