#pragma once
// One selectable server of a title as the player's source picker sees it, and the small text helpers the
// sports sources label themselves with.

#include "tavro_engine/engine_records.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app {

// What a source's resolver hands the player.
struct PlaybackStreamInfo {
    QString url;
    TextMap headers;
    std::optional<QString> sessionId;  // an engine proxy session the player adopts and later closes
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
};

struct PlaybackSource {
    QString id;
    // Under this key the player remembers the preferred and the failed source; `id` stands in when absent.
    std::optional<QString> memoryKey;
    QString label;
    // Takes the episode index (sources of single streams ignore it).
    std::function<QCoro::Task<PlaybackStreamInfo>(int episodeIndex)> resolve;
};

// The trimmed quality text when it names a known quality (4k, 2160p, fhd, 1080p, 720p, hd, 540p, sd in any
// letter case; kept as written), else "HD".
QString sportsQualityLabel(const QString &quality);

// The display identity of the outside sports-stream site a provider label names; "Olympian" for any other.
QString sportsProviderAlias(const QString &providerLabel);

} // namespace tavro::app
