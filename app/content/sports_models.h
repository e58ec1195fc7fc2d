#pragma once
// The live-sports board's records and the rules the sports service decides with: quality tiers, which
// addresses may be played directly, and which hosts are private or reserved.

#include "tavro_engine/engine_records.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavro::app {

struct SportsStreamSource {
    QString quality = QStringLiteral("HD");
    QString url;
    bool live = false;
    QString providerLabel;

    bool operator==(const SportsStreamSource &) const = default;
    // Throws ResponseFormatError when a field has the wrong JSON type.
    static SportsStreamSource fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct SportsEvent {
    QString id;
    QString name;
    QString category;
    std::optional<QString> league;
    qint64 matchTimestamp = 0;  // seconds since the Unix epoch, 0 when unknown
    std::optional<qint64> viewers;
    QList<SportsStreamSource> sources;  // feed order
    std::optional<QString> team1Name;
    std::optional<QString> team2Name;
    std::optional<QString> thumbnailUrl;
    QString source;

    bool operator==(const SportsEvent &) const = default;
    // Throws ResponseFormatError when a field has the wrong JSON type.
    static SportsEvent fromJson(const QJsonObject &json);
    bool isLive() const;
};

struct ResolvedSportsStream {
    QString url;
    std::optional<QString> referer;
    TextMap headers;
    std::optional<QString> sessionId;  // an engine proxy session

    bool operator==(const ResolvedSportsStream &) const = default;
};

// Rank of a quality text: 4k/2160p 6, fhd/1080p 5, 720p 4, hd 3, 540p 2, sd 1, anything else 2.
int sportsQualityTier(const QString &quality);

// Loopback, private, link-local, shared, multicast and reserved addresses, and names that only look like
// an IPv4 address. Names are public.
bool isPrivateOrReservedHost(const QString &host);

// An https address of an HLS playlist on a public host, which the player may open without a resolver.
bool isDirectPlayableHls(const QString &url);

} // namespace tavro::app
