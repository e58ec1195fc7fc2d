#pragma once
// A font whose family is installed nowhere, made at test time from one the system has: DejaVu Sans Mono
// (fonts-dejavu-core) with "DejaVu" renamed in its name table, so it is the family "Zqxjkv Sans Mono".
// Monospaced on purpose: text laid out in it is wider than in the proportional fallback.

#include <QByteArray>
#include <QString>

namespace ostrel::testing {

inline const QString kUninstalledFamily = QStringLiteral("Zqxjkv Sans Mono");

// The font file's bytes; empty when the source font is missing or not a font.
QByteArray uninstalledFamilyFont();

// Writes the font to `path` (parent folders created); false on failure.
bool writeUninstalledFamilyFont(const QString &path);

} // namespace ostrel::testing
