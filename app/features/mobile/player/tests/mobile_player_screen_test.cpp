// The touch-layout player page's model over the touch session: the upward fling at its edges, the sheet's
// sections per title, the rows of each section with what they highlight and what a tap does (close, resume
// or restart), the subtitle search, language and delay rows, and the controls' auto-hide on fake time.

#include "features/mobile/player/mobile_video_player_screen.h"
#include "features/player/tests/session_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SessionFixture;
using testing::SourceAnswer;

// The address tells the servers apart: openPage scripts kFilmUrlB for the source with id "b" and
// this one for any other id, so a player's request URL shows which source was opened.
const QString kFilmUrlA = QStringLiteral("https://a.example/film.mp4");
const QString kFilmUrlB = QStringLiteral("https://b.example/film.mp4");

// Language and label are set apart because the sheet groups by language: "en" and "eng" must land
// in one English group even when the labels differ.
SubtitleTrack track(const QString &id, const QString &language, const QString &label) {
    SubtitleTrack t;
    t.id = id;
    t.source = QStringLiteral("tsdb");
    t.language = language;
    t.label = label;
    t.url = QStringLiteral("https://subs.example/") + id + QStringLiteral(".vtt");
    t.format = QStringLiteral("vtt");
    return t;
}

// An empty language is allowed; such a rendition's row shows the bare name and no second line.
HlsAudioTrack rendition(int index, const QString &language, const QString &name) {
    HlsAudioTrack t;
    t.index = index;
    t.language = language;
    t.name = name;
    return t;
}

// Holds one page at a time together with its session. Tests act through the model or the fake
// player and then read rows, session state and recorded player calls; the row helpers ask the
// model anew each time, so no row list goes stale.
class MobilePlayer : public SessionFixture {
protected:
    // Set before a page opens, so the tests with two sources can rely on playback beginning with
    // the first one listed.
    MobilePlayer() { testing::run(settings->setAutoSelectFastestStream(false)); }
    // This body runs before the base fixture is destroyed, so the model and this reference to the
    // session are released while the services they were given still exist.
    ~MobilePlayer() override {
        model.reset();
        session.reset();
    }

    // Opens a page and returns once it plays. It has to return void because ASSERT_TRUE leaves the
    // function with a plain return.
    void openPage(TvVideoPlayerScreen route) {
        // The answers must be scripted before attach, which starts the session. A route without
        // sources gives an empty list and scripts nothing.
        for (const PlaybackSource &s : route.sources.value_or(QList<PlaybackSource>{}))
            script(s.id, {SourceAnswer{s.id == QStringLiteral("b") ? kFilmUrlB : kFilmUrlA, false}});
        // The route is moved only after the loop above has read its sources. If a test opens a
        // second page, the earlier model is destroyed by this assignment, after the new one is
        // built.
        model = std::make_unique<MobileVideoPlayerScreenModel>(std::move(route));
        model->attach(services());
        session = model->session();
        followToasts();
        ASSERT_TRUE(waitUntil([this] { return playing(); }));
    }
    // The cast is unchecked and relies on the session's controllers being the fixture's fakes.
    // Call it again after a restart instead of keeping the pointer, since a restart creates
    // another player.
    testing::FakeVideoPlayerController *current() const {
        return static_cast<testing::FakeVideoPlayerController *>(session->controller().get());
    }
    // Asks the controller itself, and answers false while the session has none.
    bool videoPlays() const { return session->controller() && session->controller()->current().isPlaying; }
    QStringList sectionNames() const { return model->sheetSectionNames(); }
    // Dividers are left out, so a test that cares about them looks at sheetRows() directly.
    QStringList rowKeys() const {
        QStringList keys;
        for (const MobileHudRow &row : model->sheetRows())
            if (row.kind != MobileHudRow::Kind::divider) keys.append(row.key);
        return keys;
    }
    QStringList rowTitles() const {
        QStringList titles;
        for (const MobileHudRow &row : model->sheetRows())
            if (row.kind != MobileHudRow::Kind::divider) titles.append(row.title);
        return titles;
    }
    // Dividers are not filtered here, so one that was highlighted by mistake would show up in the
    // comparison.
    QStringList highlighted() const {
        QStringList keys;
        for (const MobileHudRow &row : model->sheetRows())
            if (row.highlighted) keys.append(row.key);
        return keys;
    }
    // Copies the current state, swaps both track lists and sets the whole state back, which leaves
    // the other fields alone and lets the model see one change. Leaving out `audio` clears the
    // renditions.
    void setTracks(QList<SubtitleTrack> subtitles, QList<HlsAudioTrack> audio = {}) {
        PlayerSessionState next = session->current();
        next.subtitleTracks = std::move(subtitles);
        next.audioTracks = std::move(audio);
        session->state().set(next);
    }
    // The type is written both on the route and on its item so the two agree; series() must have
    // filled the item, as it is dereferenced here.
    TvVideoPlayerScreen anime(QList<PlaybackSource> sources, int episodes) {
        TvVideoPlayerScreen route = series(std::move(sources), episodes);
        route.mediaType = QStringLiteral("anime");
        route.item->mediaType = QStringLiteral("anime");
        return route;
    }
    // Item and episodes stay unset, so the only thing that can give this route a sheet is a choice
    // of servers.
    TvVideoPlayerScreen sports(QList<PlaybackSource> sources) {
        TvVideoPlayerScreen route;
        route.title = QStringLiteral("Derby Night");
        route.mediaType = QStringLiteral("sports");
        route.sources = std::move(sources);
        return route;
    }

    std::unique_ptr<MobileVideoPlayerScreenModel> model;
};

// The vertical limit is strict and the horizontal one inclusive: a release at exactly -250 px/s
// does not open the sheet, while one at exactly 150 px/s sideways still does.
TEST_F(MobilePlayer, AnUpwardFlingOpensTheSheetOnlyInsideItsVelocityEdges) {
    openPage(movie({source("a")}));
    struct Case {
        double vx, vy;
        bool opens;
    };
    // The pairs sit on both sides of each edge: -250 fails and -250.5 opens, 150 opens and 151
    // fails in either direction. A downward 300 shows that the sign of the vertical velocity
    // counts, not just its size.
    const Case cases[] = {
        {149, -300, true},  {151, -300, false}, {-149, -300, true}, {-151, -300, false}, {150, -300, true},
        {0, -251, true},    {0, -250, false},   {0, -249, false},   {0, 300, false},     {0, -250.5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("vx=%1 vy=%2").arg(c.vx).arg(c.vy).toStdString());
        // An earlier case that opened the sheet left the video paused, and closing does not resume
        // it. Without this call the next case that must not open would find a paused video and
        // fail.
        testing::run(current()->play());
        EXPECT_EQ(model->handleScaleEnd(c.vx, c.vy), c.opens);
        EXPECT_EQ(model->sheetOpen(), c.opens);
        // Opening pauses the video and shows the controls; any other release changes nothing.
        EXPECT_EQ(videoPlays(), !c.opens);
        if (c.opens) {
            EXPECT_EQ(model->sheetSectionName(), QStringLiteral("subtitles"));
            EXPECT_TRUE(model->controlsVisible());
        }
        // Runs for the cases that stayed closed as well, so closing a closed sheet has to be
        // harmless.
        model->closeSheet();
    }
}

TEST_F(MobilePlayer, ASportsStreamWithOneSourceHasNoSheetAndTheFlingLeavesItPlaying) {
    openPage(sports({source("a")}));
    EXPECT_TRUE(sectionNames().isEmpty());
    EXPECT_FALSE(model->hasSheet());
    // The velocity is well inside the fling's limits, so the refusal comes from the lack of
    // sections.
    EXPECT_FALSE(model->handleScaleEnd(0, -900));
    model->showUnifiedHudSheet(QStringLiteral("server"));
    EXPECT_FALSE(model->sheetOpen());
    EXPECT_TRUE(videoPlays());
    EXPECT_FALSE(model->doubleTap(0.9));  // live: no seeking either
    // The call list covers the player's whole life, so this also shows that a live stream starts
    // without the seek that a film's start records.
    EXPECT_EQ(current()->calls.filter(QStringLiteral("seekTo")).size(), 0);
}

// Pins both which sections appear and their order. A server section needs two sources; an audio
// section needs two renditions, except for anime, which has it with none because of its SUB and
// DUB rows.
TEST_F(MobilePlayer, SectionsFollowTheTitle) {
    struct Case {
        const char *name;
        // A function rather than a ready route, so each route is built only when its turn comes
        // and can be moved into the page.
        std::function<TvVideoPlayerScreen()> route;
        QList<HlsAudioTrack> renditions;
        QStringList sections;
    };
    const QList<HlsAudioTrack> two{rendition(0, QStringLiteral("en"), QStringLiteral("Main")),
                                   rendition(1, QStringLiteral("ja"), QStringLiteral("Original"))};
    const Case cases[] = {
        {"film, one source", [this] { return movie({source("a")}); }, {}, {"subtitles", "resolution"}},
        {"film, two sources", [this] { return movie({source("a"), source("b")}); }, {},
         {"subtitles", "server", "resolution"}},
        {"film, two renditions", [this] { return movie({source("a")}); }, two,
         {"subtitles", "resolution", "audio"}},
        {"series with episodes", [this] { return series({source("a")}, 3); }, {},
         {"subtitles", "resolution", "episodes"}},
        {"anime", [this] { return anime({source("a"), source("b")}, 2); }, {},
         {"subtitles", "server", "resolution", "audio", "episodes"}},
        {"sports, two sources", [this] { return sports({source("a"), source("b")}); }, {},
         {"server"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openPage(c.route());
        // Replaces whatever tracks the start produced, so the sections depend only on the case's
        // own renditions.
        setTracks({}, c.renditions);
        EXPECT_EQ(sectionNames(), c.sections);
        EXPECT_EQ(model->sheetSectionLabels().size(), c.sections.size());
        // The session is ended and its pending work run off before the next page opens, so nothing
        // from this case reaches the next.
        model->dismiss();
        settle();
    }
}

TEST_F(MobilePlayer, TheSheetOpensOnTheRequestedSectionWhenOfferedElseTheFirst) {
    openPage(movie({source("a")}));
    setTracks({}, {rendition(0, QStringLiteral("en"), QStringLiteral("Main"))});  // one rendition: no audio
    // Audio is not offered with a single rendition, so the request falls back to the first section
    // instead of being refused.
    model->showUnifiedHudSheet(QStringLiteral("audio"));
    EXPECT_EQ(model->sheetSectionName(), QStringLiteral("subtitles"));
    model->closeSheet();
    model->showUnifiedHudSheet(QStringLiteral("resolution"));
    EXPECT_EQ(model->sheetSectionName(), QStringLiteral("resolution"));
    EXPECT_EQ(model->sheetSectionLabels(), (QStringList{"Subtitles", "Quality"}));
}

// Choosing the playing server must not restart it, while choosing another starts a new player at
// the old position.
TEST_F(MobilePlayer, ServerRowsOfferAutoThenEachSourceAndTheCurrentOneChangesNothing) {
    openPage(movie({source("a"), source("b")}));
    model->showUnifiedHudSheet(QStringLiteral("server"));
    // Source rows are keyed by their position in the source list, not by source id.
    EXPECT_EQ(rowKeys(), (QStringList{"mobile_hud_server_auto", "mobile_hud_server_0", "mobile_hud_server_1"}));
    EXPECT_EQ(rowTitles(), (QStringList{"AUTO", "A", "B"}));
    EXPECT_EQ(model->sheetRows().first().detail, QStringLiteral("Fastest (Auto-detected)"));
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_server_0"});

    // The current server: the sheet closes, the video stays paused, nothing restarts.
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_server_0")));
    // Gives a restart the chance to happen; without it the player count below would be 1 even if
    // one had been queued.
    settle();
    EXPECT_FALSE(model->sheetOpen());
    EXPECT_FALSE(videoPlays());
    EXPECT_EQ(players.created.size(), 1u);

    // A position other than zero, so that the "seekTo 42000" expected below proves the new player
    // takes over where the old one stood.
    current()->setPosition(42000);
    model->showUnifiedHudSheet(QStringLiteral("server"));
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_server_1")));
    // The count shows that a second player was made and playing() that it got going; the calls are
    // compared only after both.
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 2; }));
    EXPECT_EQ(players.last()->request.url, kFilmUrlB);
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 42000", "play"}));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(model->activateRow(QStringLiteral("mobile_hud_server_1")));  // the sheet is closed
}

TEST_F(MobilePlayer, ALiveStreamOffersAutoAndQualityRowsChangeThePreferredResolution) {
    openPage(sports({source("a"), source("b")}));
    // A live stream has no subtitle section, so this request ends on the server section, the first
    // one offered.
    model->showUnifiedHudSheet(QStringLiteral("subtitles"));
    EXPECT_EQ(model->sheetSectionName(), QStringLiteral("server"));
    EXPECT_EQ(rowKeys().first(), QStringLiteral("mobile_hud_server_auto"));
    model->closeSheet();
    model->dismiss();
    settle();

    openPage(movie({source("a")}));
    model->showUnifiedHudSheet(QStringLiteral("resolution"));
    EXPECT_EQ(rowKeys(), (QStringList{"mobile_hud_resolution_2160", "mobile_hud_resolution_1080",
                                      "mobile_hud_resolution_720", "mobile_hud_resolution_480"}));
    EXPECT_EQ(rowTitles(), (QStringList{"2160p (4K)", "1080p (FHD)", "720p (HD)", "480p (SD)"}));
    // The highlight comes from the preferred height in the settings, not from the stream, which
    // here has a single source.
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_resolution_1080"});
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_resolution_720")));
    EXPECT_FALSE(model->sheetOpen());
    // The sheet closes at once, but the toast and the stored setting may arrive later and in
    // either order, so both are awaited.
    ASSERT_TRUE(waitUntil([this] { return !toasts.isEmpty() && settings->state().preferredResolution == 720; }));
    EXPECT_EQ(toasts.first(), QStringLiteral("Quality set to 720p"));
}

// Mode rows and rendition rows share this section. Unlike the server and episode rows, the mode
// row that is already current still restarts playback when tapped.
TEST_F(MobilePlayer, AudioRowsOfAnAnimeWithRenditionsAndTheSameModeRestarts) {
    openPage(anime({source("a")}, 2));
    // The second rendition has no language, to cover the title without a suffix and the empty
    // second line.
    setTracks({}, {rendition(0, QStringLiteral("ja"), QStringLiteral("Original")),
                   rendition(1, QString(), QStringLiteral("Commentary"))});
    model->showUnifiedHudSheet(QStringLiteral("audio"));
    const QList<MobileHudRow> rows = model->sheetRows();
    // Five rows: SUB and DUB, one divider, then the two renditions.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[2].kind, MobileHudRow::Kind::divider);
    EXPECT_EQ(rowKeys(), (QStringList{"mobile_hud_audio_sub", "mobile_hud_audio_dub", "mobile_hud_audio_track_0",
                                      "mobile_hud_audio_track_1"}));
    EXPECT_EQ(rowTitles(), (QStringList{"SUB", "DUB", "Original (ja)", "Commentary"}));
    EXPECT_EQ(rows[3].detail, QStringLiteral("JA"));
    EXPECT_EQ(rows[4].detail, QString());
    // Mode and rendition are separate choices, so one row of each group is highlighted at the same
    // time.
    EXPECT_EQ(highlighted(), (QStringList{"mobile_hud_audio_sub", "mobile_hud_audio_track_0"}));

    // Choosing the mode that plays restarts at the current position, with its toast.
    current()->setPosition(15000);
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_audio_sub")));
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 2; }));
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 15000", "play"}));
    EXPECT_EQ(toasts, QStringList{"Switched to Subtitled (SUB)"});
    // Changes the mode from outside the sheet; the highlight must follow because rows are rebuilt
    // from the current state on each read.
    audioMode.set(QStringLiteral("dub"));
    model->showUnifiedHudSheet(QStringLiteral("audio"));
    EXPECT_TRUE(highlighted().contains(QStringLiteral("mobile_hud_audio_dub")));
    EXPECT_FALSE(highlighted().contains(QStringLiteral("mobile_hud_audio_sub")));
}

// An episode change starts at zero, whereas a server or audio change keeps the position. A name
// made only of spaces counts as missing and becomes "Episode" with the one-based number.
TEST_F(MobilePlayer, EpisodeRowsNameEachEpisodeAndStartTheChosenOneAtZero) {
    // Three episodes, starting at index 1, which is why mobile_hud_episode_1 is the highlighted
    // row below.
    TvVideoPlayerScreen route = series({source("a")}, 3, 1);
    (*route.episodes)[2].name = QStringLiteral("  ");
    (*route.episodes)[0].overview = QStringLiteral("The harbour wakes.");
    openPage(route);
    model->showUnifiedHudSheet(QStringLiteral("episodes"));
    EXPECT_EQ(rowTitles(), (QStringList{"Chapter 1", "Chapter 2", "Episode 3"}));
    EXPECT_EQ(model->sheetRows().first().detail, QStringLiteral("The harbour wakes."));
    // Three episodes and two dividers make five, so no divider follows the last row.
    EXPECT_EQ(model->sheetRows().size(), 5);  // dividers between the rows
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_episode_1"});

    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_episode_1")));  // the current one
    settle();
    EXPECT_FALSE(model->sheetOpen());
    EXPECT_FALSE(videoPlays());
    EXPECT_EQ(players.created.size(), 1u);

    // Set away from zero so that "seekTo 0" below can only mean the old episode's position was
    // dropped.
    current()->setPosition(50000);
    model->showUnifiedHudSheet(QStringLiteral("episodes"));
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_episode_0")));
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 2; }));
    EXPECT_EQ(session->current().currentEpisodeIndex, 0);
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 0", "play"}));
    EXPECT_EQ(model->subtitle(), QStringLiteral("S1E1: Chapter 1"));
}

// Walks the subtitle section's two levels, languages and then the tracks of one language, and
// checks what survives each step: a tab change keeps the query but drops the language, and
// reopening the sheet clears the query.
TEST_F(MobilePlayer, SubtitleLanguagesFilterByTheQueryAndATrackChoiceResumes) {
    openPage(movie({source("a")}));
    // t1 and t3 carry different codes for English and t2 stands between them, so grouping must
    // merge codes and a position inside a group differs from the position in the full list.
    setTracks({track("t1", "en", "English"), track("t2", "fr", "French"), track("t3", "eng", "English SDH")});
    model->showUnifiedHudSheet(QStringLiteral("subtitles"));
    EXPECT_TRUE(model->showsSearch());
    EXPECT_FALSE(model->showsDelay());  // no track selected
    EXPECT_EQ(rowTitles(), (QStringList{"Off", "English (2)", "French (1)"}));
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_subtitle_off"});

    struct Query {
        QString text;
        QStringList titles;
    };
    // A blank query filters nothing, matching ignores case and may hit the middle of a name ("ren"
    // in French), and Off stays whatever is typed.
    const Query queries[] = {
        {"   ", {"Off", "English (2)", "French (1)"}},
        {"ENG", {"Off", "English (2)"}},
        {"ren", {"Off", "French (1)"}},
        {"xx", {"Off"}},
    };
    for (const Query &q : queries) {
        model->setSearchQuery(q.text);
        EXPECT_EQ(rowTitles(), q.titles) << q.text.toStdString();
    }
    // "en" occurs in both English and French, so both language rows remain, and the query is not
    // empty when its survival is checked below.
    model->setSearchQuery(QStringLiteral("en"));

    // A language row keeps the sheet open and lists its tracks; All Languages goes back.
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_language_English")));
    EXPECT_TRUE(model->sheetOpen());
    EXPECT_FALSE(model->showsSearch());
    // The tracks are titled by language and running number, so t3 reads "English 2" although its
    // label is "English SDH".
    EXPECT_EQ(rowTitles(), (QStringList{"All Languages", "English", "English 2"}));
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_all_languages")));
    EXPECT_EQ(model->selectedLanguage(), QString());
    EXPECT_EQ(model->searchQuery(), QStringLiteral("en"));
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_language_English")));

    // A tab keeps the query and forgets the language.
    model->selectSheetSection(QStringLiteral("resolution"));
    model->selectSheetSection(QStringLiteral("subtitles"));
    EXPECT_EQ(model->selectedLanguage(), QString());
    EXPECT_EQ(model->searchQuery(), QStringLiteral("en"));
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_language_English")));

    EXPECT_FALSE(videoPlays());
    // The number counts within the chosen language: t1 is 0 and t3 is 1, though t3 is at index 2
    // in the full list. Using the full index would select the French track.
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_track_1")));
    EXPECT_FALSE(model->sheetOpen());
    EXPECT_TRUE(videoPlays());  // a subtitle choice resumes
    ASSERT_TRUE(session->current().selectedSubtitle.has_value());
    EXPECT_EQ(session->current().selectedSubtitle->id, QStringLiteral("t3"));

    // Reopened: a fresh query, the chosen language highlighted, the delay row shown.
    model->showUnifiedHudSheet(QStringLiteral("subtitles"));
    EXPECT_EQ(model->searchQuery(), QString());
    EXPECT_TRUE(model->showsDelay());
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_subtitle_language_English"});
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_language_English")));
    EXPECT_EQ(highlighted(), QStringList{"mobile_hud_subtitle_track_1"});
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_all_languages")));

    // Off clears the track, stores "off" and resumes.
    ASSERT_TRUE(model->activateRow(QStringLiteral("mobile_hud_subtitle_off")));
    EXPECT_TRUE(videoPlays());
    EXPECT_FALSE(session->current().selectedSubtitle.has_value());
    // The track is cleared at once, but the stored preference may follow later, so it is awaited.
    ASSERT_TRUE(waitUntil([this] { return settings->state().preferredSubtitleLanguage == QStringLiteral("off"); }));
}

// A step is 500 ms and the range runs from -30000 to 30000 ms. Reset brings -1500 to exactly 0,
// and the text carries a sign except at zero.
TEST_F(MobilePlayer, TheDelayRowMovesInHalfSecondsClampsAtThirtyAndResetsInWholeSteps) {
    openPage(movie({source("a")}));
    struct Case {
        qint64 startMs;
        int steps;  // 0: the reset button
        qint64 endMs;
        const char *text;
    };
    const Case cases[] = {
        {30000, 1, 30000, "+30.0s"},  {-30000, -1, -30000, "-30.0s"}, {-1500, 0, 0, "0.0s"},
        {1000, -1, 500, "+0.5s"},     {0, 1, 500, "+0.5s"},
    };
    for (const Case &c : cases) {
        // Sets the start value on the session directly, so no case depends on where the previous
        // one ended.
        session->setSubtitleOffset(c.startMs);
        if (c.steps == 0) model->resetSubtitleDelay();
        else model->nudgeSubtitleOffset(c.steps);
        EXPECT_EQ(session->current().subtitleOffsetMs, c.endMs) << c.startMs << " " << c.steps;
        EXPECT_EQ(model->subtitleOffsetText(), QString::fromUtf8(c.text));
    }
    session->setSubtitleOffset(0);
    EXPECT_FALSE(model->canResetDelay());
    session->setSubtitleOffset(-1500);
    EXPECT_TRUE(model->canResetDelay());
}

// Hiding needs both the elapsed time and a playing video, so a paused video keeps its controls
// however long it waits.
TEST_F(MobilePlayer, ControlsHideAfterFourSecondsOnlyWhilePlaying) {
    openPage(movie({source("a")}));
    // A successful start schedules the hide.
    EXPECT_TRUE(model->controlsVisible());
    // One millisecond short of the limit, then the last one, which pins the delay at exactly 4000
    // ms on the fake clock.
    app.time->advance(3999);
    EXPECT_TRUE(model->controlsVisible());
    app.time->advance(1);
    EXPECT_FALSE(model->controlsVisible());

    // A tap shows them and schedules the hide anew; a second tap hides them at once.
    model->tap();
    EXPECT_TRUE(model->controlsVisible());
    model->tap();
    EXPECT_FALSE(model->controlsVisible());

    // Closing the sheet with its close button: the video stays paused, so the controls stay.
    model->showUnifiedHudSheet(QStringLiteral("subtitles"));
    model->tap();  // taps belong to the sheet while it is open
    EXPECT_TRUE(model->controlsVisible());
    model->closeSheet();
    EXPECT_FALSE(videoPlays());
    // Longer than the 4 s delay, so a hide scheduled in spite of the pause would have run by now.
    app.time->advance(5000);
    EXPECT_TRUE(model->controlsVisible());

    // Playing again from the controls hides them 4 s later.
    model->togglePlayPause();
    EXPECT_TRUE(videoPlays());
    app.time->advance(4000);
    EXPECT_FALSE(model->controlsVisible());
}

// Targets are kept between zero and the stream's end, and a tap in the middle reports false
// without seeking.
TEST_F(MobilePlayer, ADoubleTapOnTheSidesSeeksTenSecondsWithinTheStream) {
    openPage(movie({source("a")}));
    // 5000 less 10000 would be negative, so the seek goes to 0. The next one ahead gives 10000,
    // counted from that new position rather than from 5000.
    current()->setPosition(5000);
    EXPECT_TRUE(model->doubleTap(0.1));
    EXPECT_EQ(current()->calls.last(), QStringLiteral("seekTo 0"));
    EXPECT_TRUE(model->doubleTap(0.9));
    EXPECT_EQ(current()->calls.last(), QStringLiteral("seekTo 10000"));
    EXPECT_FALSE(model->doubleTap(0.5));
    // 115000 plus 10000 would be 125000, past the end, so the seek is cut to 120000.
    current()->setPosition(115000);
    EXPECT_TRUE(model->doubleTap(0.8));
    EXPECT_EQ(current()->calls.last(), QStringLiteral("seekTo 120000"));  // the stream's end
}

} // namespace
} // namespace tavro::app
