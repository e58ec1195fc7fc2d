#include "content/playback_source.h"

#include <QStringView>
#include <QUrl>

namespace tavro::app {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The digits at `at`, as a 64-bit number; nothing when there are none or they do not fit.
std::optional<qint64> numberAt(QStringView text, qsizetype at, qsizetype *end = nullptr) {
    qsizetype stop = at;
    while (stop < text.size() && isAsciiDigit(text[stop])) ++stop;
    if (end) *end = stop;
    if (stop == at) return std::nullopt;
    bool ok = false;
    const qint64 value = text.mid(at, stop - at).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The first "RESOLUTION=<digits>x<digits>" of a tag line: its height.
std::optional<qint64> heightOf(QStringView line) {
    static constexpr QStringView kKey = u"RESOLUTION=";
    for (qsizetype at = line.indexOf(kKey); at >= 0; at = line.indexOf(kKey, at + 1)) {
        qsizetype end = 0;
        const qsizetype width = at + kKey.size();
        numberAt(line, width, &end);
        if (end == width || end >= line.size() || line[end] != u'x' || end + 1 >= line.size() || !isAsciiDigit(line[end + 1]))
            continue;
        return numberAt(line, end + 1);
    }
    return std::nullopt;
}

// The first "BANDWIDTH=<digits>" that starts the line or follows ',', ':' or white space, so that
// AVERAGE-BANDWIDTH= (another attribute) is never read as it.
std::optional<qint64> bandwidthOf(QStringView line) {
    static constexpr QStringView kKey = u"BANDWIDTH=";
    for (qsizetype at = line.indexOf(kKey); at >= 0; at = line.indexOf(kKey, at + 1)) {
        if (at > 0) {
            const QChar before = line[at - 1];
            const bool space = before == u' ' || before == u'\t' || before == u'\n' || before == u'\r' || before == u'\f' ||
                               before == u'\v';
            if (before != u',' && before != u':' && !space) continue;
        }
        const qsizetype digits = at + kKey.size();
        if (digits < line.size() && isAsciiDigit(line[digits])) return numberAt(line, digits);
    }
    return std::nullopt;
}

// The next line of `text` from `*at` (without its '\n'), trimmed; `*at` moves past it.
QStringView nextLine(QStringView text, qsizetype *at) {
    const qsizetype start = *at;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    *at = end + 1;
    return text.mid(start, end - start).trimmed();
}

} // namespace

QList<StreamVariant> parseMasterVariants(const QString &url, const QString &body, const TextMap &headers) {
    static constexpr QStringView kTag = u"#EXT-X-STREAM-INF:";
    const QUrl base(url);
    const QStringView text(body);
    QList<StreamVariant> out;
    // One allocation for the list: growing a list of records this size copies them more than once.
    out.reserve(text.count(kTag));
    qsizetype at = 0;
    while (at <= text.size()) {
        const QStringView line = nextLine(text, &at);
        if (!line.startsWith(kTag)) continue;
        // The entry's URI is the next non-empty line; a tag there leaves the entry without one, and the walk
        // goes on from that tag.
        qsizetype look = at;
        QStringView uri;
        while (look <= text.size() && uri.isEmpty()) uri = nextLine(text, &look);
        if (uri.isEmpty() || uri.startsWith(u'#')) continue;
        StreamVariant variant;
        variant.url = base.resolved(QUrl(uri.toString())).toString();
        variant.headers = headers;
        variant.height = heightOf(line);
        variant.declaredBandwidthBps = bandwidthOf(line);
        out.append(std::move(variant));
        at = look;
    }
    return out;
}

} // namespace tavro::app
