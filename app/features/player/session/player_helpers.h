#pragma once
// Small pieces of the player shared by its session, its heads-up display and the title screen: duration
// and resolution labels, a source's display label, the subtitle preference rule, the skip-time look-up
// and the "no playback sources" notice.

#include "content/playback_source.h"
#include "content/subtitle_track.h"
#include "core/models/app_settings.h"
#include "features/player/playback/skip_service.h"
#include "ui/l10n/app_localizations.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app {

class Navigator;

// "mm:ss" below an hour, "h:mm:ss" from an hour on (75 s: "01:15"; 3725 s: "1:02:05"); fractions of a
// second are dropped.
QString formatDuration(qint64 ms);
// "1080p (FHD)" for 2160, 1080, 720 and 480 (4K, FHD, HD, SD); "<height>p" for any other height.
QString resolutionLabel(int height);
// The single default source (id "default", label "Default") reads as the localised "Default".
QString sourceDisplayLabel(const ui::AppLocalizations &texts, const PlaybackSource &source);
// The snack bar of a title without any playback source (2 s).
void showNoPlaybackSources(Navigator &navigator, const ui::AppLocalizations &texts);

// The subtitle track the settings pick from `tracks`: the preferred language ("off": none), else the
// locale's language (chinese, vietnamese, else english), each by the track's language or its label.
std::optional<SubtitleTrack> pickSubtitleTrack(const QList<SubtitleTrack> &tracks, const AppSettings &settings);

// The skip-time look-up of one start-up. Never fails; the intervals are delivered only while `isCurrent`.
struct SkipLookup {
    QString mediaType;
    QString title;
    std::optional<qint64> tmdbId;
    std::optional<qint64> malId;
    int seasonNumber = 1;
    int episodeNumber = 1;
    AppSettings settings;
    std::function<QCoro::Task<QList<SkipInterval>>(qint64 tmdbId, std::optional<int> season, std::optional<int> episode)>
        tmdbSkipTimes;
    std::function<QCoro::Task<QList<SkipInterval>>(qint64 malId, int episode)> animeSkipTimes;
    std::function<QCoro::Task<std::optional<qint64>>(QString title)> findMalIdByTitle;
    std::function<bool()> isCurrent;
    std::function<void(QList<SkipInterval>)> deliver;
};
QCoro::Task<> loadSkipIntervals(SkipLookup lookup);

} // namespace tavro::app
