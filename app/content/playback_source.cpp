#include "content/playback_source.h"

#include <QRegularExpression>
#include <QUrl>

namespace tavro::app {

QList<StreamVariant> parseMasterVariants(const QString &url, const QString &body, const TextMap &headers) {
    // "BANDWIDTH=" must start an attribute: AVERAGE-BANDWIDTH= is another attribute.
    static const QRegularExpression bandwidth(QStringLiteral("(?:^|[,:\\s])BANDWIDTH=(\\d+)"));
    static const QRegularExpression resolution(QStringLiteral("RESOLUTION=(\\d+)x(\\d+)"));
    const QUrl base(url);
    const QStringList lines = body.split(QLatin1Char('\n'));
    QList<StreamVariant> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (!line.startsWith(QLatin1String("#EXT-X-STREAM-INF:"))) continue;
        qsizetype next = i + 1;
        while (next < lines.size() && lines[next].trimmed().isEmpty()) ++next;
        if (next >= lines.size()) break;
        const QString uri = lines[next].trimmed();
        if (uri.startsWith(QLatin1Char('#'))) continue;  // the next tag is looked at on its own turn
        StreamVariant variant;
        variant.url = base.resolved(QUrl(uri)).toString();
        variant.headers = headers;
        if (const auto m = resolution.match(line); m.hasMatch()) {
            bool ok = false;
            const qint64 height = m.captured(2).toLongLong(&ok);
            if (ok) variant.height = height;
        }
        if (const auto m = bandwidth.match(line); m.hasMatch()) {
            bool ok = false;
            const qint64 bps = m.captured(1).toLongLong(&ok);
            if (ok) variant.declaredBandwidthBps = bps;
        }
        out.append(std::move(variant));
        i = next;
    }
    return out;
}

} // namespace tavro::app
