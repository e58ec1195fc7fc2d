#pragma once
// One live-TV channel: what the IPTV screen lists and what the recent-channels list of the settings box
// keeps, in the JSON form below.

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavro::app {

struct IptvChannel {
    QString id;
    QString name;
    QString streamUrl;
    std::optional<QString> logoUrl;
    QString group = QStringLiteral("Uncategorized");
    std::optional<QString> channelNumber;
    QMap<QString, QString> headers;  // sent with every request for the stream

    // Two channels are the same channel when their id and stream address agree.
    bool operator==(const IptvChannel &other) const { return id == other.id && streamUrl == other.streamUrl; }
    // Every field compared, for tests and state that must see a renamed channel.
    bool sameFields(const IptvChannel &other) const;

    // Keys "id", "name", "streamUrl", "logoUrl", "group", "channelNumber", "headers"; absent optional
    // fields as null.
    QVariantMap toJson() const;
    // Lenient: every present value becomes text; never fails.
    static IptvChannel fromJson(const QVariantMap &json);
    QString toString() const;
};

size_t qHash(const IptvChannel &channel, size_t seed = 0) noexcept;

} // namespace tavro::app
