// Font families the program asks for by name, and their mapping onto the installed CJK font: fontconfig
// knows neither "微软雅黑" nor "宋体", so both are substituted and still asked for by name.
#pragma once

#include <QFont>
#include <QString>

namespace ql {

// The family the program asks for everywhere, the overlay's label font included.
inline constexpr char kYaheiFamilyName[] = "微软雅黑";
QString YaheiFamily();
// The family asked for where a window wants "a font of the GB2312 character set" without naming one.
QString Gb2312Family();

// Maps both families onto an installed CJK family, once a QGuiApplication exists (does nothing
// before). Returns the family they now resolve to (empty when no CJK family was found). The first call
// with an application does the work; later calls return its answer.
QString InstallFontSubstitutions();

}  // namespace ql
