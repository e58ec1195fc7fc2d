#pragma once
// What the player's option popup offers: its sections, their tabs and count texts, the rows of each
// section with the row the highlight starts on, and what choosing a row asks of the player. Plain
// functions over a snapshot of the player (`PlayerOptionInputs`), so every rule is tested without a
// session or a screen; the popup's model (player_option_popup_model.h) runs the actions.

#include "content/subtitle_track.h"
#include "core/models/media_models.h"
#include "features/player/session/player_hud_section.h"
#include "tavro_engine/hls_audio.h"
#include "ui/l10n/app_localizations.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::app {

// The quality ladder the popup offers, in order (pixel heights).
inline constexpr int kPlayerQualityLadder[] = {2160, 1080, 720, 480};

// The popup's list scrolls this far per highlighted row (the rows themselves are 56 high).
inline constexpr int kPlayerOptionScrollStep = 48;
inline constexpr int kPlayerOptionRowHeight = 56;

// What the popup reads of the player.
struct PlayerOptionInputs {
    QString mediaType;  // "movie", "tv", "anime", "asian_drama", "sports"
    QStringList sourceLabels;  // the sources' display labels, in the session's order
    int currentSourceIndex = 0;
    QList<TvEpisode> episodes;  // the route's list (empty without one)
    int currentEpisodeIndex = 0;
    QList<SubtitleTrack> subtitleTracks;
    std::optional<SubtitleTrack> selectedSubtitle;
    qint64 subtitleOffsetMs = 0;
    QList<HlsAudioTrack> audioTracks;
    int selectedAudioTrackIndex = 0;
    int preferredResolution = 1080;
    QString animeAudioMode = QStringLiteral("sub");
    ui::AppLocalizations texts;

    bool isAnime() const { return mediaType == QLatin1String("anime"); }
    bool isSports() const { return mediaType == QLatin1String("sports"); }
};

// What choosing a row (or Left / Right on the delay row) asks for.
struct PlayerOptionAction {
    enum class Kind {
        none,
        applySubtitleTrack,    // `track` (none: subtitles off)
        nudgeSubtitleOffset,   // `value` steps of 500 ms
        chooseLanguage,        // `text`: show that language's tracks (the popup stays open)
        allLanguages,          // back to the language list
        reselectFastest,       // forget the remembered source and race again
        switchAnimeAudioMode,  // `text`: "sub" or "dub"
        switchSource,          // `value`: the source's index
        switchResolution,      // `value`: the height
        switchHlsAudioTrack,   // `value`: the track's index
        switchEpisode,         // `value`: the episode's index
    };
    Kind kind = Kind::none;
    int value = 0;
    QString text;
    std::optional<SubtitleTrack> track;
    friend bool operator==(const PlayerOptionAction &, const PlayerOptionAction &) = default;
};

// One row of the list.
struct TvPlayerOption {
    QString label;
    QString badge;  // shown when not empty
    bool isSelected = false;
    bool isFocused = false;
    PlayerOptionAction onSelect;
    std::optional<PlayerOptionAction> onLeft;
    std::optional<PlayerOptionAction> onRight;
    friend bool operator==(const TvPlayerOption &, const TvPlayerOption &) = default;
};

// One section tab. `icon` is the name of the icon font's glyph.
struct TvPlayerHudTab {
    PlayerHudSection section = PlayerHudSection::subtitles;
    QString label;
    QString icon;
    QString badge;
    friend bool operator==(const TvPlayerHudTab &, const TvPlayerHudTab &) = default;
};

// Where the popup stands: its section, the language chosen in the subtitle picker, the highlighted row.
struct PlayerOptionCursor {
    PlayerHudSection section = PlayerHudSection::subtitles;
    std::optional<QString> subtitleLanguage;
    int focusedOptionIndex = 0;
};

QList<PlayerHudSection> availableHudSections(const PlayerOptionInputs &in);
QList<TvPlayerHudTab> hudTabs(const PlayerOptionInputs &in);
// The tab of `section` among the available ones, clamped; 0 when it is not among them.
int activeHudTabIndex(const PlayerOptionInputs &in, PlayerHudSection section);
QString hudCountText(const PlayerOptionInputs &in, const PlayerOptionCursor &cursor);
int initialOptionIndexFor(const PlayerOptionInputs &in, PlayerHudSection section);
QList<TvPlayerOption> hudOptions(const PlayerOptionInputs &in, const PlayerOptionCursor &cursor);

// The server section's rows: AUTO with two or more sources, the audio-mode row for anime, the sources.
bool showAutoInSourcePicker(const PlayerOptionInputs &in);
bool hasAnimeAudioToggleInSourcePicker(const PlayerOptionInputs &in);
int sourcePickerTotalItems(const PlayerOptionInputs &in);
// "Episode 3", or "Episode 3: Pilot" when the episode has a name of its own.
QString formatEpisodeLabel(const ui::AppLocalizations &texts, const TvEpisode &episode);
// The audio tab's badge: SUB or DUB for anime, else the chosen rendition's label (none below 2 tracks).
QString audioBadge(const PlayerOptionInputs &in);

// Where the list scrolls to for the highlighted row: 48 per row, clamped to what the list can scroll
// (`rowCount` rows of 56 in a viewport of `viewportHeight`).
qreal hudScrollOffset(int focusedOptionIndex, int rowCount, qreal viewportHeight);

} // namespace tavro::app
