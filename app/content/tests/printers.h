#pragma once
// Readable failure messages for the records these tests compare.

#include "content/caption_file.h"

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavro::app {
inline void PrintTo(const Caption &c, std::ostream *os) {
    *os << "#" << c.number << " " << c.startUs << "-" << c.endUs << " \"" << c.text.toStdString() << '"';
}
} // namespace tavro::app
