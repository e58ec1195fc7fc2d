#pragma once
// What the player plays from: one selectable server of a title (PlaybackSource) with the callback that
// finds its stream, and one rendition of a source (StreamVariant) for the fastest-stream race.
// parseMasterVariants splits an HLS master playlist into its renditions.

#include "content/subtitle_track.h"
#include "tavro_engine/engine_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app {

struct PlaybackResolveResult {
    QString url;
    TextMap headers;
    std::optional<QString> sessionId;  // an engine proxy session the player adopts and later closes
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
    friend bool operator==(const PlaybackResolveResult &, const PlaybackResolveResult &) = default;
};

struct StreamVariant {
    QString sourceId;
    QString label;
    QString url;
    TextMap headers;
    std::optional<qint64> height;
    std::optional<qint64> declaredBandwidthBps;
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
    QList<SubtitleTrack> subtitles;
    std::optional<QString> proxyDecoderId;
    std::optional<QString> sessionId;
    qint64 priorityRank = 0;
    friend bool operator==(const StreamVariant &, const StreamVariant &) = default;
};

struct PlaybackSource {
    QString id;
    // Where the player files its memory of this source; `id` when absent.
    std::optional<QString> key;
    QString label;
    std::function<QCoro::Task<PlaybackResolveResult>(int episodeIndex)> resolve;
    std::function<QCoro::Task<QList<StreamVariant>>(int episodeIndex)> variants;  // empty: resolve only

    QString memoryKey() const { return key.value_or(id); }
};

// The renditions of an HLS master playlist in playlist order, each URI resolved against `url`. Never fails
// on content: lines that are not what they should be give nothing.
QList<StreamVariant> parseMasterVariants(const QString &url, const QString &body, const TextMap &headers);

} // namespace tavro::app
