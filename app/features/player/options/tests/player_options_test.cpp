// The option popup without a screen: which sections a title offers, their tabs and counts, the row the
// highlight starts on, the rows of each picker (the subtitle picker's two levels), the popup's keys and
// scrolling, and which operation of the player each row calls.

#include "features/player/options/player_option_popup_model.h"
#include "features/player/options/tests/fake_option_host.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::FakeOptionHost;
using testing::audioTrack;
using testing::movieInputs;
using testing::seasonOf;
using testing::subtitleTrack;
using S = PlayerHudSection;

QStringList labels(const QList<TvPlayerOption> &options) {
    QStringList out;
    for (const TvPlayerOption &o : options) out.append(o.label);
    return out;
}
// Empty badges are kept, so an index in this list is the row's index.
QStringList badges(const QList<TvPlayerOption> &options) {
    QStringList out;
    for (const TvPlayerOption &o : options) out.append(o.badge);
    return out;
}
// Returns a list rather than one index, so a check fails when two rows are marked as well as when
// none is.
QList<int> selectedRows(const QList<TvPlayerOption> &options) {
    QList<int> out;
    for (int i = 0; i < options.size(); ++i)
        if (options[i].isSelected) out.append(i);
    return out;
}

// movieInputs brings a label of its own, hence the clear before the numbered ones are added. The
// audio mode keeps its default, "sub".
PlayerOptionInputs animeInputs(int sources) {
    PlayerOptionInputs in = movieInputs();
    in.mediaType = "anime";
    in.sourceLabels.clear();
    for (int i = 0; i < sources; ++i) in.sourceLabels.append(QStringLiteral("Source %1").arg(i + 1));
    return in;
}

// The server tab needs two sources, the audio tab two renditions or an anime, and the episodes tab
// a list that is not empty. Sports drop everything but the server tab, so with a single source
// nothing is left. Sections that are offered keep one fixed order.
TEST(PlayerOptions, SectionsFollowTheSourcesTracksAndEpisodes) {
    struct Case {
        const char *name;
        PlayerOptionInputs in;
        QList<S> sections;
    };
    PlayerOptionInputs threeSources = movieInputs({"Vevara", "Dezo", "Razidere"});
    PlayerOptionInputs series = movieInputs();
    series.mediaType = "tv";
    series.episodes = seasonOf(10);
    series.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "ja", "Japanese")};
    PlayerOptionInputs oneAudio = movieInputs();
    // A single rendition leaves nothing to choose, so this film must get the same sections as one
    // with no rendition at all.
    oneAudio.audioTracks = {audioTrack(0, "en", "English")};
    PlayerOptionInputs sports = movieInputs({"Pitch", "Stand"});
    sports.mediaType = "sports";
    PlayerOptionInputs lonelySports = movieInputs();
    lonelySports.mediaType = "sports";
    const std::vector<Case> cases{
        {"movie, one source", movieInputs(), {S::subtitles, S::resolution}},
        {"movie, one audio track", oneAudio, {S::subtitles, S::resolution}},
        {"movie, three sources", threeSources, {S::subtitles, S::server, S::resolution}},
        {"anime, one source", animeInputs(1), {S::subtitles, S::resolution, S::audio}},
        {"anime, two sources", animeInputs(2), {S::subtitles, S::server, S::resolution, S::audio}},
        {"series with two renditions", series, {S::subtitles, S::resolution, S::audio, S::episodes}},
        {"sports, two sources", sports, {S::server}},
        {"sports, one source", lonelySports, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(availableHudSections(c.in), c.sections) << c.name;
}

// Each tab is joined into one string, so a single comparison covers the order of the tabs and the
// four parts of each.
TEST(PlayerOptions, TabsCarryTheirLabelsIconsAndBadges) {
    // An anime with two sources and an episode list offers all five sections, which puts audio at
    // index 3 for the check further down.
    PlayerOptionInputs in = animeInputs(2);
    in.preferredResolution = 720;
    in.animeAudioMode = "dub";
    in.episodes = seasonOf(12);
    QStringList seen;
    for (const TvPlayerHudTab &tab : hudTabs(in))
        seen.append(playerHudSectionName(tab.section) + "|" + tab.label + "|" + tab.icon + "|" + tab.badge);
    EXPECT_EQ(seen, (QStringList{"subtitles|Subtitles|closed_caption|", "server|Select Source|dns|",
                                 "resolution|Quality|high_quality|720p", "audio|Audio|audiotrack|DUB",
                                 "episodes|Episodes (12)|video_library|"}));

    PlayerOptionInputs movie = movieInputs();
    movie.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "Français")};
    movie.selectedAudioTrackIndex = 1;
    // With one source there is no server tab, so the audio tab is third: subtitles 0, resolution
    // 1, audio 2.
    EXPECT_EQ(hudTabs(movie).at(2).badge, "Français (fr)");
    PlayerOptionInputs sports = movieInputs({"Pitch", "Stand"});
    sports.mediaType = "sports";
    EXPECT_EQ(hudTabs(sports).at(0).label, "Select Server");
    // A section's tab by position; one not offered reads as the first.
    EXPECT_EQ(activeHudTabIndex(in, S::audio), 3);
    // A film without episodes has no such tab. Index 0 here means "not offered", so a caller can't
    // tell it from the subtitles tab by the number alone.
    EXPECT_EQ(activeHudTabIndex(movieInputs(), S::episodes), 0);
}

// The starting row is the current choice plus the rows that stand above it. In the server section
// these are AUTO with two or more sources and the audio-mode row for anime: the first of two anime
// sources is 0 + 1 + 1 = 2, while a lone anime source is 0 + 0 + 1 = 1.
TEST(PlayerOptions, TheHighlightStartsOnEachSectionsCurrentChoice) {
    struct Case {
        const char *name;
        PlayerOptionInputs in;
        S section;
        int index;
    };
    PlayerOptionInputs withTrack = movieInputs();
    // An active track brings in the delay row right after Off, and the highlight starts there
    // rather than on the track's language.
    withTrack.selectedSubtitle = subtitleTrack("en1", "English");
    PlayerOptionInputs secondOfThree = movieInputs({"Vevara", "Dezo", "Razidere"});
    secondOfThree.currentSourceIndex = 1;
    PlayerOptionInputs animeFirst = animeInputs(2);
    PlayerOptionInputs animeOne = animeInputs(1);
    PlayerOptionInputs lastOfThree = secondOfThree;
    // 7 + 1 for AUTO would be row 8, but three sources and AUTO make four rows, so the highlight
    // lands on row 3.
    lastOfThree.currentSourceIndex = 7;  // out of range: clamped to the last row
    PlayerOptionInputs quality720 = movieInputs();
    // 720 is the third step of the ladder 2160, 1080, 720, 480, hence row 2.
    quality720.preferredResolution = 720;
    PlayerOptionInputs quality900 = movieInputs();
    // 900 matches no step. The highlight falls back to the first row and does not look for the
    // nearest height.
    quality900.preferredResolution = 900;
    PlayerOptionInputs dub = animeInputs(1);
    dub.animeAudioMode = "dub";
    PlayerOptionInputs renditions = movieInputs();
    renditions.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "French"), audioTrack(2, "de", "German")};
    renditions.selectedAudioTrackIndex = 2;
    PlayerOptionInputs third = movieInputs();
    third.episodes = seasonOf(10);
    third.currentEpisodeIndex = 2;
    const std::vector<Case> cases{
        {"subtitles off", movieInputs(), S::subtitles, 0},
        {"a track active: the delay row", withTrack, S::subtitles, 1},
        {"the second of three sources", secondOfThree, S::server, 2},
        {"anime, the first of two sources", animeFirst, S::server, 2},
        {"anime, one source", animeOne, S::server, 1},
        {"a source out of range", lastOfThree, S::server, 3},
        {"quality 720", quality720, S::resolution, 2},
        {"a quality off the ladder", quality900, S::resolution, 0},
        {"anime dub", dub, S::audio, 1},
        {"anime sub", animeOne, S::audio, 0},
        {"the third rendition", renditions, S::audio, 2},
        {"episode 3", third, S::episodes, 2},
    };
    for (const Case &c : cases) EXPECT_EQ(initialOptionIndexFor(c.in, c.section), c.index) << c.name;
}

// The subtitle count is of tracks, not of rows or languages: two English and one Chinese give 3.
// The server count is of rows, so two anime sources read as 4 with AUTO and the audio-mode row.
TEST(PlayerOptions, CountTextsPerSection) {
    PlayerOptionInputs in = animeInputs(2);
    in.subtitleTracks = {subtitleTrack("en1", "English"), subtitleTrack("en2", "English"), subtitleTrack("zh1", "Chinese")};
    in.episodes = seasonOf(10);
    // `in` is captured by reference, so the switch to Vietnamese texts further down reaches the
    // later calls too.
    auto count = [&](S section, std::optional<QString> language = {}) {
        return hudCountText(in, PlayerOptionCursor{section, std::move(language), 0});
    };
    EXPECT_EQ(count(S::subtitles), "3 available");
    EXPECT_EQ(count(S::subtitles, "English"), "2 tracks");
    // One track takes the singular form in English.
    EXPECT_EQ(count(S::subtitles, "Chinese"), "1 track");
    EXPECT_EQ(count(S::server), "4 available");
    EXPECT_EQ(count(S::resolution), "4 available");
    EXPECT_EQ(count(S::audio), "2 available");
    EXPECT_EQ(count(S::episodes), "10 available");
    in.texts = ui::AppLocalizations(ui::Language::vi);
    EXPECT_EQ(count(S::subtitles, "Chinese"), "1 rãnh phụ đề");
    EXPECT_EQ(count(S::episodes), "10 mục khả dụng");
}

// The cursor passed in decides which row is focused and the inputs decide which is selected. The
// two are independent: a row may be either, both or neither.
TEST(PlayerOptions, RowsOfTheServerQualityAudioAndEpisodePickers) {
    PlayerOptionInputs movie = movieInputs({"Vevara", "Dezo", "Razidere"});
    movie.currentSourceIndex = 1;
    // The cursor is section, language and highlighted row. Source 1 stands at row 2 because AUTO
    // comes first, so here the highlight and the selection meet on one row.
    auto rows = hudOptions(movie, {S::server, {}, 2});
    EXPECT_EQ(labels(rows), (QStringList{"AUTO", "Vevara", "Dezo", "Razidere"}));
    EXPECT_EQ(badges(rows), (QStringList{"Fastest (Auto-detected)", "", "", ""}));
    EXPECT_EQ(selectedRows(rows), QList<int>{2});
    EXPECT_TRUE(rows[2].isFocused);
    EXPECT_FALSE(rows[1].isFocused);

    PlayerOptionInputs anime = animeInputs(2);
    rows = hudOptions(anime, {S::server, {}, 0});
    EXPECT_EQ(labels(rows), (QStringList{"AUTO", "Audio: SUB (SUB)", "Source 1", "Source 2"}));
    EXPECT_EQ(rows[1].badge, "SUB");
    // Neither AUTO nor the audio-mode row is marked as selected; the mark stays with the source
    // that plays.
    EXPECT_EQ(selectedRows(rows), QList<int>{2});
    anime.texts = ui::AppLocalizations(ui::Language::zh);
    anime.animeAudioMode = "dub";
    // The word for the mode is translated, while the code in brackets stays DUB.
    EXPECT_EQ(hudOptions(anime, {S::server, {}, 0})[1].label, "音频： 配音 (DUB)");

    PlayerOptionInputs quality = movieInputs();
    quality.preferredResolution = 720;
    rows = hudOptions(quality, {S::resolution, {}, 2});
    EXPECT_EQ(labels(rows), (QStringList{"2160p (4K)", "1080p (FHD)", "720p (HD)", "480p (SD)"}));
    EXPECT_EQ(selectedRows(rows), QList<int>{2});

    PlayerOptionInputs audio = movieInputs();
    // A rendition without a name is labelled by its language in capitals, "fr" as FR. A named one
    // shows the name with the language in brackets.
    audio.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "")};
    audio.selectedAudioTrackIndex = 1;
    rows = hudOptions(audio, {S::audio, {}, 1});
    EXPECT_EQ(labels(rows), (QStringList{"English (en)", "FR"}));
    EXPECT_EQ(badges(rows), (QStringList{"EN", "FR"}));
    EXPECT_EQ(selectedRows(rows), QList<int>{1});
    // These inputs carry no renditions at all: for anime the two rows come from the audio mode
    // instead.
    rows = hudOptions(animeInputs(1), {S::audio, {}, 0});
    EXPECT_EQ(labels(rows), (QStringList{"SUB", "DUB"}));
    EXPECT_EQ(selectedRows(rows), QList<int>{0});

    PlayerOptionInputs series = movieInputs();
    series.mediaType = "tv";
    series.episodes = seasonOf(10);
    series.episodes[0].name = "Pilot";
    // A name made of blanks counts as no name, so the label stays "Episode 2" with no colon after
    // it.
    series.episodes[1].name = "  ";
    series.currentEpisodeIndex = 2;
    rows = hudOptions(series, {S::episodes, {}, 2});
    EXPECT_EQ(rows.size(), 10);
    EXPECT_EQ(labels(rows).mid(0, 3), (QStringList{"Episode 1: Pilot", "Episode 2", "Episode 3"}));
    // The badge of the current episode gives way to PLAYING, so S1E3 is missing from the sequence.
    EXPECT_EQ(badges(rows).mid(0, 4), (QStringList{"S1E1", "S1E2", "PLAYING", "S1E4"}));
    EXPECT_EQ(selectedRows(rows), QList<int>{2});
    EXPECT_TRUE(rows[2].isFocused);
    EXPECT_EQ(formatEpisodeLabel(ui::AppLocalizations(ui::Language::zh), series.episodes[0]), "第 1 集: Pilot");
}

// The picker has two levels, told apart by the cursor's language: without one it lists languages,
// with one it lists that language's tracks. The delay row belongs to the first level and appears
// once a track is active.
TEST(PlayerOptions, TheSubtitlePickerListsLanguagesThenOneLanguagesTracks) {
    PlayerOptionInputs in = movieInputs();
    // Without tracks: only Off, selected.
    auto rows = hudOptions(in, {S::subtitles, {}, 0});
    EXPECT_EQ(labels(rows), QStringList{"Off"});
    EXPECT_EQ(selectedRows(rows), QList<int>{0});
    EXPECT_EQ(hudCountText(in, {S::subtitles, {}, 0}), "0 available");

    // The codes and names are mixed on purpose: "en" and "English" must fall into one group of
    // two, and "zh" must read as Chinese. English is listed first although the Chinese track was
    // delivered before it.
    in.subtitleTracks = {subtitleTrack("zh1", "zh"), subtitleTrack("en1", "en"), subtitleTrack("en2", "English", true),
                         subtitleTrack("fr1", "French")};
    rows = hudOptions(in, {S::subtitles, {}, 1});
    EXPECT_EQ(labels(rows), (QStringList{"Off", "English (2)", "Chinese (1)", "French (1)"}));
    EXPECT_EQ(selectedRows(rows), QList<int>{0});
    EXPECT_TRUE(rows[1].isFocused);  // no delay row: the first language is the second row
    EXPECT_EQ(rows[1].onSelect.kind, PlayerOptionAction::Kind::chooseLanguage);
    EXPECT_EQ(rows[1].onSelect.text, "English");

    in.selectedSubtitle = in.subtitleTracks[0];  // Chinese, as delivered (language "zh")
    in.subtitleOffsetMs = -1500;
    rows = hudOptions(in, {S::subtitles, {}, 1});
    EXPECT_EQ(labels(rows), (QStringList{"Off", "← Subtitle delay →", "English (2)", "Chinese (1)", "French (1)"}));
    // The offset is shown in seconds with its sign, -1500 ms as -1.5s. Choosing the row takes it
    // back to zero, which is 1500 / 500 = 3 steps upwards.
    EXPECT_EQ(rows[1].badge, "-1.5s");
    // The active track's "zh" has to be matched to the Chinese group. With Off and the delay row
    // above, that group is row 3, and Off loses its mark.
    EXPECT_EQ(selectedRows(rows), QList<int>{3});
    ASSERT_TRUE(rows[1].onLeft && rows[1].onRight);
    EXPECT_EQ(rows[1].onLeft->value, -1);
    EXPECT_EQ(rows[1].onRight->value, 1);
    EXPECT_EQ(rows[1].onSelect.value, 3);  // back to zero in whole steps

    // One language's tracks: the default first, labels numbered; the active one by id, else by address.
    rows = hudOptions(in, {S::subtitles, QString("English"), 0});
    // Numbering follows the sorted order, not the order of delivery: en2 is the default and
    // becomes plain "English", and en1 becomes "English 2".
    EXPECT_EQ(labels(rows), (QStringList{"All Languages", "English", "English 2"}));
    // The active track is Chinese, so nothing in the English list is marked.
    EXPECT_EQ(selectedRows(rows), QList<int>{});
    EXPECT_EQ(rows[1].onSelect.track->id, "en2");
    // The id "other" matches no track, but the address is that of en1, which stands at row 2
    // behind All Languages and the default track.
    in.selectedSubtitle = subtitleTrack("other", "en");
    in.selectedSubtitle->url = in.subtitleTracks[1].url;
    EXPECT_EQ(selectedRows(hudOptions(in, {S::subtitles, QString("English"), 0})), QList<int>{2});
}

// The offset is 48 times the row, limited to the height of all rows less the viewport, and not
// below zero. Row 9 of 10 would ask for 432, but 10 × 56 - 300 allows 260. Four rows take 224 of
// 300, so nothing scrolls. With a viewport of 0 the limit is 560, and row 2 keeps its 96.
TEST(PlayerOptions, ScrollingMovesFortyEightPerRowWithinWhatTheListCanScroll) {
    struct Case {
        int focused, rows;
        qreal viewport, offset;
    };
    const std::vector<Case> cases{
        {0, 10, 300, 0},   {1, 10, 300, 48},  {5, 10, 300, 240}, {9, 10, 300, 260},  // 10 × 56 − 300
        {3, 4, 300, 0},    // everything fits
        {2, 10, 0, 96},    // before the list has a height
    };
    for (const Case &c : cases)
        EXPECT_EQ(hudScrollOffset(c.focused, c.rows, c.viewport), c.offset) << c.focused << " of " << c.rows;
}

// ---------------------------------------------------------------------------------------------- the popup

class OptionPopup : public ::testing::Test {
protected:
    // The popup's model owns the host, and `host` is a plain pointer kept from before the move. It
    // must not be used once `popup` is gone.
    explicit OptionPopup(PlayerOptionInputs in = movieInputs()) {
        auto fake = std::make_unique<FakeOptionHost>();
        host = fake.get();
        host->in = std::move(in);
        popup = std::make_unique<TvPlayerOptionPopupModel>(std::move(fake));
        // The controls' timer is written into the host's calls too, to see what comes first.
        popup->setHooks({.resetControlsTimer = [this] { ++resets; host->calls.append("resetControlsTimer"); },
                         .focus = [this] { ++focuses; },
                         .suppressPop = [this] { ++suppressions; }});
    }
    // Replaces all inputs through update, so the model is told as it would be by the player. The
    // popup state and the recorded calls stay as they are.
    void reset(PlayerOptionInputs in) {
        host->update([&](PlayerOptionInputs &i) { i = std::move(in); });
    }
    bool key(LogicalKey k, KeyPhase phase = KeyPhase::Down) { return popup->handleKey(k, phase); }
    QStringList rows() const { return labels(popup->options()); }

    FakeOptionHost *host = nullptr;
    std::unique_ptr<TvPlayerOptionPopupModel> popup;
    int resets = 0, focuses = 0, suppressions = 0;
};

// Opening asks for a section but may get another: one that isn't offered gives way to the first
// available, and with none available the popup stays closed.
TEST_F(OptionPopup, OpensOnAnOfferedSectionOrTheFirstAndNotAtAllWithoutOne) {
    popup->open(S::episodes);  // a film has no episodes: the first section instead
    EXPECT_TRUE(popup->isOpen());
    EXPECT_EQ(popup->section(), S::subtitles);
    // Opening runs the focus hook once, even when the section asked for was replaced.
    EXPECT_EQ(focuses, 1);
    EXPECT_EQ(popup->title(), "Subtitles");
    EXPECT_EQ(popup->icon(), "closed_caption");
    popup->close();
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(resets, 1);
    popup->close();  // closed already: nothing more
    // The timer hook runs on the change from open to closed, so closing twice must not restart the
    // controls' timer a second time.
    EXPECT_EQ(resets, 1);

    PlayerOptionInputs sports = movieInputs();
    sports.mediaType = "sports";
    // Sports with one source offer no section. Title and icon then have no tab to come from: the
    // title is empty and the icon falls back to "tune".
    reset(sports);
    popup->open(S::server);
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(popup->title(), "");
    EXPECT_EQ(popup->icon(), "tune");
}

// Two sources make three tabs: subtitles, server, resolution. Each switch also moves the highlight
// to the new section's current choice instead of keeping the old row number.
TEST_F(OptionPopup, TabsMoveWithLeftAndRightAndStopAtTheEnds) {
    PlayerOptionInputs in = movieInputs({"Vevara", "Dezo"});
    in.preferredResolution = 480;
    reset(in);
    popup->open(S::subtitles);
    EXPECT_TRUE(key(LogicalKey::ArrowLeft));  // the first tab: nothing
    EXPECT_EQ(popup->section(), S::subtitles);
    key(LogicalKey::ArrowRight);
    EXPECT_EQ(popup->section(), S::server);
    EXPECT_EQ(popup->focusedOptionIndex(), 1);  // the source that plays, after AUTO
    // A held arrow moves through the tabs just as separate presses do.
    key(LogicalKey::ArrowRight, KeyPhase::Repeat);
    EXPECT_EQ(popup->section(), S::resolution);
    // 480 is the last of the four steps on the ladder, so its row is 3.
    EXPECT_EQ(popup->focusedOptionIndex(), 3);
    EXPECT_EQ(popup->activeTabIndex(), 2);
    key(LogicalKey::ArrowRight);  // the last tab: nothing
    EXPECT_EQ(popup->section(), S::resolution);
    popup->switchTab(7);
    // An index outside the tabs is ignored rather than clamped: clamping -1 would have shown the
    // subtitles.
    popup->switchTab(-1);
    EXPECT_EQ(popup->section(), S::resolution);
    popup->switchTab(0);
    EXPECT_EQ(popup->section(), S::subtitles);
    EXPECT_TRUE(popup->isOpen());
}

// The highlight stops at both ends and doesn't wrap round, and each move asks the list to scroll.
TEST_F(OptionPopup, UpAndDownMoveTheHighlightAndScrollFortyEightPerRow) {
    PlayerOptionInputs in = movieInputs();
    in.mediaType = "tv";
    in.episodes = seasonOf(20);
    reset(in);
    // The limit for scrolling comes from this height, so it is set before the popup opens: 20 × 56
    // - 400 = 720.
    popup->setViewportHeight(400);
    QList<qreal> offsets;
    // Connected before opening, because opening itself asks for a scroll. That is the leading 0 in
    // the list below.
    QObject::connect(popup.get(), &TvPlayerOptionPopupModel::scrollRequested, [&] { offsets.append(popup->scrollY()); });
    popup->open(S::episodes);
    for (int i = 0; i < 3; ++i) key(LogicalKey::ArrowDown);
    key(LogicalKey::ArrowUp);
    EXPECT_EQ(offsets, (QList<qreal>{0, 48, 96, 144, 96}));
    EXPECT_EQ(popup->focusedOptionIndex(), 2);
    EXPECT_TRUE(popup->options()[2].isFocused);
    // More repeats than there are rows: the highlight stays on row 19, whose 19 × 48 = 912 is cut
    // to the limit of 720.
    for (int i = 0; i < 30; ++i) key(LogicalKey::ArrowDown, KeyPhase::Repeat);
    EXPECT_EQ(popup->focusedOptionIndex(), 19);
    EXPECT_EQ(popup->scrollY(), 20 * 56 - 400);  // no further than the list scrolls
    for (int i = 0; i < 30; ++i) key(LogicalKey::ArrowUp);
    EXPECT_EQ(popup->focusedOptionIndex(), 0);
    EXPECT_EQ(popup->scrollY(), 0);
    // Releases travel on; any other key ends here and changes nothing.
    EXPECT_FALSE(key(LogicalKey::ArrowDown, KeyPhase::Up));
    EXPECT_TRUE(key(LogicalKey::Digit5));
    EXPECT_TRUE(key(LogicalKey::MediaPlayPause));
    EXPECT_EQ(popup->focusedOptionIndex(), 0);
    EXPECT_TRUE(popup->isOpen());
}

// While the delay row is highlighted, Left and Right belong to it. The host changes the offset and
// notifies, so the badge read after each key is already the new one.
TEST_F(OptionPopup, TheDelayRowTakesLeftAndRightAndOkResetsIt) {
    PlayerOptionInputs in = movieInputs();
    in.subtitleTracks = {subtitleTrack("zh1", "Chinese"), subtitleTrack("en1", "English")};
    // The delay row is there only with an active track, and it is also where the highlight starts
    // in that case.
    in.selectedSubtitle = in.subtitleTracks[1];
    reset(in);
    popup->open(S::subtitles);
    EXPECT_EQ(rows(), (QStringList{"Off", "← Subtitle delay →", "English (1)", "Chinese (1)"}));
    EXPECT_EQ(popup->focusedOptionIndex(), 1);
    for (int i = 0; i < 3; ++i) key(LogicalKey::ArrowRight);
    EXPECT_EQ(popup->options()[1].badge, "+1.5s");
    EXPECT_EQ(popup->section(), S::subtitles);  // the row took the arrows, not the tabs
    EXPECT_TRUE(popup->isOpen());
    key(LogicalKey::ArrowLeft);
    EXPECT_EQ(popup->options()[1].badge, "+1.0s");
    // The offset stands at 1000 ms after three steps up and one down, so the reset is asked for as
    // -2 steps. The host has no reset operation of its own.
    key(LogicalKey::Select);
    EXPECT_EQ(popup->options()[1].badge, "0.0s");
    EXPECT_EQ(host->calls, (QStringList{"nudgeSubtitleOffset(1)", "nudgeSubtitleOffset(1)", "nudgeSubtitleOffset(1)",
                                        "nudgeSubtitleOffset(-1)", "nudgeSubtitleOffset(-2)"}));
    EXPECT_TRUE(popup->isOpen());
}

// Within a language's tracks, Back and Left both return to the list of languages. Once there, Back
// closes the popup.
TEST_F(OptionPopup, ALanguagesTracksGoBackWithBackOrLeftAndASecondBackCloses) {
    PlayerOptionInputs in = movieInputs();
    in.subtitleTracks = {subtitleTrack("en1", "English"), subtitleTrack("en2", "English"), subtitleTrack("fr1", "French")};
    reset(in);
    popup->open(S::subtitles);
    // No track is active, so there is no delay row and one Down leads from Off to English.
    key(LogicalKey::ArrowDown);
    EXPECT_EQ(popup->countText(), "3 available");
    key(LogicalKey::Enter);  // English
    EXPECT_EQ(rows(), (QStringList{"All Languages", "English", "English 2"}));
    EXPECT_EQ(popup->countText(), "2 tracks");
    EXPECT_EQ(popup->focusedOptionIndex(), 0);
    // Left goes up a level here instead of changing the tab, so the section has to stay on
    // subtitles.
    key(LogicalKey::ArrowLeft);
    EXPECT_EQ(rows(), (QStringList{"Off", "English (2)", "French (1)"}));
    EXPECT_EQ(popup->section(), S::subtitles);

    key(LogicalKey::ArrowDown);
    key(LogicalKey::ArrowDown);
    key(LogicalKey::Space);  // French
    EXPECT_EQ(popup->subtitleLanguage(), "French");
    EXPECT_TRUE(key(LogicalKey::GoBack));
    EXPECT_TRUE(popup->isOpen());
    EXPECT_FALSE(popup->subtitleLanguage());
    // Coming back puts the highlight on Off, not on the language just left.
    EXPECT_EQ(popup->focusedOptionIndex(), 0);
    EXPECT_EQ(suppressions, 1);
    // The repeats and the release of the same Back press are taken but do nothing. Otherwise
    // holding Back a little too long would leave the language and close the popup in one go.
    EXPECT_TRUE(key(LogicalKey::GoBack, KeyPhase::Repeat));
    EXPECT_TRUE(key(LogicalKey::GoBack, KeyPhase::Up));
    EXPECT_TRUE(popup->isOpen());
    // Leaving a language is not a close, so the controls' timer has not been restarted yet.
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(key(LogicalKey::Escape));
    EXPECT_FALSE(popup->isOpen());
    // Each Back press that did something asked once for the pop to be suppressed; the repeat and
    // the release in between added none.
    EXPECT_EQ(suppressions, 2);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(key(LogicalKey::Select));  // closed: the player's keys again
}

// One popup serves all the cases in turn. The closed state checked at the end of each is also what
// lets the next one open afresh.
TEST_F(OptionPopup, ChoosingARowCallsThePlayersOperation) {
    struct Case {
        const char *name;
        PlayerOptionInputs in;
        S section;
        QList<LogicalKey> keys;  // after opening; OK follows
        QString call;
        // Where this is false, the host closes the popup from inside the operation, so the model's
        // own close and its timer hook don't run.
        bool closesFirst;  // the popup closes (restarting the controls' timer) before the operation
    };
    PlayerOptionInputs movie = movieInputs({"Vevara", "Dezo", "Razidere"});
    movie.subtitleTracks = {subtitleTrack("en1", "English"), subtitleTrack("en2", "English")};
    movie.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "French")};
    // The media type stays "movie": the episodes tab depends on the list, not on the type.
    movie.episodes = seasonOf(4);
    PlayerOptionInputs anime = animeInputs(2);
    using K = LogicalKey;
    // The keys count from where the highlight starts. For "a source" that is row 1, so two Downs
    // reach row 3, and without AUTO that is source 2. For "a track", Select on English opens its
    // tracks at row 0, and two Downs reach the second one, en2. The anime case starts at row 2, so
    // Up lands on the audio-mode row, which asks for the other mode.
    const std::vector<Case> cases{
        {"subtitles off", movie, S::subtitles, {}, "applySubtitleTrack(off)", false},
        {"a track", movie, S::subtitles, {K::ArrowDown, K::Select, K::ArrowDown, K::ArrowDown}, "applySubtitleTrack(en2)", false},
        {"AUTO", movie, S::server, {K::ArrowUp}, "reselectFastestStream()", true},
        {"a source", movie, S::server, {K::ArrowDown, K::ArrowDown}, "switchSource(2)", true},
        {"a quality", movie, S::resolution, {K::ArrowDown}, "switchResolution(720)", true},
        {"a rendition", movie, S::audio, {K::ArrowDown}, "switchHlsAudioTrack(1)", false},
        {"an episode", movie, S::episodes, {K::ArrowDown}, "switchEpisode(1)", true},
        {"the anime audio row", anime, S::server, {K::ArrowUp}, "switchAnimeAudioMode(dub)", true},
        {"anime dub", anime, S::audio, {K::ArrowDown}, "switchAnimeAudioMode(dub)", true},
    };
    for (const Case &c : cases) {
        reset(c.in);
        host->calls.clear();
        popup->open(c.section);
        for (const LogicalKey k : c.keys) key(k);
        key(K::Select);
        // The timer hook writes into the same list as the host, so this compares the order of
        // closing and calling as well as the call itself.
        const QStringList expected = c.closesFirst ? QStringList{"resetControlsTimer", c.call} : QStringList{c.call};
        EXPECT_EQ(host->calls, expected) << c.name;
        EXPECT_FALSE(popup->isOpen()) << c.name;
    }
    // A click runs the row's choice too.
    reset(movie);
    host->calls.clear();
    popup->open(S::resolution);
    popup->selectOption(0);
    // Adds nothing to the calls: there are four rows, and the choice before it has already closed
    // the popup.
    popup->selectOption(9);
    EXPECT_EQ(host->calls, (QStringList{"resetControlsTimer", "switchResolution(2160)"}));
}

// The open state lives in the host, so a close that doesn't come from the popup counts just the
// same. The next key is then refused and left to the player.
TEST_F(OptionPopup, ARestartThatClosesThePopupIsSeen) {
    popup->open(S::resolution);
    host->setPopup({});  // the session starts over
    EXPECT_FALSE(popup->isOpen());
    EXPECT_FALSE(key(LogicalKey::ArrowDown));
}

} // namespace
} // namespace tavro::app
