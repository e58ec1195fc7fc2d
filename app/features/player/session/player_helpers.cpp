/*
 * Formats player labels, picks a subtitle track and fetches skip intervals. The label and subtitle
 * functions keep no state and work from their arguments alone. loadSkipIntervals is a coroutine
 * that chooses the source by media type, uses animeSkips for anime, and hands a result over
 * through the look-up's own callbacks.
 */
#include "features/player/session/player_helpers.h"

#include "core/navigation/navigator.h"

namespace tavro::app {

QString formatDuration(qint64 ms) {
    // Negative input is clamped, so -500 gives "00:00" instead of negative fields.
    const qint64 totalSeconds = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return hours < 1 ? mmss : QString::number(hours) + QLatin1Char(':') + mmss;
}

QString resolutionLabel(int height) {
    struct Tag {
        int height;
        const char *tag;
    };
    // Heights are matched exactly: 1440 or 1088 gets no tag and reads "1440p" or "1088p".
    static constexpr Tag kTags[] = {{2160, "4K"}, {1080, "FHD"}, {720, "HD"}, {480, "SD"}};
    for (const Tag &t : kTags) {
        if (t.height == height) return QStringLiteral("%1p (%2)").arg(height).arg(QLatin1String(t.tag));
    }
    return QString::number(height) + QLatin1Char('p');
}

QString sourceDisplayLabel(const ui::AppLocalizations &texts, const PlaybackSource &source) {
    // Both fields have to match, so a source with the id "default" but another label keeps that
    // label.
    if (source.id == QLatin1String("default") && source.label == QLatin1String("Default"))
        return texts.playerDefaultSourceLabel();
    return source.label;
}

void showNoPlaybackSources(Navigator &navigator, const ui::AppLocalizations &texts) {
    navigator.showSnackBar(texts.playerNoPlaybackSources(), {}, 2000);
}

namespace {
std::optional<SubtitleTrack> firstMatching(const QList<SubtitleTrack> &tracks, const QString &language) {
    for (const SubtitleTrack &track : tracks) {
        // The language must be equal, while the label need only contain the text: "english" finds
        // "English (SDH)", but a track with language "en" only through its label. `language` has
        // to arrive in lower case, and the first match in list order wins.
        if (track.language.toLower() == language || track.label.toLower().contains(language)) return track;
    }
    return std::nullopt;
}
} // namespace

std::optional<SubtitleTrack> pickSubtitleTrack(const QList<SubtitleTrack> &tracks, const AppSettings &settings) {
    const QString preference = settings.preferredSubtitleLanguage.value_or(QString()).toLower();
    // Returns before the locale fallback, which would otherwise turn subtitles on again.
    if (preference == QLatin1String("off")) return std::nullopt;
    // Every label contains the empty string, so without this test an unset preference would pick
    // the first track instead of going by the locale.
    if (!preference.isEmpty()) {
        if (auto track = firstMatching(tracks, preference)) return track;
    }
    const QString locale = settings.localeCode == QLatin1String("zh")   ? QStringLiteral("chinese")
                           : settings.localeCode == QLatin1String("vi") ? QStringLiteral("vietnamese")
                                                                        : QStringLiteral("english");
    return firstMatching(tracks, locale);
}

namespace {
// Borrows `lookup` across its awaits, so the caller has to keep it alive until the task ends;
// loadSkipIntervals does so by awaiting it with its own copy. A MAL id already present saves the
// title look-up.
QCoro::Task<QList<SkipInterval>> animeSkips(const SkipLookup &lookup) {
    if (!lookup.settings.aniSkipEnabled) co_return QList<SkipInterval>();
    std::optional<qint64> malId = lookup.malId;
    if (!malId && lookup.findMalIdByTitle) {
        auto finding = lookup.findMalIdByTitle(lookup.title);
        malId = co_await std::move(finding);
    }
    if (!malId || !lookup.animeSkipTimes) co_return QList<SkipInterval>();
    auto fetching = lookup.animeSkipTimes(*malId, lookup.episodeNumber);
    QList<SkipInterval> intervals = co_await std::move(fetching);
    co_return intervals;
}
} // namespace

QCoro::Task<> loadSkipIntervals(SkipLookup lookup) {
    if (lookup.mediaType == QLatin1String("sports")) co_return;
    QList<SkipInterval> intervals;
    try {
        if (lookup.mediaType == QLatin1String("anime")) {
            auto fetching = animeSkips(lookup);
            intervals = co_await std::move(fetching);
        } else if (lookup.tmdbId) {
            const bool tv = lookup.mediaType == QLatin1String("tv");
            if (lookup.settings.introDbEnabled && lookup.tmdbSkipTimes) {
                // Both stay empty for anything but "tv", so a film is asked for by its id alone.
                std::optional<int> season;
                std::optional<int> episode;
                if (tv) {
                    season = lookup.seasonNumber;
                    episode = lookup.episodeNumber;
                }
                auto fetching = lookup.tmdbSkipTimes(*lookup.tmdbId, season, episode);
                intervals = co_await std::move(fetching);
            }
            // A series that is an anime listed under a catalogue id.
            if (intervals.isEmpty() && tv && lookup.settings.aniSkipEnabled) {
                // Also reached when the first source is switched off or absent, but not when it
                // throws, since that leaves the whole try block.
                auto fetching = animeSkips(lookup);
                intervals = co_await std::move(fetching);
            }
        }
    } catch (...) {
        // A failed look-up ends like an empty one: nothing is delivered and playback goes on
        // without skip intervals.
        co_return;
    }
    // isCurrent is asked only now, after the awaits, because the start-up may have been replaced
    // meanwhile. Without that callback nothing is delivered.
    if (!intervals.isEmpty() && lookup.isCurrent && lookup.isCurrent() && lookup.deliver) lookup.deliver(intervals);
}

} // namespace tavro::app
