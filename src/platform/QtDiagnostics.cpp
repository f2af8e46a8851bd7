/*
 * Installs a process-wide Qt message handler that drops everything but fatal messages, whose bare
 * text goes to stderr in the local encoding.
 */
#include "platform/QtDiagnostics.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace ridgemark::platform {

void keepQtDiagnosticsOffTheErrorStream()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
}

}  // namespace ridgemark::platform
