// Trailers: the watch page's address (https only, the key percent-encoded, keys that are not plain refused),
// the launcher's choices (browser, in-app page, refusals and failures), the trailer page's keys on a
// scripted surface, and the page reached from a title page's trailer button on screen, with screenshots.

#include "core/async.h"
#include "features/common/testing/scene_support.h"
#include "features/detail/tests/detail_scene.h"
#include "features/player/trailer/trailer_launcher.h"
#include "features/player/trailer/trailer_screen_model.h"

#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::FakeApp;

// A scripted embedded player: its state and time are what the test sets; every call is recorded.
class ScriptedSurface final : public TrailerSurface {
public:
    // The key goes to the base class and the view address stays here. Tests that draw nothing pass
    // an empty QUrl; the on-screen tests pass a QML file.
    ScriptedSurface(QString key, QUrl view) : TrailerSurface(std::move(key)), m_view(std::move(view)) {}
    QUrl view() const override { return m_view; }
    TrailerPlaybackState state() const override { return m_state; }
    // play and pause both go through setState, so each one records its name and emits changed,
    // even when the state was already the same.
    void play() override { setState(TrailerPlaybackState::playing, QStringLiteral("play")); }
    void pause() override { setState(TrailerPlaybackState::paused, QStringLiteral("pause")); }
    double currentTime() const override { return m_time; }
    // The new time is stored before changed is emitted, so a listener that reads currentTime in
    // response sees the target. A seek to 10 is recorded as "seek 10".
    void seekTo(double seconds) override {
        m_time = seconds;
        calls.append(QStringLiteral("seek %1").arg(seconds));
        Q_EMIT changed();
    }
    // Only records the call: state and time stay as they were, and a test proves the release by
    // finding "close" in calls.
    void close() override { calls.append(QStringLiteral("close")); }
    // Without a call name the state changes but nothing is added to calls, which lets a test move
    // the player without it looking like a command from the page.
    void setState(TrailerPlaybackState state, const QString &call = {}) {
        m_state = state;
        if (!call.isEmpty()) calls.append(call);
        Q_EMIT changed();
    }
    // Emits nothing and records nothing, unlike seekTo: it prepares a starting position, and a
    // bound view shows it only after the next changed.
    void setTime(double seconds) { m_time = seconds; }

    QStringList calls;

private:
    QUrl m_view;
    // Starts as playing, so the first OK in a test is expected to pause.
    TrailerPlaybackState m_state = TrailerPlaybackState::playing;
    double m_time = 0;
};

// Stands in for the desktop. The coroutine never suspends, so a launch that reaches it has its
// answer at once and tests can read the result without flushing.
class FakeExternalLauncher final : public ExternalLauncher {
public:
    QCoro::Task<bool> open(QUrl url) override {
        // Recorded in fully encoded form and before the answer is given, so a failed launch leaves
        // its address in the list too.
        opened.append(url.toString(QUrl::FullyEncoded));
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
};

VideoItem video(const QString &key, const QString &site = QStringLiteral("YouTube")) {
    return VideoItem{key, site, QStringLiteral("Trailer")};
}

// ------------------------------------------------------------------------------------------ the address

TEST(TrailerWatchPage, AddressesAndRefusals) {
    // Exactly at the length limit; the table also holds this key with one more character, which
    // must be refused.
    const QString longest(kMaxTrailerKeyLength, u'k');
    struct Case {
        const char *host;
        QString key;
        const char *url;  // nullptr: refused
    } cases[] = {
        {"www.youtube.com", "abc", "https://www.youtube.com/watch?v=abc"},
        {"videos.example.org", "dQw4w9WgXcQ", "https://videos.example.org/watch?v=dQw4w9WgXcQ"},
        {"  videos.example.org ", "a-b_C9", "https://videos.example.org/watch?v=a-b_C9"},
        {"videos.example.org", longest, nullptr},  // filled in below: the longest key is plain
        {"videos.example.org", longest + u'k', nullptr},
        {"videos.example.org", "", nullptr},
        {"videos.example.org", "abc&v=other", nullptr},
        {"videos.example.org", "abc#frag", nullptr},
        {"videos.example.org", "../../account", nullptr},
        {"videos.example.org", "abc def", nullptr},
        {"videos.example.org", "%41bc", nullptr},
        {"videos.example.org", "abc\r\nHost: x", nullptr},
        {"videos.example.org", QStringLiteral("кино"), nullptr},
        {"", "abc", nullptr},
        {"   ", "abc", nullptr},
        {"http://videos.example.org", "abc", nullptr},
        {"videos.example.org/path", "abc", nullptr},
        {"bad host", "abc", nullptr},
    };
    for (const Case &c : cases) {
        const TrailerWatchPage page = trailerWatchPage(QString::fromUtf8(c.host), c.key);
        // The longest key's row has a null url because its address is not written out in the
        // table. It is recognised by its key, and this has to be tested before c.url, or the row
        // would count as a refusal.
        const bool longestKey = c.key == longest;
        // Names the row in any failure message, since all rows share the same assertions.
        SCOPED_TRACE(std::string(c.host) + " / " + c.key.toStdString());
        if (longestKey) {
            ASSERT_TRUE(page.ok()) << page.error.toStdString();
            // Reads the key back out of the query, which shows that it arrived whole and not cut
            // at the limit.
            EXPECT_EQ(QUrlQuery(page.url).queryItemValue(QStringLiteral("v")), longest);
        } else if (c.url) {
            ASSERT_TRUE(page.ok()) << page.error.toStdString();
            EXPECT_EQ(page.url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
            EXPECT_EQ(page.url.scheme(), "https");
        } else {
            // A refusal has three parts: not ok, no address that a caller could open by mistake,
            // and a reason for the log.
            EXPECT_FALSE(page.ok());
            EXPECT_TRUE(page.url.isEmpty());
            EXPECT_FALSE(page.error.isEmpty());
        }
    }
    // Only letters, digits, '-' and '_' are plain: every other printable ASCII character is refused.
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        // isLetterOrNumber also accepts letters outside ASCII, but the loop stops at 0x7e, so here
        // it means A-Z, a-z and 0-9. The Cyrillic row in the table covers the rest.
        const bool plain = QChar(c).isLetterOrNumber() || c == u'-' || c == u'_';
        // The "ab" prefix keeps the key from being empty, so the last character alone decides:
        // "abz" is plain, "ab." is not.
        EXPECT_EQ(isPlainVideoKey(QStringLiteral("ab") + QChar(c)), plain) << char(c);
    }
}

// ------------------------------------------------------------------------------------------ the launcher

class TrailerLauncherTest : public ::testing::Test {
protected:
    // Sets the host that the expected addresses use. Tests that need another host replace the
    // config again.
    TrailerLauncherTest() { *app.config = app.config->withVideoSiteHost(QStringLiteral("videos.example.org")); }
    // The surface builder keeps a shared pointer to each player it makes, so a test can count them
    // and still read their calls after the page has let go.
    std::shared_ptr<DefaultTrailerLauncher> launcher(bool inApp) {
        return std::make_shared<DefaultTrailerLauncher>(
            app.container, external, inApp, [this](const QString &key) {
                auto s = std::make_shared<ScriptedSurface>(key, QUrl());
                surfaces.append(s);
                return s;
            });
    }
    // Starts `play` and answers its result once it has ended.
    struct Run {
        // Empty while play is still waiting, which is how a test tells an open trailer page from a
        // finished launch.
        std::optional<TrailerLaunchResult> result;
    };
    std::shared_ptr<Run> start(const std::shared_ptr<TrailerLauncher> &l, const QString &title, const VideoItem &v) {
        auto run = std::make_shared<Run>();
        // The coroutine takes everything as by-value parameters and captures nothing. Parameters
        // are copied into the coroutine frame and survive a suspension, while captures would
        // vanish with the lambda object when start returns.
        auto body = [](std::shared_ptr<TrailerLauncher> l, QString t, VideoItem v, std::shared_ptr<Run> run) -> QCoro::Task<> {
            run->result = co_await l->play(t, v);
        };
        fireAndForget(body(l, title, v, run), app.container.log(), QStringLiteral("[test] play"));
        return run;
    }

    FakeApp app;
    std::shared_ptr<FakeExternalLauncher> external = std::make_shared<FakeExternalLauncher>();
    QList<std::shared_ptr<ScriptedSurface>> surfaces;
};

TEST_F(TrailerLauncherTest, OpensTheWatchPageInTheBrowserWithoutTheInAppPlayer) {
    auto run = start(launcher(false), QStringLiteral("The Lantern Keepers"), video(QStringLiteral("abc")));
    ASSERT_TRUE(run->result);
    EXPECT_EQ(*run->result, TrailerLaunchResult::openedExternally);
    // Comparing the whole list also proves that the browser was asked exactly once.
    EXPECT_EQ(external->opened, QStringList{"https://videos.example.org/watch?v=abc"});
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
}

TEST_F(TrailerLauncherTest, OtherSitesOpenTheWatchPageOfTheirKeyEvenWithTheInAppPlayer) {
    // The in-app player is available here, so the site name alone sends this video to the browser.
    // The address still uses the configured host, not one belonging to the named site.
    auto run = start(launcher(true), QStringLiteral("T"), video(QStringLiteral("v1234"), QStringLiteral("Vimeo")));
    ASSERT_TRUE(run->result);
    EXPECT_EQ(*run->result, TrailerLaunchResult::openedExternally);
    EXPECT_EQ(external->opened, QStringList{"https://videos.example.org/watch?v=v1234"});
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
}

TEST_F(TrailerLauncherTest, TheInAppPlayerPushesTheTrailerPageAndEndsWhenItCloses) {
    // The site is spelled in lower case and must still take the in-app route.
    auto run = start(launcher(true), QStringLiteral("The Lantern Keepers"), video(QStringLiteral("abc"), QStringLiteral("youtube")));
    // play is suspended for as long as the page is up, so no result may exist yet.
    EXPECT_FALSE(run->result);
    ASSERT_EQ(app.navigator->topName(), "trailer");
    auto *page = app.navigator->topViewModel<TrailerPlayerScreenModel>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->videoKey(), "abc");
    EXPECT_EQ(page->title(), "The Lantern Keepers");
    ASSERT_EQ(surfaces.size(), 1);
    EXPECT_EQ(surfaces[0]->videoKey(), "abc");
    EXPECT_TRUE(external->opened.isEmpty());

    // Popping the page is what lets play finish. The flush has to come before the result is read,
    // because the rest of play may still be queued.
    app.navigator->pop();
    app.time->flush();
    ASSERT_TRUE(run->result);
    EXPECT_EQ(*run->result, TrailerLaunchResult::shownInApp);
    EXPECT_TRUE(surfaces[0]->calls.contains("close"));  // the page released its player
}

TEST_F(TrailerLauncherTest, RefusalsAndFailuresOpenNothingAndSaySo) {
    // The extra "&list=x" would become a second query parameter. The key must be refused before a
    // page is pushed, even though the in-app player is on.
    auto bad = start(launcher(true), QStringLiteral("T"), video(QStringLiteral("abc&list=x")));
    ASSERT_TRUE(bad->result);
    EXPECT_EQ(*bad->result, TrailerLaunchResult::refused);
    EXPECT_TRUE(external->opened.isEmpty());
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
    EXPECT_EQ(app.log->linesStartingWith("[trailer] refused").size(), 1);

    // No video site configured: nothing opens, and the log names the setting.
    *app.config = app.config->withVideoSiteHost(QString());
    auto unconfigured = start(launcher(false), QStringLiteral("T"), video(QStringLiteral("abc")));
    ASSERT_TRUE(unconfigured->result);
    // The result is the same as for a bad key; the log prefix, "not opened" instead of "refused",
    // tells the two apart.
    EXPECT_EQ(*unconfigured->result, TrailerLaunchResult::refused);
    EXPECT_TRUE(external->opened.isEmpty());
    ASSERT_EQ(app.log->linesStartingWith("[trailer] not opened").size(), 1);
    EXPECT_TRUE(app.log->linesStartingWith("[trailer] not opened").first().contains("TAVRO_VIDEO_SITE_HOST"));

    // The desktop refuses.
    *app.config = app.config->withVideoSiteHost(QStringLiteral("videos.example.org"));
    // The host is valid again, so the failure can come only from the launcher's answer. The opened
    // list is not checked for emptiness here, since the fake records the address before it answers
    // false.
    external->answer = false;
    auto refusedByDesktop = start(launcher(false), QStringLiteral("T"), video(QStringLiteral("abc")));
    ASSERT_TRUE(refusedByDesktop->result);
    EXPECT_EQ(*refusedByDesktop->result, TrailerLaunchResult::externalLaunchFailed);
    EXPECT_EQ(app.log->linesStartingWith("[trailer] the desktop could not open").size(), 1);
}

TEST(UrlLauncherExternalLauncher, AnswersWhatTheDesktopSaysAndFalseForAnError) {
    QList<QUrl> seen;
    // Returns an empty optional if open did not finish. The inner coroutine writes to a local by
    // reference, so this helper suits only launchers that complete without suspending; QCoro tasks
    // start running at once, so the value is set before the return.
    auto answer = [](ExternalLauncher &l, QUrl url) {
        std::optional<bool> result;
        auto body = [](ExternalLauncher &l, QUrl url, std::optional<bool> &result) -> QCoro::Task<> {
            result = co_await l.open(url);
        };
        auto task = body(l, std::move(url), result);
        return result;
    };
    UrlLauncherExternalLauncher yes([&seen](const QUrl &url) {
        seen.append(url);
        return true;
    });
    UrlLauncherExternalLauncher no([](const QUrl &) { return false; });
    // The return type must be spelled out: a body that only throws would be deduced as void.
    UrlLauncherExternalLauncher throwing([](const QUrl &) -> bool { throw std::runtime_error("no desktop"); });
    // No opener at all: the answer must be false, not an exception from calling an empty function.
    UrlLauncherExternalLauncher none({});
    const QUrl url(QStringLiteral("https://videos.example.org/watch?v=abc"));
    // Compared as optionals so that an unfinished call, which is empty, cannot pass for false.
    EXPECT_EQ(answer(yes, url), std::optional<bool>(true));
    EXPECT_EQ(seen, QList<QUrl>{url});
    EXPECT_EQ(answer(no, url), std::optional<bool>(false));
    EXPECT_EQ(answer(throwing, url), std::optional<bool>(false));
    EXPECT_EQ(answer(none, url), std::optional<bool>(false));
}

// ------------------------------------------------------------------------------------------ the page's keys

class TrailerKeysTest : public ::testing::Test {
protected:
    // Pushes the page as the app would and then borrows its view model from the navigator. Fatal
    // assertions cannot be used in a constructor, so the first test checks that page is not null.
    TrailerKeysTest() {
        auto opening = app.container.navigator().push(trailerRoute(app.container, QStringLiteral("abc"), QStringLiteral("T"),
                                                                   [this](const QString &key) {
                                                                       surface = std::make_shared<ScriptedSurface>(key, QUrl());
                                                                       return surface;
                                                                   }));
        page = app.navigator->topViewModel<TrailerPlayerScreenModel>();
    }
    // Answers whether the page consumed the event; the defaults describe a first key-down.
    bool key(int qtKey, bool press = true, bool autoRepeat = false) { return page->handleKey(qtKey, 0, press, autoRepeat); }
    // A key-down and its release; answers whether the press was consumed.
    bool tap(int qtKey) {
        // The press's answer is kept because the release is answered separately, and for the
        // arrows it is false.
        const bool consumed = key(qtKey);
        key(qtKey, false);
        return consumed;
    }

    FakeApp app;
    std::shared_ptr<ScriptedSurface> surface;
    // Not owned: it points into the page on top of the navigator and must be fetched again once
    // that page is closed.
    TrailerPlayerScreenModel *page = nullptr;
};

TEST_F(TrailerKeysTest, OkPlaysOrPausesAndArrowsSeekTenSecondsNotBeforeTheStart) {
    ASSERT_NE(page, nullptr);
    surface->setTime(4);
    EXPECT_TRUE(tap(Qt::Key_Left));
    EXPECT_EQ(surface->currentTime(), 0);  // 4 s - 10 s stops at the start
    EXPECT_TRUE(tap(Qt::Key_Right));
    EXPECT_EQ(surface->currentTime(), 10);
    // A held Right seeks on every repeat; its release is passed on.
    EXPECT_TRUE(key(Qt::Key_Right));
    // From 10 s, the press reaches 20 and the two repeats reach 30 and 40.
    EXPECT_TRUE(key(Qt::Key_Right, true, true));
    EXPECT_TRUE(key(Qt::Key_Right, true, true));
    EXPECT_FALSE(key(Qt::Key_Right, false));
    EXPECT_EQ(surface->currentTime(), 40);

    // Drops the recorded seeks so that the comparison below sees only the play and pause calls.
    surface->calls.clear();
    EXPECT_TRUE(tap(Qt::Key_Return));  // playing: pauses
    EXPECT_EQ(surface->state(), TrailerPlaybackState::paused);
    EXPECT_TRUE(tap(Qt::Key_Enter));   // paused: plays
    EXPECT_EQ(surface->state(), TrailerPlaybackState::playing);
    EXPECT_TRUE(tap(Qt::Key_Select));
    EXPECT_EQ(surface->calls, (QStringList{"pause", "play", "pause"}));
    // A held OK does not toggle again.
    EXPECT_TRUE(key(Qt::Key_Return));
    // The repeat is passed on and adds no call: the count goes from three to four through the
    // first press alone.
    EXPECT_FALSE(key(Qt::Key_Return, true, true));
    EXPECT_EQ(surface->calls.size(), 4);
    key(Qt::Key_Return, false);

    // Other keys are passed on.
    EXPECT_FALSE(tap(Qt::Key_Up));
    EXPECT_FALSE(tap(Qt::Key_Down));
    EXPECT_FALSE(tap(Qt::Key_M));
    // The keys passed on must not have closed the page either.
    EXPECT_EQ(app.navigator->topName(), "trailer");
}

TEST_F(TrailerKeysTest, BackKeysCloseThePage) {
    for (int qtKey : {Qt::Key_Escape, Qt::Key_Back}) {
        ASSERT_EQ(app.navigator->topName(), "trailer");
        // Only the press is sent, which shows that closing does not wait for the release.
        EXPECT_TRUE(key(qtKey));
        app.time->flush();
        // The trailer was the only page, so closing it leaves the navigator empty.
        EXPECT_EQ(app.navigator->depth(), 0) << qtKey;
        // Puts up a fresh page for the next key. The pointer is then fetched again, because the
        // old one belonged to the page just closed.
        auto opening = app.container.navigator().push(trailerRoute(app.container, QStringLiteral("abc"), QStringLiteral("T"), {}));
        page = app.navigator->topViewModel<TrailerPlayerScreenModel>();
    }
}

TEST_F(TrailerKeysTest, TheKeyHintShowsOnTelevisionsOnly) {
    EXPECT_FALSE(page->showKeyboardHint());  // this build runs on desktops
    // Built directly, without a route. The last argument replaces the platform check, so
    // television behaviour can be tested on a desktop.
    TrailerPlayerScreenModel tv(app.container, QStringLiteral("abc"), QStringLiteral("T"), {}, [] { return true; });
    EXPECT_TRUE(tv.showKeyboardHint());
    // Without a surface builder the stand-in plays nothing and stays at the start.
    auto *standIn = tv.trailerSurface();
    standIn->play();
    tv.seekBy(10);
    EXPECT_EQ(standIn->currentTime(), 0);
}

// ------------------------------------------------------------------------------------------ on screen

class TrailerScreenTest : public ::testing::Test {
protected:
    TrailerScreenTest() {
        QDir().mkpath(QStringLiteral(TAVRO_SCREENSHOT_DIR));
        QFile view(viewDir.filePath(QStringLiteral("ScriptedTrailerView.qml")));
        if (view.open(QIODevice::WriteOnly))
            view.write(R"(import QtQuick
// A test card: colour bars and the surface's time.
Item {
    objectName: "scripted-view"
    property QtObject surface: null
    Row {
        anchors.fill: parent
        Repeater {
            model: ["#C0C0C0", "#C0C000", "#00C0C0", "#00C000", "#C000C0", "#C00000", "#0000C0"]
            Rectangle { width: parent.width / 7; height: parent.height; color: modelData }
        }
    }
    Text {
        objectName: "scripted-time"
        anchors.centerIn: parent
        text: (surface && surface.playing ? "playing " : "paused ") + (surface ? surface.currentTime : 0) + " s"
        font.pixelSize: 32
        color: "white"
        style: Text.Outline
        styleColor: "black"
    }
}
)");
        // Closed here so that the content is on disk before QML loads the file by its address.
        view.close();
        scene.world->sources.onDetails = [this](qint64 id, const QString &) { return testing::movieDetails(id, scene.images.origin()); };
        // The launcher runs with the in-app player on, and its surfaces point at the test card, so
        // the page has something real to draw.
        launcher = std::make_shared<DefaultTrailerLauncher>(
            scene.app().container, external, true, [this](const QString &key) {
                surface = std::make_shared<ScriptedSurface>(key, QUrl::fromLocalFile(viewDir.filePath("ScriptedTrailerView.qml")));
                return surface;
            });
        // Connects the title page's trailer button to the launcher. A test may replace this
        // handler before calling openTrailer.
        scene.world->onTrailer = [this](const QString &title, const VideoItem &v) {
            fireAndForget(launcher->play(title, v), scene.app().container.log(), QStringLiteral("[test] trailer"));
        };
    }
    // Opens a film's page and presses OK on its trailer button.
    void openTrailer() {
        scene.openDetail(testing::detailItem(550, "movie", "Movie"));
        ASSERT_EQ(scene.topName(), "detail");
        // The button may not exist yet while the details load, so its presence is tested before
        // its visibility.
        ASSERT_TRUE(scene.waitFor([&] { return scene.item("detail-action-trailer") && scene.item("detail-action-trailer")->isVisible(); }));
        // Walks the focus to the right, since the button's place in the row is not fixed here. A
        // press that answers false fails the test, which keeps the loop from running on at the end
        // of the row.
        while (scene.focusedName() != "detail-action-trailer") {
            ASSERT_TRUE(scene.press(Qt::Key_Right)) << scene.focusedName();
        }
        scene.press(Qt::Key_Return);
        // Waits for the page and for the test card inside it, as the view may appear later than
        // the page.
        ASSERT_TRUE(scene.waitFor([&] { return scene.topName() == "trailer" && scene.item("scripted-view"); }));
        scene.frame();
    }

    // Declared before the scene, so it is destroyed after it: the QML file stays on disk for as
    // long as the scene can use it.
    QTemporaryDir viewDir;
    testing::DetailScene scene;
    std::shared_ptr<FakeExternalLauncher> external = std::make_shared<FakeExternalLauncher>();
    std::shared_ptr<DefaultTrailerLauncher> launcher;
    std::shared_ptr<ScriptedSurface> surface;
};

TEST_F(TrailerScreenTest, TheTrailerButtonOpensThePageWhoseSurfaceTakesTheKeysAndBackReturns) {
    openTrailer();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->videoKey(), "trailer-key");
    EXPECT_EQ(scene.focusedName(), "trailer-player");
    EXPECT_EQ(scene.item("trailer-title")->property("text").toString(), "The Lantern Keepers");
    // Off televisions the hint takes no space; the surface's box is 16:9.
    EXPECT_FALSE(scene.item("trailer-hint")->isVisible());
    QQuickItem *box = scene.item("trailer-player");
    // For example, a box 1280 wide must be 720 high; half a pixel is allowed for rounding.
    EXPECT_NEAR(box->width() * 9 / 16, box->height(), 0.5);

    // Left from 4 s stops at 0, and two presses of Right then reach 20.
    surface->setTime(4);
    scene.press(Qt::Key_Left);
    EXPECT_EQ(surface->currentTime(), 0);
    scene.press(Qt::Key_Right);
    scene.press(Qt::Key_Right);
    EXPECT_EQ(surface->currentTime(), 20);
    scene.press(Qt::Key_Return);
    EXPECT_EQ(surface->state(), TrailerPlaybackState::paused);
    // The text comes from QML bindings, so this shows that the surface's changed signal reached
    // the view and not just that the C++ state moved.
    EXPECT_EQ(scene.item("scripted-time")->property("text").toString(), "paused 20 s");
    EXPECT_EQ(scene.topName(), "trailer");

    scene.press(Qt::Key_Escape);
    ASSERT_TRUE(scene.waitFor([&] { return scene.topName() == "detail"; }));
    // Focus must return to the button that opened the page, so the viewer carries on from the same
    // place.
    EXPECT_EQ(scene.focusedName(), "detail-action-trailer");
    EXPECT_TRUE(surface->calls.contains("close"));
    EXPECT_TRUE(external->opened.isEmpty());
}

TEST_F(TrailerScreenTest, TheBackArrowClosesThePageAndTheScreenshotsShowIt) {
    openTrailer();
    // Taken before the click, because the click closes the page.
    ASSERT_TRUE(testing::saveScreenshot(scene.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), "trailer_page"));
    QQuickItem *back = scene.item("trailer-back");
    ASSERT_NE(back, nullptr);
    // The item's centre is converted to scene coordinates, since the click is sent to the window
    // and has to find the arrow by position.
    const QPointF centre = back->mapToScene(QPointF(back->width() / 2, back->height() / 2));
    QTest::mouseClick(&scene.scene->window(), Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(scene.waitFor([&] { return scene.topName() == "detail"; }));
}

TEST_F(TrailerScreenTest, OnATelevisionTheKeyHintShowsUnderThePicture) {
    // Replaces the fixture's handler and pushes the route directly, without the launcher, so that
    // the last argument can make the page believe it runs on a television.
    scene.world->onTrailer = [this](const QString &title, const VideoItem &v) {
        PageRoute route = trailerRoute(
            scene.app().container, v.key, title,
            [this](const QString &key) {
                surface = std::make_shared<ScriptedSurface>(key, QUrl::fromLocalFile(viewDir.filePath("ScriptedTrailerView.qml")));
                return surface;
            },
            [] { return true; });
        // The value the page closes with is discarded, as this test looks only at the open page.
        fireAndForget(scene.app().container.navigator().push(std::move(route)).then([](QVariant) {}),
                      scene.app().container.log(), QStringLiteral("[test] trailer"));
    };
    openTrailer();
    QQuickItem *hint = scene.item("trailer-hint");
    ASSERT_TRUE(hint->isVisible());
    // Compared in full, so a change to the wording or the arrow symbols has to be made here as
    // well.
    EXPECT_EQ(hint->property("text").toString(), "OK play/pause · ←/→ seek · Back exit");
    ASSERT_TRUE(testing::saveScreenshot(scene.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), "trailer_page_television"));
}

} // namespace
} // namespace tavro::app
