#include "content/m3u_parser.h"

#include "content/content_text.h"

#include <QHash>

#include <algorithm>

namespace tavro::app {

namespace {

bool isKeyChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Every key="value" in the line (key of ASCII letters, digits, "_" and "-"; value without a double quote),
// as the pattern ([A-Za-z0-9_-]+)="([^"]*)" finds them from left to right. Written out so a long run of
// key characters without "=" is passed once instead of being retried from each of its characters.
QHash<QString, QString> attributesOf(QStringView line) {
    QHash<QString, QString> attributes;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isKeyChar(line[i])) {
            ++i;
            continue;
        }
        const qsizetype keyStart = i;
        while (i < n && isKeyChar(line[i])) ++i;
        if (i + 1 < n && line[i] == QLatin1Char('=') && line[i + 1] == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 2);
            if (close >= 0) {
                attributes.insert(line.mid(keyStart, i - keyStart).toString(), line.mid(i + 2, close - i - 2).toString());
                i = close + 1;
            }
        }
    }
    return attributes;
}

QString attribute(const QHash<QString, QString> &attributes, const char *key) {
    return content::trimWide(attributes.value(QLatin1String(key)));
}

} // namespace

QList<IptvChannel> parseM3uPlaylist(const QString &text) {
    QList<IptvChannel> channels;
    // Every channel needs an entry line and an address line, so the smaller count bounds the output;
    // reserving it saves moving the records on every growth of a large list.
    const QStringView all(text);
    channels.reserve(std::min(all.count(QLatin1String("#EXTINF:")), all.count(QLatin1String("http"))));
    QHash<QString, QString> attributes;
    QMap<QString, QString> options;
    std::optional<QString> title;
    bool pending = false;

    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        const QString line = content::trimWide(raw);  // also drops the "\r" of "\r\n" and a byte-order mark
        if (line.isEmpty() || line.startsWith(QLatin1String("#EXTM3U"))) continue;
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            attributes = attributesOf(line);
            const qsizetype comma = line.lastIndexOf(QLatin1Char(','));
            title.reset();
            if (comma >= 0 && comma < line.size() - 1) title = content::trimWide(QStringView(line).mid(comma + 1));
            options.clear();
            pending = true;
            continue;
        }
        if (line.startsWith(QLatin1String("#EXTVLCOPT:"))) {
            if (!pending) continue;
            const QString option = line.mid(11).trimmed();
            const qsizetype eq = option.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            const QString key = option.left(eq).trimmed().toLower();
            const QString value = option.mid(eq + 1).trimmed();
            if (key == QLatin1String("http-user-agent")) options.insert(QStringLiteral("User-Agent"), value);
            else if (key == QLatin1String("http-referrer")) options.insert(QStringLiteral("Referer"), value);
            continue;
        }
        if (line.startsWith(QLatin1Char('#')) || !pending) continue;
        if (!line.startsWith(QLatin1String("http://")) && !line.startsWith(QLatin1String("https://"))) continue;

        IptvChannel channel;
        const QString tvgName = attribute(attributes, "tvg-name");
        channel.name = title && !title->isEmpty() ? *title : tvgName;
        QString id = attribute(attributes, "tvg-id");
        if (id.isEmpty()) id = attribute(attributes, "channel-id");
        channel.id = id.isEmpty() ? channel.name + QLatin1Char('|') + line : id;
        channel.streamUrl = line;
        if (const QString logo = attribute(attributes, "tvg-logo"); !logo.isEmpty()) channel.logoUrl = logo;
        if (const QString number = attribute(attributes, "tvg-chno"); !number.isEmpty()) channel.channelNumber = number;
        const QString group = attribute(attributes, "group-title");
        channel.group = group.isEmpty() ? QStringLiteral("Uncategorized") : group;
        channel.headers = options;
        channels.append(std::move(channel));

        attributes.clear();
        options.clear();
        title.reset();
        pending = false;
    }
    return channels;
}

} // namespace tavro::app
