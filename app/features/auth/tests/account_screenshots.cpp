// Renders every account page in each of its states to PNG files in the build folder (`make
// screenshots`), dark and light, in English, Vietnamese and Chinese, for a look at them by eye.

#include "features/auth/tests/account_scene.h"
#include "features/browse/tests/browse_scene.h"
#include "ui/fonts/app_fonts.h"

#include "core/net/testing/drive.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::AccountScene;
using testing::anilistCode;
using testing::anilistEntry;
using testing::Look;
using testing::signInCode;
using Status = AniListListStatus;

// Drives the account pages through their states with key presses and scripted replies, and saves a
// picture at each stop. The tests loop over these four looks and build a fresh scene per look, so
// no state carries over. Requests stay open until the test answers them, which holds the loading
// and busy states still while they are drawn. save() asks for a frame and hands the window to
// saveWindow(), which builds the file name from the state and the look. English is drawn in both
// themes, Vietnamese only dark and Chinese only light.
constexpr Look kLooks[] = {{true, "en"}, {false, "en"}, {true, "vi"}, {false, "zh"}};

class AccountScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt Quick takes its graphics API from the first window created, so this has to run before
        // any scene exists. The software renderer also lets windows be grabbed on a machine
        // without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        testing::FakeApp app;
        // The temporary app is here for its log alone; the tests build their own scenes.
        ui::registerAppFonts(QStringLiteral(TAVRO_FONTS_DIR), app.container.log());
        // QImage::save() does not create folders, so without this the writes into a fresh build
        // folder would fail. mkpath() also succeeds when the folder already exists.
        QDir().mkpath(QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    // Asks for a frame first, so that a change made by the last key or reply is on screen before
    // the window is grabbed.
    static void save(AccountScene &s, const QString &name, const Look &look) {
        s.frame();
        saveWindow(s.scene->window(), name, look);
    }
    // Grabs the window and writes it as accounts_NAME_SUFFIX.png, so the name "sign_in_code"
    // begins "accounts_sign_in_code_". The ASSERT macros return from this helper and not from the
    // test, so after a failed picture the failure is recorded and the test goes on to the next
    // state.
    static void saveWindow(QQuickWindow &window, const QString &name, const Look &look) {
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString file = QStringLiteral(TAVRO_SCREENSHOT_DIR) + QStringLiteral("/accounts_") + name +
                             QLatin1Char('_') + look.suffix() + QStringLiteral(".png");
        // The PNG format comes from the file extension. An existing picture of the same state and
        // look is overwritten.
        ASSERT_TRUE(image.save(file));
        std::printf("screenshot: %s\n", qPrintable(file));
    }
    // Every item named `name` in the scene's item tree (a view's cells are not QObject children of it).
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
        // Only a null root can get here as null. The walk is depth first and goes on below a
        // match, so nested items with the same name are found too.
        if (!item) return;
        if (item->objectName() == name) out.append(item);
        for (QQuickItem *child : item->childItems()) collect(child, name, out);
    }
    // Waits until every poster on screen has loaded (or failed).
    static void postersSettled(AccountScene &s) { postersSettled(s.scene->root()); }
    static void postersSettled(QQuickItem *root) {
        testing::MediaScene::waitFor([&] {
            // Collected afresh on each try, because a view may create or drop cells between tries
            // and old pointers could then dangle.
            QList<QQuickItem *> posters;
            collect(root, QStringLiteral("anilist-poster"), posters);
            // No poster at all means the cells are not built yet. Counting that as settled would
            // save the page before its pictures appear.
            if (posters.isEmpty()) return false;
            for (QQuickItem *poster : posters)
                if (poster->property("loading").toBool()) return false;
            return true;
        });
    }
    static QList<AniListMediaEntry> fixtureList(const AccountScene &s) { return fixtureList(s.images); }
    static QList<AniListMediaEntry> fixtureList(const testing::FixtureImageServer &images) {
        // The rows differ on purpose: 103 has no total, 104 is watched to its end, 105 is not
        // started and 107 is planned without any progress. None is dropped, which leaves that tab
        // empty for its picture.
        const std::tuple<qint64, const char *, Status, std::optional<int>, std::optional<int>, double> rows[] = {
            {101, "Frieren: Beyond Journey's End", Status::current, 18, 28, 9.5},
            {102, "Dungeon Meshi", Status::current, 11, 24, 8.0},
            {103, "The Apothecary Diaries", Status::current, 3, std::nullopt, 0},
            {104, "Bocchi the Rock!", Status::current, 12, 12, 7.5},
            {105, "Vinland Saga Season 2", Status::current, 0, 24, 0},
            {106, "Pluto", Status::current, 2, 8, 8.5},
            {107, "Mushishi", Status::planning, std::nullopt, 26, 0},
        };
        QList<AniListMediaEntry> entries;
        // Counts down by one per row, from 2000 for 101 to 1994 for 107. The library puts the
        // latest update first, so the cards appear in the order of this table.
        qint64 updated = 2000;
        for (const auto &[id, title, status, progress, total, score] : rows) {
            AniListMediaEntry entry = anilistEntry(id, status, progress, total, updated--);
            // Posters come from the scene's own image server, looked up by the media id.
            entry.media.posterPath = images.posterUrl(id);
            entry.media.title = QString::fromUtf8(title);
            entry.media.overview = QStringLiteral("An adventure that begins where most stories end.");
            // A 0 in the table means no score: 103, 105 and 107 keep whatever score anilistEntry()
            // gave them.
            if (score > 0) entry.score = score;
            entries.append(entry);
        }
        return entries;
    }
    // Keeps an opened page's task together with the slot its answer is put in. The slot is shared
    // because captureInto() is handed it as well.
    struct Open {
        std::shared_ptr<testing::Finished<bool>> answer = std::make_shared<testing::Finished<bool>>();
        QCoro::Task<> waiting;
    };
};

TEST_F(AccountScreenshots, SignInScreen) {
    for (const Look &look : kLooks) {
        AccountScene s(look);
        Open page;
        // Opening the page already sends its first code request, which is why codeRequests[0] can
        // be answered right after the loading picture.
        page.waiting = testing::captureInto(s.world->screens->signIn(), page.answer);
        save(s, QStringLiteral("sign_in_loading"), look);
        s.world->signIn.codeRequests[0].reply->resolve(signInCode(QStringLiteral("WXYZ-1234")));
        save(s, QStringLiteral("sign_in_code"), look);
        // The e-mail form with the server's refusal.
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Return);
        s.type(QStringLiteral("ana@example.com"));
        s.press(Qt::Key_Down);
        s.type(QStringLiteral("secret"));
        // The reply itself carries just false, so the message has to be in place before the
        // refusal is delivered.
        s.world->signIn.error = QStringLiteral("Invalid email or password");
        s.press(Qt::Key_Return);
        s.world->signIn.emailReplies[0]->resolve(false);
        // Moves on to the button, so that the next Return submits the form a second time and opens
        // emailReplies[1].
        s.press(Qt::Key_Down);
        save(s, QStringLiteral("sign_in_email_error"), look);
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("sign_in_email_busy"), look);
        // Ends the second attempt before the page is left, so the form is no longer busy when
        // Cancel is pressed.
        s.world->signIn.emailReplies[1]->resolve(false);
        // No code: the failure panel with Retry.
        s.world->signIn.codeRequests.clear();
        s.item("account-cancel")->forceActiveFocus();
        s.press(Qt::Key_Return);
        // The request list was emptied above, so this second page's first request is again number
        // 0.
        Open second;
        second.waiting = testing::captureInto(s.world->screens->signIn(), second.answer);
        s.frame();
        s.world->signIn.codeRequests[0].reply->fail();
        s.press(Qt::Key_Down);
        save(s, QStringLiteral("sign_in_code_failure"), look);
        // Approved: the snack bar over the shell.
        s.press(Qt::Key_Return);
        s.world->signIn.codeRequests[1].reply->resolve(signInCode(QStringLiteral("ABCD-EFGH")));
        // Three seconds of fake time make one poll period for this code, so one tick has asked for
        // the token.
        s.app().time->advance(3000);
        // Guards last(), which must not be called on an empty list.
        ASSERT_FALSE(s.world->signIn.polls.isEmpty());
        s.world->signIn.polls.last().reply->resolve(QStringLiteral("token"));
        save(s, QStringLiteral("sign_in_success_snack_bar"), look);
    }
}

TEST_F(AccountScreenshots, AnilistLinkScreen) {
    for (const Look &look : kLooks) {
        AccountScene s(look);
        Open page;
        page.waiting = testing::captureInto(s.world->screens->linkAnilist(), page.answer);
        save(s, QStringLiteral("anilist_link_loading"), look);
        s.world->anilistLink.starts[0].reply->resolve(anilistCode(QStringLiteral("K7P-2QX")));
        save(s, QStringLiteral("anilist_link_code"), look);
        s.app().time->advance(3000);
        // An expired answer makes the page ask for a new code without any key press. That request
        // is starts[1], and it stays open for the picture.
        s.world->anilistLink.polls[0].reply->resolve(AniListDevicePollResult{AniListDevicePollStatus::expired, std::nullopt});
        save(s, QStringLiteral("anilist_link_expired_loading"), look);
        s.world->anilistLink.starts[1].reply->resolve(anilistCode(QStringLiteral("N3W-C0D")));
        s.press(Qt::Key_Right);
        save(s, QStringLiteral("anilist_link_expired_new_code"), look);
        // Return on the button asks for a third code, starts[2]. Answering it with no code brings
        // up the failure panel.
        s.press(Qt::Key_Return);
        s.world->anilistLink.starts[2].reply->resolve(std::nullopt);
        save(s, QStringLiteral("anilist_link_failure"), look);
    }
}

TEST_F(AccountScreenshots, AnilistEntryDialog) {
    for (const Look &look : kLooks) {
        // The library lies under the dialog as its backdrop, so its list and posters have to be
        // ready before the dialog opens.
        AccountScene s(look, testing::kLibraryBase);
        s.world->loadList(fixtureList(s));
        s.scene->root()->forceActiveFocus();
        postersSettled(s);
        // A copy, because saving replaces the entry in the list while the test still uses this one
        // below. 102 must be among the fixture rows, as the result is dereferenced directly.
        const AniListMediaEntry entry = *s.world->list->value().entryFor(102);
        auto closed = std::make_shared<testing::Finished<bool>>();
        auto waiting = testing::captureInto(testing::ended(s.world->screens->editAnilistEntry(entry.media, 24, entry)), closed);
        s.press(Qt::Key_Up);
        save(s, QStringLiteral("anilist_entry_existing"), look);
        // With the gate closed the save request gets no answer, so the dialog stays in its saving
        // state for the picture.
        s.world->api.gate.close();
        s.item("anilist-entry-save")->forceActiveFocus();
        s.press(Qt::Key_Return);
        save(s, QStringLiteral("anilist_entry_saving"), look);
        s.world->api.gate.open();
        // The first dialog must be gone before the second opens, or the next picture would show
        // both.
        s.world->settle([&] { return closed->done; });
        // A title not on the list: no Remove.
        MediaItem fresh = entry.media;
        // An id outside the fixture list. The poster and overview are still those of 102, since
        // the item is a copy.
        fresh.id = 999;
        fresh.title = QStringLiteral("Kaiju No. 8");
        auto closed2 = std::make_shared<testing::Finished<bool>>();
        auto waiting2 = testing::captureInto(testing::ended(s.world->screens->editAnilistEntry(fresh, std::nullopt, std::nullopt)), closed2);
        save(s, QStringLiteral("anilist_entry_new"), look);
    }
}

TEST_F(AccountScreenshots, AnilistLibrary) {
    for (const Look &look : kLooks) {
        AccountScene s(look, testing::kLibraryBase);
        save(s, QStringLiteral("anilist_library_unlinked"), look);
        s.world->loadList(fixtureList(s));
        s.scene->root()->forceActiveFocus();
        // 106 is the last of the six rows under Watching, so its card shows that the grid has been
        // filled.
        s.waitFor([&] { return s.item("anilist-card-106") != nullptr; });
        postersSettled(s);
        s.press(Qt::Key_Down);
        save(s, QStringLiteral("anilist_library_watching"), look);
        s.item("anilist-plus-one-102")->forceActiveFocus();
        s.frame();
        save(s, QStringLiteral("anilist_library_plus_one_focus"), look);
        // A status without entries, then one while the list reloads.
        s.item("anilist-library-tab-4")->forceActiveFocus();
        s.press(Qt::Key_Return);
        // Waits for the old tab's cards to go, so the picture does not catch the grid halfway
        // through the change.
        s.waitFor([&] { return s.item("anilist-card-101") == nullptr; });
        save(s, QStringLiteral("anilist_library_empty"), look);
        // Holds the reload open. The chosen tab has no entries, so the page shows its spinner
        // instead of a grid.
        s.world->api.gate.close();
        auto refreshing = s.world->list->refresh(true);
        save(s, QStringLiteral("anilist_library_loading"), look);
        s.world->api.gate.open();
        s.world->settle([&] { return !s.world->list->value().isLoading; });
        // A title opened from the grid.
        s.item("anilist-library-tab-0")->forceActiveFocus();
        s.press(Qt::Key_Return);
        s.waitFor([&] { return s.item("anilist-card-101") != nullptr; });
        s.item("anilist-card-101")->forceActiveFocus();
        s.press(Qt::Key_Return);
        s.waitFor([&] {
            // The title page may not exist on the first tries, so a null poster counts as not
            // ready yet.
            QQuickItem *poster = s.item("title-stand-in-poster");
            return poster && !poster->property("loading").toBool();
        });
        save(s, QStringLiteral("title_stand_in"), look);
    }
}

// The product's Library hub with the AniList library as its third tab: its segment bar over the library,
// not linked, then with a list.
TEST_F(AccountScreenshots, LibraryHubAnilistTab) {
    for (const Look &look : kLooks) {
        std::unique_ptr<testing::AccountWorld> world;
        testing::BrowseSceneOptions options;
        options.dark = look.dark;
        options.locale = QString::fromLatin1(look.locale);
        options.imports = QStringLiteral("import Tavro.Auth");
        // The world needs the scene's app and texts, so it is built in this hook. The QML below
        // names accountScreens and imports Tavro.Auth, so both have to be registered before it
        // loads.
        options.setUp = [&world](QQmlEngine &engine, ui::UiRuntime &ui, testing::FakeApp &app) {
            registerAuthModule();
            world = std::make_unique<testing::AccountWorld>(app, ui.l10n());
            engine.rootContext()->setContextProperty(QStringLiteral("accountScreens"), world->screens.get());
        };
        testing::BrowseScene s(QStringLiteral(R"(TvLibraryHubScreen {
            anchors.fill: parent; focus: true; runtime: browseRuntime; backAction: () => shell.back()
            anilistTab: Component { TvAnilistLibraryScreen { focus: true; screens: accountScreens } }
        })"), options);
        // Segments count from 0, so this is the third tab.
        s.focus(QStringLiteral("hub-segment-2"));
        s.press(Qt::Key_Return);
        s.press(Qt::Key_Down);
        s.frame();
        // Focus on the connect button proves that the AniList tab is open and not linked before
        // the picture is taken.
        ASSERT_EQ(s.focusedName(), "anilist-library-connect");
        saveWindow(s.scene->window(), QStringLiteral("library_hub_anilist_unlinked"), look);
        world->loadList(fixtureList(s.images));
        ASSERT_TRUE(s.waitFor([&] { return s.item(QStringLiteral("anilist-card-106")) != nullptr; }));
        postersSettled(s.scene->root());
        s.frame();
        saveWindow(s.scene->window(), QStringLiteral("library_hub_anilist_linked"), look);
        // The views go before the world their models watch, the world before the scene's container.
        delete s.item(QStringLiteral("shell"));
        s.settle(4);
        world.reset();
    }
}

} // namespace
} // namespace tavro::app
