/*
 * Starts a detached copy of this executable with --capture --last to repeat the last region; a
 * failed start is reported on standard error.
 */
#include "app/ui/repeat_last_region.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace ql {

void RepeatLastRegion() {
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--capture"), QStringLiteral("--last")}))
        std::fprintf(stderr, "qinglan: cannot start %s --capture --last\n",
                     QCoreApplication::applicationFilePath().toLocal8Bit().constData());
}

}  // namespace ql
