/*
 * Turns WebVTT or SubRip text into numbered captions and shifts finished captions by a delay. Both
 * parse functions run the same block reader and differ only in whether markup tags are removed.
 * The reader unifies line ends, gathers lines until a blank one, then makes a cue of the gathered
 * block or drops it. Times are in microseconds.
 */
#include "content/caption_file.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace tavro::app {

// A cue pushed wholly below zero stays in the list as 0 to 0, so count and numbers never change.
// With an offset of -2,000,000, a cue from 1,500,000 to 3,000,000 becomes 0 to 1,000,000.
QList<Caption> OffsetCaptionFile::captions() const {
    QList<Caption> list = m_inner->captions();
    if (m_offsetUs == 0) return list;
    for (Caption &caption : list) {
        caption.startUs = std::max<qint64>(0, caption.startUs + m_offsetUs);
        caption.endUs = std::max<qint64>(0, caption.endUs + m_offsetUs);
    }
    return list;
}

namespace {

// [hh:]mm:ss(.|,)mmm; the hour field may be longer than two digits.
std::optional<qint64> parseTime(QStringView text) {
    static const QRegularExpression time(QStringLiteral("^(?:(\\d+):)?(\\d{1,2}):(\\d{1,2})[.,](\\d{1,3})$"));
    const QString trimmed = text.trimmed().toString();
    const auto m = time.match(trimmed);
    if (!m.hasMatch()) return std::nullopt;
    const qint64 hours = m.capturedView(1).isEmpty() ? 0 : m.capturedView(1).toLongLong();
    const qint64 minutes = m.capturedView(2).toLongLong();
    const qint64 seconds = m.capturedView(3).toLongLong();
    // The digits are a decimal fraction, so zeros go on the right: ".5" is 500 ms, not 5.
    QString fraction = m.captured(4);
    while (fraction.size() < 3) fraction.append(QLatin1Char('0'));
    const qint64 millis = fraction.toLongLong();
    if (hours > 1'000'000) return std::nullopt;  // keeps the sum far from overflow
    // "01:02:03.5" gives 3723 seconds and 500 ms, so 3,723,500,000.
    return ((hours * 60 + minutes) * 60 + seconds) * 1'000'000 + millis * 1000;
}

QList<Caption> parseBlocks(const QString &text, bool stripTags) {
    static const QRegularExpression tags(QStringLiteral("<[^>\\n]*>"));
    QString normalized = text;
    // Pairs go first; otherwise each CRLF would become two line feeds and the empty line between
    // them would split every block.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QList<Caption> out;
    QStringList block;
    const auto flush = [&] {
        // Lines above the timing line, such as a cue identifier, are ignored; the text is what
        // follows it.
        const auto timing = std::find_if(block.cbegin(), block.cend(),
                                         [](const QString &line) { return line.contains(QLatin1String("-->")); });
        if (timing != block.cend()) {
            const qsizetype arrow = timing->indexOf(QLatin1String("-->"));
            const QStringView start = QStringView(*timing).left(arrow);
            // Cue settings ("align:start …") follow the end time after white space.
            QStringView rest = QStringView(*timing).mid(arrow + 3).trimmed();
            const qsizetype space = rest.indexOf(QLatin1Char(' '));
            const QStringView end = space < 0 ? rest : rest.left(space);
            const auto startUs = parseTime(start);
            const auto endUs = parseTime(end);
            if (startUs && endUs) {
                QString body = QStringList(timing + 1, block.cend()).join(QLatin1Char('\n'));
                if (stripTags) body.remove(tags);
                // Numbered by position in the result, so a dropped block leaves no gap.
                out.append(Caption{int(out.size() + 1), *startUs, *endUs, body});
            }
        }
        block.clear();
    };
    for (const QStringView line : QStringView(normalized).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            flush();
        } else {
            block.append(line.toString());
        }
    }
    // The last block may have no blank line after it. Flushing an empty block adds nothing.
    flush();
    return out;
}

} // namespace

std::shared_ptr<const CaptionFile> parseWebVtt(const QString &text) {
    return std::make_shared<ParsedCaptionFile>(parseBlocks(text, true));
}

std::shared_ptr<const CaptionFile> parseSubRip(const QString &text) {
    return std::make_shared<ParsedCaptionFile>(parseBlocks(text, false));
}

} // namespace tavro::app
