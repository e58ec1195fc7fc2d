#pragma once
// The program's arguments as the application receives them: every argument after the program name, in
// order, decoded as UTF-8. An argument that is not valid UTF-8 becomes an empty string; one longer than
// 32,767 UTF-16 code units is cut to its first 32,767 (one fewer when the cut would split a surrogate
// pair, so the result stays valid text).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrel::platform {

inline constexpr qsizetype kMaxArgumentUnits = 32767;

QString argumentFromBytes(const QByteArray &bytes);
QStringList commandLineArguments(int argc, const char *const *argv);

} // namespace ostrel::platform
