#pragma once
// What the player plays from: one selectable server of a title (PlaybackSource) with the callbacks that
// find its stream, and one rendition of a source (StreamVariant) for the fastest-stream race.
// parseMasterVariants splits an HLS master playlist into its renditions.
//
// For the player and the race (the builders are features/player/playback/source_builders.h):
//  - A title's sources come ordered, preferred first. `resolve(i)` finds one playable stream for the
//    episode at index i of the title's episode list (films ignore i); when `resolveDetailed` is set (anime
//    sources) call it instead: it also returns the subtitle tracks found with the stream. `variants(i)`,
//    when set, gives every rendition for the race and the resolution and server pickers.
//  - A callback that has nothing to play fails: SourceUnavailableError ("Source unavailable"), or
//    NoAnimeCatalogMatchError for an anime source that cannot serve the title at all; any other
//    exception is an engine or network error. Treat every failure as a failed source.
//  - A result or variant that carries a `sessionId` hands that engine proxy session to the caller, who
//    closes it when the stream is discarded (the race closes what it gathered and does not hand over).
//  - Every URL handed out is an absolute http(s) URL.

#include "content/subtitle_track.h"
#include "tavro_engine/engine_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tavro::app {

struct PlaybackResolveResult {
    QString url;
    TextMap headers;
    std::optional<QString> sessionId;  // an engine proxy session the player adopts and later closes
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
    friend bool operator==(const PlaybackResolveResult &, const PlaybackResolveResult &) = default;
};

// A resolve result with the subtitle tracks that came with the stream (anime sources).
struct DetailedResolveResult : PlaybackResolveResult {
    QList<SubtitleTrack> subtitles;
    friend bool operator==(const DetailedResolveResult &, const DetailedResolveResult &) = default;
};

// One playable candidate: one URL of one source at one resolution. Wherever variants are de-duplicated
// the key is `url`, compared as an exact string.
struct StreamVariant {
    QString sourceId;  // "" while not yet attributed to a source (read from a master playlist)
    QString label;
    QString url;
    TextMap headers;
    std::optional<qint64> height;
    std::optional<qint64> declaredBandwidthBps;
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
    QList<SubtitleTrack> subtitles;
    // The engine plugin decoder the stream must be played through, and its parameters (passed on as is).
    std::optional<QString> proxyDecoderId;
    std::optional<EngineJson> proxyParams;
    // An engine proxy session already open for this stream; its holder closes it.
    std::optional<QString> sessionId;
    // Rank of the variant's source among the raced sources, 0 for the first.
    qint64 priorityRank = 0;
    friend bool operator==(const StreamVariant &, const StreamVariant &) = default;

    // What a race win rewrites: the URL, and the session when one is given.
    StreamVariant copyWith(const QString &newUrl, const std::optional<QString> &newSessionId = {}) const {
        StreamVariant copy = *this;
        copy.url = newUrl;
        if (newSessionId) copy.sessionId = newSessionId;
        return copy;
    }
    // "StreamVariant(<sourceId>, <height>p, <url>)", "?" for an unknown height.
    QString toString() const {
        return QStringLiteral("StreamVariant(") + sourceId + QStringLiteral(", ") +
               (height ? QString::number(*height) : QStringLiteral("?")) + QStringLiteral("p, ") + url +
               QLatin1Char(')');
    }
};

struct PlaybackSource {
    using Resolve = std::function<QCoro::Task<PlaybackResolveResult>(int episodeIndex)>;
    using ResolveDetailed = std::function<QCoro::Task<DetailedResolveResult>(int episodeIndex)>;
    using Variants = std::function<QCoro::Task<QList<StreamVariant>>(int episodeIndex)>;

    QString id;
    // Where the player files its memory of this source; `id` when absent.
    std::optional<QString> key;
    QString label;
    Resolve resolve;
    ResolveDetailed resolveDetailed;  // anime sources: preferred over `resolve` when set
    Variants variants;                // empty: resolve only

    QString memoryKey() const { return key.value_or(id); }
};

// What a source's callback fails with when it has nothing to play.
class SourceUnavailableError : public std::runtime_error {
public:
    SourceUnavailableError() : std::runtime_error("Source unavailable") {}

protected:
    explicit SourceUnavailableError(const std::string &message) : std::runtime_error(message) {}
};

// An anime source that has no catalogue match for the title: it cannot serve it in any audio mode.
class NoAnimeCatalogMatchError final : public SourceUnavailableError {
public:
    explicit NoAnimeCatalogMatchError(const QString &sourceId)
        : SourceUnavailableError((QStringLiteral("No match for anime source ") + sourceId).toStdString()) {}
};

// The renditions of an HLS master playlist in playlist order, each URI resolved against `url`. Never fails
// on content: lines that are not what they should be give nothing.
QList<StreamVariant> parseMasterVariants(const QString &url, const QString &body, const TextMap &headers);

} // namespace tavro::app
