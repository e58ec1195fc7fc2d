/*
 * Turns a snapshot of the player's state into what the option popup shows: tabs, rows, header
 * count, the starting highlight and the scroll offset. The functions here keep no state and switch
 * nothing themselves; each row carries a `PlayerOptionAction` describing what choosing it means,
 * for the caller to run. `hudOptions` picks the row builder for the cursor's section and then
 * marks the highlighted row. The row builders, `sourcePickerTotalItems` and
 * `initialOptionIndexFor` depend on the same row order, so a row added or moved in one must be
 * matched in the others.
 */
#include "features/player/options/player_options.h"

#include "content/subtitle_service.h"
#include "features/player/hud/player_hud_controller.h"
#include "features/player/session/player_helpers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavro::app {

namespace {

using Kind = PlayerOptionAction::Kind;

// The tabs' icons: glyphs of the icon font (closed caption, server rack, high quality, audio track, video
// collection).
struct SectionIcon {
    PlayerHudSection section;
    const char *icon;
};
constexpr std::array kSectionIcons{
    SectionIcon{PlayerHudSection::subtitles, "closed_caption"}, SectionIcon{PlayerHudSection::server, "dns"},
    SectionIcon{PlayerHudSection::resolution, "high_quality"},  SectionIcon{PlayerHudSection::audio, "audiotrack"},
    SectionIcon{PlayerHudSection::episodes, "video_library"},
};
// Catches a section added without an icon at compile time. It compares sizes only, so a section
// listed twice would still pass, and `iconOf` would return an empty string for the one left out.
static_assert(kSectionIcons.size() == kPlayerHudSections.size());

QString iconOf(PlayerHudSection section) {
    for (const SectionIcon &row : kSectionIcons)
        if (row.section == section) return QString::fromLatin1(row.icon);
    return {};
}

// What `value` and `text` mean depends on the kind: `value` is a step count, a row or track index,
// or a height; `text` is a language name or an audio mode. The track is not set here, so a caller
// that needs one assigns it afterwards.
PlayerOptionAction act(Kind kind, int value = 0, QString text = {}) {
    PlayerOptionAction action;
    action.kind = kind;
    action.value = value;
    action.text = std::move(text);
    return action;
}

// Leaves the highlight and the left and right actions at their defaults. `hudOptions` sets the
// highlight once the whole list exists, and only the subtitle delay row adds left and right
// actions.
TvPlayerOption row(QString label, QString badge, bool selected, PlayerOptionAction onSelect) {
    TvPlayerOption option;
    option.label = std::move(label);
    option.badge = std::move(badge);
    option.isSelected = selected;
    option.onSelect = std::move(onSelect);
    return option;
}

bool hasEpisodes(const PlayerOptionInputs &in) { return !in.episodes.isEmpty(); }

// Any mode other than "dub", an empty one included, counts as sub and so toggles to "dub".
// `animeModeLabel` follows the same rule, which keeps label and toggle in agreement.
QString otherAudioMode(const QString &mode) { return mode == QLatin1String("dub") ? QStringLiteral("sub") : QStringLiteral("dub"); }

QString animeModeLabel(const PlayerOptionInputs &in) {
    return in.animeAudioMode == QLatin1String("dub") ? in.texts.playerHudDub() : in.texts.playerHudSub();
}

// The tracks of one display language, or nothing when the language is not offered (any more).
QList<SubtitleTrack> tracksOfLanguage(const PlayerOptionInputs &in, const QString &language) {
    // Regroups the tracks on each call, so a language that vanished from the inputs gives an empty
    // list rather than stale tracks. The match is on the group's exact name, the one the
    // `chooseLanguage` action carries.
    for (auto &[name, tracks] : VidaruSubtitleService::groupByDisplayLanguage(in.subtitleTracks))
        if (name == language) return tracks;
    return {};
}

QList<TvPlayerOption> subtitleOptions(const PlayerOptionInputs &in, const std::optional<QString> &language) {
    QList<TvPlayerOption> options;
    const std::optional<SubtitleTrack> &active = in.selectedSubtitle;
    // With a language chosen, the list is the way back to all languages followed by that
    // language's tracks. If the language has no tracks any more, the back row still remains, so
    // the list is never empty.
    if (language) {
        options.append(row(in.texts.playerPickerAllLanguages(), {}, false, act(Kind::allLanguages)));
        for (const SubtitleTrack &track : tracksOfLanguage(in, *language)) {
            const bool selected = active && (active->id == track.id || active->url == track.url);
            PlayerOptionAction apply = act(Kind::applySubtitleTrack);
            apply.track = track;
            options.append(row(track.label, {}, selected, std::move(apply)));
        }
        return options;
    }
    // The off row uses the same action kind as a track row but leaves its track unset, and it is
    // selected exactly when no subtitle is active.
    PlayerOptionAction off = act(Kind::applySubtitleTrack);
    options.append(row(in.texts.playerPickerOff(), {}, !active, std::move(off)));
    if (active) {
        // OK brings the delay back to zero in whole half-second steps.
        const int reset = int(-(in.subtitleOffsetMs / 500));
        // The action's value is a number of half-second steps: an offset of 1500 ms gives a reset
        // of -3, and -1000 ms gives 2. The formatter is handed the offset times 1000, that is, in
        // microseconds.
        TvPlayerOption delay = row(QStringLiteral("← ") + in.texts.playerSubtitleDelay() + QStringLiteral(" →"),
                                   formatSubtitleOffset(in.subtitleOffsetMs * 1000), false,
                                   act(Kind::nudgeSubtitleOffset, reset));
        delay.onLeft = act(Kind::nudgeSubtitleOffset, -1);
        delay.onRight = act(Kind::nudgeSubtitleOffset, 1);
        options.append(std::move(delay));
    }
    // The active track's raw language is put through the display formatter because the groups
    // below are keyed by display name; comparing the raw value could miss the match.
    const QString activeLanguage = active ? VidaruSubtitleService::formatLanguageName(active->language) : QString();
    for (const auto &[name, tracks] : VidaruSubtitleService::groupByDisplayLanguage(in.subtitleTracks)) {
        const QString label = subtitleLanguageDisplay(name) + QStringLiteral(" (") + QString::number(tracks.size()) +
                              QLatin1Char(')');
        // The action carries the bare group name, not the label with its count, since
        // `tracksOfLanguage` looks the group up by that name.
        options.append(row(label, {}, active && activeLanguage == name, act(Kind::chooseLanguage, 0, name)));
    }
    return options;
}

QList<TvPlayerOption> serverOptions(const PlayerOptionInputs &in) {
    QList<TvPlayerOption> options;
    // The automatic row comes first, then the anime audio toggle, then the sources.
    // `initialOptionIndexFor` adds one for each leading row present, so this order and these
    // conditions must stay in step with it.
    if (showAutoInSourcePicker(in))
        options.append(row(in.texts.playerPickerAuto(), in.texts.playerPickerFastest(), false, act(Kind::reselectFastest)));
    if (hasAnimeAudioToggleInSourcePicker(in)) {
        // The row shows the current mode while its action asks for the other one: in "sub" the
        // badge reads SUB and choosing the row switches to "dub".
        const QString mode = in.animeAudioMode.toUpper();
        options.append(row(in.texts.playerHudAudioPrefix() + QLatin1Char(' ') + animeModeLabel(in) + QStringLiteral(" (") +
                               mode + QLatin1Char(')'),
                           mode, false, act(Kind::switchAnimeAudioMode, 0, otherAudioMode(in.animeAudioMode))));
    }
    for (int i = 0; i < in.sourceLabels.size(); ++i)
        options.append(row(in.sourceLabels.at(i), {}, i == in.currentSourceIndex, act(Kind::switchSource, i)));
    return options;
}

QList<TvPlayerOption> resolutionOptions(const PlayerOptionInputs &in) {
    QList<TvPlayerOption> options;
    // Rows follow the ladder's order, so a height's position in the ladder is also its row index,
    // which `initialOptionIndexFor` uses.
    for (const int height : kPlayerQualityLadder)
        options.append(row(resolutionLabel(height), {}, height == in.preferredResolution, act(Kind::switchResolution, height)));
    return options;
}

QList<TvPlayerOption> audioOptions(const PlayerOptionInputs &in) {
    QList<TvPlayerOption> options;
    // Anime always gets two fixed rows, sub at 0 and dub at 1, whatever HLS tracks exist.
    if (in.isAnime()) {
        const bool dub = in.animeAudioMode == QLatin1String("dub");
        options.append(row(in.texts.playerHudSub(), {}, !dub, act(Kind::switchAnimeAudioMode, 0, QStringLiteral("sub"))));
        options.append(row(in.texts.playerHudDub(), {}, dub, act(Kind::switchAnimeAudioMode, 0, QStringLiteral("dub"))));
        return options;
    }
    // Selection and action use the track's own `index`, while `audioBadge` and
    // `initialOptionIndexFor` use the selected index as a list position, so the two numberings
    // need to agree.
    for (const HlsAudioTrack &track : in.audioTracks)
        options.append(row(track.displayLabel(), track.language.toUpper(), track.index == in.selectedAudioTrackIndex,
                           act(Kind::switchHlsAudioTrack, track.index)));
    return options;
}

QList<TvPlayerOption> episodeOptions(const PlayerOptionInputs &in) {
    QList<TvPlayerOption> options;
    for (int i = 0; i < in.episodes.size(); ++i) {
        const TvEpisode &episode = in.episodes.at(i);
        const bool current = i == in.currentEpisodeIndex;
        // The playing episode shows the playing text instead of its number; season 2, episode 7
        // otherwise reads S2E7.
        const QString badge = current ? in.texts.playerPickerPlaying()
                                      : QStringLiteral("S%1E%2").arg(episode.seasonNumber).arg(episode.episodeNumber);
        options.append(row(formatEpisodeLabel(in.texts, episode), badge, current, act(Kind::switchEpisode, i)));
    }
    return options;
}

} // namespace

QList<PlayerHudSection> availableHudSections(const PlayerOptionInputs &in) {
    // One rule for the popup and the heads-up display's pills.
    return availableHudSections(in.mediaType, int(in.sourceLabels.size()), int(in.audioTracks.size()),
                                int(in.episodes.size()));
}

QString audioBadge(const PlayerOptionInputs &in) {
    if (in.isAnime()) return animeModeLabel(in);
    if (in.audioTracks.size() < 2) return {};
    // The size check above guarantees a non-empty list, which the clamp's upper bound and `at`
    // both need. A selected index of -1 falls back to the first track.
    const int index = std::clamp(in.selectedAudioTrackIndex, 0, int(in.audioTracks.size()) - 1);
    return in.audioTracks.at(index).displayLabel();
}

QList<TvPlayerHudTab> hudTabs(const PlayerOptionInputs &in) {
    QList<TvPlayerHudTab> tabs;
    // Tabs keep the order of the available sections, so an index from `activeHudTabIndex` points
    // at the matching tab.
    for (const PlayerHudSection section : availableHudSections(in)) {
        TvPlayerHudTab tab;
        tab.section = section;
        tab.icon = iconOf(section);
        switch (section) {
        case PlayerHudSection::subtitles: tab.label = in.texts.playerHudSubtitles(); break;
        case PlayerHudSection::server:
            tab.label = in.isSports() ? in.texts.playerHudSelectServer() : in.texts.playerHudSelectSource();
            break;
        case PlayerHudSection::resolution:
            tab.label = in.texts.playerHudQuality();
            tab.badge = QString::number(in.preferredResolution) + QLatin1Char('p');
            break;
        case PlayerHudSection::audio:
            tab.label = in.texts.playerHudAudio();
            tab.badge = audioBadge(in);
            break;
        case PlayerHudSection::episodes: tab.label = in.texts.playerHudEpisodes(int(in.episodes.size())); break;
        }
        tabs.append(std::move(tab));
    }
    return tabs;
}

int activeHudTabIndex(const PlayerOptionInputs &in, PlayerHudSection section) {
    const QList<PlayerHudSection> sections = availableHudSections(in);
    const qsizetype at = sections.indexOf(section);
    // An unavailable section maps to 0, and so does an empty section list; a caller must check
    // that there are tabs before indexing with the result.
    return at < 0 ? 0 : int(at);
}

bool showAutoInSourcePicker(const PlayerOptionInputs &in) { return in.sourceLabels.size() >= 2; }
bool hasAnimeAudioToggleInSourcePicker(const PlayerOptionInputs &in) { return in.isAnime(); }
// Equals the number of rows `serverOptions` builds: an anime with three sources gives 3 + 1 + 1 =
// 5, while a film with one source gives 1.
int sourcePickerTotalItems(const PlayerOptionInputs &in) {
    return int(in.sourceLabels.size()) + (hasAnimeAudioToggleInSourcePicker(in) ? 1 : 0) +
           (showAutoInSourcePicker(in) ? 1 : 0);
}

QString hudCountText(const PlayerOptionInputs &in, const PlayerOptionCursor &cursor) {
    switch (cursor.section) {
    case PlayerHudSection::subtitles:
        // Subtitle counts cover tracks only, leaving out the back, off and delay rows, whereas the
        // source count includes its extra rows.
        if (cursor.subtitleLanguage) return in.texts.playerHudTracks(int(tracksOfLanguage(in, *cursor.subtitleLanguage).size()));
        return in.texts.playerHudAvailable(int(in.subtitleTracks.size()));
    case PlayerHudSection::server: return in.texts.playerHudAvailable(sourcePickerTotalItems(in));
    case PlayerHudSection::resolution: return in.texts.playerHudAvailable(int(std::size(kPlayerQualityLadder)));
    case PlayerHudSection::audio: return in.texts.playerHudAvailable(in.isAnime() ? 2 : int(in.audioTracks.size()));
    case PlayerHudSection::episodes: return in.texts.playerHudAvailable(int(in.episodes.size()));
    }
    return {};
}

int initialOptionIndexFor(const PlayerOptionInputs &in, PlayerHudSection section) {
    switch (section) {
    // With a subtitle active, row 1 is the delay row, so left and right adjust the delay as soon
    // as the popup opens; otherwise the off row is highlighted.
    case PlayerHudSection::subtitles: return in.selectedSubtitle ? 1 : 0;
    case PlayerHudSection::server: {
        const int total = sourcePickerTotalItems(in);
        // Without rows the clamp below would have an upper bound of -1, under its lower bound,
        // which `std::clamp` does not allow.
        if (total == 0) return 0;
        // Skips the leading rows: for an anime with three sources and source 1 playing, 1 + 1 + 1
        // = 3, the row after automatic, audio and source 0.
        const int index = in.currentSourceIndex + (in.isAnime() ? 1 : 0) + (in.sourceLabels.size() >= 2 ? 1 : 0);
        return std::clamp(index, 0, total - 1);
    }
    case PlayerHudSection::resolution: {
        const auto *found = std::find(std::begin(kPlayerQualityLadder), std::end(kPlayerQualityLadder), in.preferredResolution);
        // A preferred height that is not on the ladder starts the highlight on the first row.
        return found == std::end(kPlayerQualityLadder) ? 0 : int(found - std::begin(kPlayerQualityLadder));
    }
    case PlayerHudSection::audio:
        if (in.isAnime()) return in.animeAudioMode == QLatin1String("dub") ? 1 : 0;
        return in.selectedAudioTrackIndex;
    case PlayerHudSection::episodes: return in.currentEpisodeIndex;
    }
    return 0;
}

QList<TvPlayerOption> hudOptions(const PlayerOptionInputs &in, const PlayerOptionCursor &cursor) {
    QList<TvPlayerOption> options;
    switch (cursor.section) {
    case PlayerHudSection::subtitles: options = subtitleOptions(in, cursor.subtitleLanguage); break;
    case PlayerHudSection::server: options = serverOptions(in); break;
    case PlayerHudSection::resolution: options = resolutionOptions(in); break;
    case PlayerHudSection::audio: options = audioOptions(in); break;
    case PlayerHudSection::episodes: options = episodeOptions(in); break;
    }
    // An index outside the list simply leaves every row without a highlight.
    for (int i = 0; i < options.size(); ++i) options[i].isFocused = i == cursor.focusedOptionIndex;
    return options;
}

QString formatEpisodeLabel(const ui::AppLocalizations &texts, const TvEpisode &episode) {
    const QString name = episode.name.trimmed();
    const QString plain = texts.playerPickerEpisode(episode.episodeNumber);
    // A name that only repeats the number is dropped: "Episode 5" on episode 5 gives the plain
    // label, but on episode 6 it is kept after the colon. The comparison ignores case and is
    // against the English word in every interface language.
    if (!name.isEmpty() && name.toLower() != QStringLiteral("episode %1").arg(episode.episodeNumber))
        return plain + QStringLiteral(": ") + name;
    return plain;
}

qreal hudScrollOffset(int focusedOptionIndex, int rowCount, qreal viewportHeight) {
    // The furthest offset is the rows' total height less the viewport, and 0 when all rows fit,
    // which keeps the clamp's bounds in order. A negative viewport height counts as 0.
    const qreal maximum = std::max<qreal>(0, rowCount * kPlayerOptionRowHeight - std::max<qreal>(0, viewportHeight));
    return std::clamp<qreal>(qreal(focusedOptionIndex) * kPlayerOptionScrollStep, 0, maximum);
}

} // namespace tavro::app
