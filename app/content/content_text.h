#pragma once
// Text rules the content services share. The outside feeds these services read (subtitle files, M3U
// playlists, catalogue replies) were shaped by web tooling, so "white space" here is the web's: every
// Unicode space separator and line break plus U+FEFF, which is how a byte-order mark in front of a
// header or a playlist tag disappears.

#include <QString>
#include <QStringView>

namespace tavro::app::content {

inline bool isWideSpace(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

inline QString trimWide(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWideSpace(text[begin])) ++begin;
    while (end > begin && isWideSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

inline QString trimLeftWide(QStringView text) {
    qsizetype begin = 0;
    while (begin < text.size() && isWideSpace(text[begin])) ++begin;
    return text.mid(begin).toString();
}

// The character class of "\s" as the web's regular expressions read it. PCRE's own \s is ASCII-only
// unless Unicode properties are switched on, and switching them on would also widen \d to every script's
// digits, so patterns spell the class out instead.
inline constexpr char kWebSpaceClass[] =
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

} // namespace tavro::app::content
