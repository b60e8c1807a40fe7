/*
 * Picks one installed CJK font family and registers it as Qt's substitute for the two family names
 * the program asks for, so text asked for under those names renders with it.
 */
#include "graphics/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace ql {

QString YaheiFamily() { return QString::fromUtf8(kYaheiFamilyName); }
QString Gb2312Family() { return QStringLiteral("宋体"); }

QString InstallFontSubstitutions() {
    // The state lives in statics and the work runs once per process. A call before the application
    // exists returns without setting done, so a later call still tries.
    static bool done = false;
    static QString chosen;
    if (done || QGuiApplication::instance() == nullptr) return chosen;
    done = true;
    static const QStringList preferred = {
        QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans SC"),    QStringLiteral("Source Han Sans SC"),  QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("AR PL UMing CN"),
    };
    const QStringList installed = QFontDatabase::families();
    // The preferred families are tried in order; failing those, the first installed family
    // claiming Simplified Chinese.
    for (const QString& f : preferred) {
        if (installed.contains(f, Qt::CaseInsensitive)) {
            chosen = f;
            break;
        }
    }
    if (chosen.isEmpty()) {
        for (const QString& f : installed) {
            if (QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese)) {
                chosen = f;
                break;
            }
        }
    }
    if (chosen.isEmpty()) return chosen;
    for (const QString& name : {YaheiFamily(), Gb2312Family()}) {
        // Skipping an existing substitute keeps repeated entries out of Qt's substitution list.
        if (!QFont::substitutes(name).contains(chosen)) QFont::insertSubstitution(name, chosen);
    }
    return chosen;
}

}  // namespace ql
