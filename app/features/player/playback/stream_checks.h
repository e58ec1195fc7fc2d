#pragma once
// Stream variants for the race and the players, and the two checks the player runs on an HLS stream
// before it commits to it:
//  - prioritizeVariantsForProbing: the order in which variants are raced and offered when the user
//    switches resolution (the preferred height first, then higher ones from the nearest up, then lower
//    ones from the nearest down, unknown heights last; within a height the earlier source first; one
//    variant per URL);
//  - hlsPlaylistDurationSeconds: the stream's length from its playlist (a master playlist's first
//    variant is followed once), at most two fetches of 6 s each; never fails, nothing means no evidence;
//  - runtimeMatchesStream: whether that length is plausible for the title's runtime (a stream far off it
//    is the wrong content).

#include "content/playback_source.h"
#include "core/net/http_client.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tavro::app {

QList<StreamVariant> prioritizeVariantsForProbing(const QList<StreamVariant> &variants, qint64 preferredHeight);

// Whether `playlistSeconds` lies within the larger of 15 % and 8 minutes of `runtimeMinutes`; a runtime
// of 0 or less matches anything.
bool runtimeMatchesStream(int runtimeMinutes, double playlistSeconds);

// Each fetch of the duration check gets this long to go out and this long to answer.
inline constexpr int kPlaylistFetchTimeoutMs = 6000;

// The HTTP client of these checks: default settings, and no retries (two fetches at most means two).
std::shared_ptr<ApiClient> makeStreamProbeClient(QNetworkAccessManager &network, Timers &timers);

// The sum of a media playlist's segment durations in seconds, or nothing (no segments, a number that does
// not parse, any failure, a master playlist behind a master playlist).
QCoro::Task<std::optional<double>> hlsPlaylistDurationSeconds(QString url, TextMap headers,
                                                              std::shared_ptr<ApiClient> client);

} // namespace tavro::app
