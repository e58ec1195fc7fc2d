/*
 * The tests press cards by id, as the screen does, and read the cards back as maps to compare them
 * with the notifier's state, the emitted signals and the calls on the scripted account port.
 * Update checks use real network events against the loopback server, while message times run on
 * the fake clock. The last two tests leave the model out: one checks how the account states are
 * folded, the other the silent update check of SettingsServices.
 */
#include "features/settings/tv_settings_model.h"

#include "features/settings/tests/settings_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SettingsWorld;

// A card that is not shown gives an empty map and so an empty string here, which makes a wrong id
// fail the comparison rather than crash.
QString value(const TvSettingsModel &model, const char *id) {
    return model.card(QString::fromLatin1(id)).value(QStringLiteral("value")).toString();
}
// A missing field gives an invalid QVariant, which toBool() turns into false. An EXPECT_FALSE on a
// misspelt name would therefore pass.
QVariant field(const TvSettingsModel &model, const char *id, const char *name) {
    return model.card(QString::fromLatin1(id)).value(QString::fromLatin1(name));
}

// Uses the default settings and an account port that is neither signed in nor linked, which is why
// the first card is "guest" and there is no sign-out card.
TEST(TvSettingsModel, SectionsAndCardsInOrder) {
    SettingsWorld world;
    TvSettingsModel model(*world.services);
    const QVariantList sections = model.sections();
    // Stops the test on a wrong count, before sections are read by index further down.
    ASSERT_EQ(sections.size(), 5);
    QStringList headings, ids;
    for (const QVariant &section : sections) {
        headings.append(section.toMap().value(QStringLiteral("heading")).toString());
        for (const QVariant &card : section.toMap().value(QStringLiteral("cards")).toList())
            ids.append(card.toMap().value(QStringLiteral("id")).toString());
    }
    EXPECT_EQ(headings, (QStringList{QStringLiteral("ACCOUNT & SYNC"), QStringLiteral("APPEARANCE"),
                                     QStringLiteral("PLAYBACK & INTEGRATION"), QStringLiteral("UPDATES"),
                                     QStringLiteral("COMMUNITY & SHARE")}));
    // The ids are flattened over the sections, so this checks presence and order, not which
    // section holds a card. A new card has to be added here at its place.
    EXPECT_EQ(ids.join(QLatin1Char(',')),
              QStringLiteral("guest,anilist,autoScrobble,themeGallery,navLayout,darkMode,language,subtitles,autoNext,"
                             "aniSkip,introDb,preferredServer,preferredQuality,autoSelectFastest,selectionSpeed,"
                             "animeAudio,currentVersion,autoCheckUpdates,checkUpdates,shareApp,community"));
    // The chip names four of the five sections: the community section is left out.
    EXPECT_EQ(model.headerChip(), QStringLiteral("Account & Sync • Appearance • Playback & Integration • Updates"));
    EXPECT_TRUE(field(model, "guest", "autofocus").toBool());
    EXPECT_EQ(field(model, "guest", "status").toString(), QStringLiteral("Sign In"));
    // The fixture's version 1.6.1 and build 15 become "v1.6.1 (15)".
    EXPECT_EQ(value(model, "currentVersion"), QStringLiteral("v1.6.1 (15)"));
    EXPECT_EQ(field(model, "checkUpdates", "description").toString(),
              QStringLiteral("Check get.tavrotv.app for newer versions and changelog."));

    // Vietnamese headings are upper-cased letter by letter, Chinese stays as it is.
    world.l10n.setLocaleCode(QStringLiteral("vi"));
    // The same model is asked again after the language change, so the texts must be looked up at
    // each call and not kept from construction.
    EXPECT_EQ(model.sections()[0].toMap().value(QStringLiteral("heading")).toString(), QStringLiteral("TÀI KHOẢN & ĐỒNG BỘ"));
    world.l10n.setLocaleCode(QStringLiteral("zh"));
    EXPECT_EQ(model.sections()[0].toMap().value(QStringLiteral("heading")).toString(), QStringLiteral("账号与同步"));
}

// Each part presses a card and checks both the stored setting and what the card then shows. The
// parts share one world, so later checks build on the settings left by earlier ones.
TEST(TvSettingsModel, TogglesAndCyclesThroughTheNotifier) {
    SettingsWorld world;
    TvSettingsModel model(*world.services);
    // A function, not a saved copy: the state is replaced on each change, and a copy would go on
    // showing the old values.
    const auto &s = [&]() -> const AppSettings & { return world.notifier->state(); };
    struct Toggle {
        const char *id;
        std::function<bool(const AppSettings &)> read;
    };
    const Toggle toggles[] = {
        {"autoScrobble", [](const AppSettings &v) { return v.anilistAutoScrobble; }},
        {"darkMode", [](const AppSettings &v) { return v.isDarkMode; }},
        {"subtitles", [](const AppSettings &v) { return v.subtitlesEnabled; }},
        {"autoNext", [](const AppSettings &v) { return v.autoNextEnabled; }},
        {"aniSkip", [](const AppSettings &v) { return v.aniSkipEnabled; }},
        {"introDb", [](const AppSettings &v) { return v.introDbEnabled; }},
        {"autoSelectFastest", [](const AppSettings &v) { return v.autoSelectFastestStream; }},
        {"autoCheckUpdates", [](const AppSettings &v) { return v.autoCheckUpdates; }},
    };
    for (const Toggle &t : toggles) {
        // Adds the card id to a failure message, since the checks in the loop share the same
        // lines.
        SCOPED_TRACE(t.id);
        const bool before = t.read(s());
        // Three steps: the card agrees with the stored value, a press flips the stored value, and
        // the card follows. No starting value is assumed, so a changed default does not break the
        // loop.
        EXPECT_EQ(field(model, t.id, "on").toBool(), before);
        model.press(QString::fromLatin1(t.id));
        EXPECT_EQ(t.read(s()), !before);
        EXPECT_EQ(field(model, t.id, "on").toBool(), !before);
    }
    // These hold because the loop has pressed each card once: dark mode and subtitles start on and
    // are now off.
    EXPECT_EQ(value(model, "darkMode"), QStringLiteral("LIGHT"));
    EXPECT_EQ(field(model, "darkMode", "icon").toString(), QStringLiteral("light_mode"));
    EXPECT_EQ(value(model, "subtitles"), QStringLiteral("OFF"));

    // Language: en → zh → vi → en; an unknown code shows EN and goes to en.
    QStringList shown;
    for (int i = 0; i < 3; ++i) {
        model.press(QStringLiteral("language"));
        // Joins the stored code and the shown text, as in "zh/中文", so one comparison covers both.
        // Three presses go once round and end at the starting "en".
        shown.append(s().localeCode + QLatin1Char('/') + value(model, "language"));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("zh/中文"), QStringLiteral("vi/VI"), QStringLiteral("en/EN")}));
    // Set through the state because pressing the card can't reach a code outside its cycle.
    world.notifier->states().set(s().withLocaleCode(QStringLiteral("fr")));
    EXPECT_EQ(value(model, "language"), QStringLiteral("EN"));
    EXPECT_TRUE(field(model, "language", "on").toBool());
    model.press(QStringLiteral("language"));
    EXPECT_EQ(s().localeCode, QStringLiteral("en"));

    // Navigation layout: auto → compact → expanded → auto.
    QStringList layouts;
    for (int i = 0; i < 3; ++i) {
        model.press(QStringLiteral("navLayout"));
        // The sign after the name tells whether the card is lit: "+" for Compact and Expanded, "-"
        // for Auto.
        layouts.append(value(model, "navLayout") + (field(model, "navLayout", "on").toBool() ? QLatin1Char('+') : QLatin1Char('-')));
    }
    EXPECT_EQ(layouts, (QStringList{QStringLiteral("Compact+"), QStringLiteral("Expanded+"), QStringLiteral("Auto-")}));

    // Anime audio: DUB only for exactly "dub".
    world.notifier->states().set(s().withPreferredAnimeAudio(QStringLiteral("DUB")));
    EXPECT_EQ(value(model, "animeAudio"), QStringLiteral("SUB"));
    // Stored "DUB" does not count as dub, so the press moves to "dub" and not to "sub"; the next
    // press then gives "sub".
    model.press(QStringLiteral("animeAudio"));
    EXPECT_EQ(s().preferredAnimeAudio, QStringLiteral("dub"));
    EXPECT_EQ(value(model, "animeAudio"), QStringLiteral("DUB"));
    model.press(QStringLiteral("animeAudio"));
    EXPECT_EQ(s().preferredAnimeAudio, QStringLiteral("sub"));

    // Preferred server: spaces count as unset; a press always clears it.
    world.notifier->states().set(s().withPreferredVidaruServer(QStringLiteral("   ")));
    EXPECT_EQ(value(model, "preferredServer"), QStringLiteral("AUTO"));
    EXPECT_FALSE(field(model, "preferredServer", "on").toBool());
    EXPECT_EQ(field(model, "preferredServer", "description").toString(),
              QStringLiteral("Auto-detecting fastest server on each playback."));
    model.press(QStringLiteral("preferredServer"));
    // The press removes the blank value itself; it is not merely shown as AUTO any longer.
    EXPECT_FALSE(s().preferredVidaruServer.has_value());
    world.notifier->states().set(s().withPreferredVidaruServer(QStringLiteral("Ada")));
    // The stored server name and the shown one may differ: "Ada" is shown as "Dezo", both as the
    // value and in the description.
    EXPECT_EQ(value(model, "preferredServer"), QStringLiteral("Dezo"));
    EXPECT_EQ(field(model, "preferredServer", "description").toString(),
              QStringLiteral("Current preferred Dezo server: Dezo. Press to reset to auto."));

    // The theme gallery.
    model.selectTheme(int(AppThemePreset::kineticHub));
    // The model takes and returns the preset as an int, while the settings keep the enum.
    EXPECT_EQ(s().uiTheme, AppThemePreset::kineticHub);
    EXPECT_EQ(model.uiTheme(), int(AppThemePreset::kineticHub));
}

// Four cards open a dialog by asking the view with a short name. The model supplies the dialog's
// rows and stores the choice; it does not open anything itself.
TEST(TvSettingsModel, DialogsAndTheDisabledSpeedCard) {
    SettingsWorld world;
    TvSettingsModel model(*world.services);
    QSignalSpy dialogs(&model, &TvSettingsModel::dialogRequested);
    // The dialog names are not the card ids: "preferredQuality" asks for "quality" and
    // "selectionSpeed" for "speed".
    for (const char *id : {"preferredQuality", "selectionSpeed", "shareApp", "community"}) model.press(QString::fromLatin1(id));
    ASSERT_EQ(dialogs.size(), 4);
    EXPECT_EQ(dialogs[0][0].toString(), QStringLiteral("quality"));
    EXPECT_EQ(dialogs[1][0].toString(), QStringLiteral("speed"));
    EXPECT_EQ(dialogs[2][0].toString(), QStringLiteral("share"));
    EXPECT_EQ(dialogs[3][0].toString(), QStringLiteral("community"));

    // The quality dialog marks the stored value; a choice stores it.
    const QVariantList qualities = model.qualityOptions();
    ASSERT_EQ(qualities.size(), 4);
    QStringList labels;
    for (const QVariant &row : qualities) {
        labels.append(row.toMap().value(QStringLiteral("label")).toString());
        // With default settings the stored resolution is 1080, so that row alone is marked as
        // current.
        EXPECT_EQ(row.toMap().value(QStringLiteral("current")).toBool(), row.toMap().value(QStringLiteral("value")).toInt() == 1080);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("2160p"), QStringLiteral("1080p"), QStringLiteral("720p"), QStringLiteral("480p")}));
    model.chooseQuality(720);
    EXPECT_EQ(world.notifier->state().preferredResolution, 720);
    EXPECT_EQ(value(model, "preferredQuality"), QStringLiteral("720p"));
    const QVariantList speeds = model.speedOptions();
    ASSERT_EQ(speeds.size(), 3);
    // The middle of the three speeds is the default.
    EXPECT_TRUE(speeds[1].toMap().value(QStringLiteral("current")).toBool());
    model.chooseSpeed(int(StreamSelectionSpeed::thorough));
    EXPECT_EQ(world.notifier->state().streamSelectionSpeed, StreamSelectionSpeed::thorough);
    EXPECT_EQ(value(model, "selectionSpeed"), QStringLiteral("Thorough"));

    // With the fastest-stream race off, the speed card stays (focusable) but opens nothing.
    model.press(QStringLiteral("autoSelectFastest"));
    // The race is on by default, so the single press above has switched it off.
    EXPECT_FALSE(field(model, "selectionSpeed", "enabled").toBool());
    model.press(QStringLiteral("selectionSpeed"));
    // The count is still the four requests from the start, so the press on the disabled card asked
    // for nothing.
    EXPECT_EQ(dialogs.size(), 4);

    // The share dialog's values.
    EXPECT_EQ(model.shareUrl(), QStringLiteral("https://get.tavrotv.app"));
    EXPECT_EQ(model.shareHost(), QStringLiteral("get.tavrotv.app"));
    // The short link is the host followed by the package path, without the scheme, so that it is
    // quick to type.
    EXPECT_EQ(model.shortLink(), QStringLiteral("get.tavrotv.app/apk"));
    EXPECT_EQ(model.shortCodeLine(), QStringLiteral("Downloader: 4817302"));
}

// Walks the account cards through guest, signed in, syncing, synced and linked by setting the
// port's state. What a press does depends on that state: it opens a page, calls the port or is
// ignored.
TEST(TvSettingsModel, AccountAndAniListCards) {
    SettingsWorld world;
    TvSettingsModel model(*world.services);
    QSignalSpy pages(&model, &TvSettingsModel::pageRequested);
    QSignalSpy layout(&model, &TvSettingsModel::layoutChanged);
    // As a guest without an AniList link, both cards ask for a page and the port is not called.
    model.press(QStringLiteral("guest"));
    model.press(QStringLiteral("anilist"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0][0].toString(), QStringLiteral("auth"));
    EXPECT_EQ(pages[1][0].toString(), QStringLiteral("anilistLink"));

    SettingsAccountState signedIn;
    signedIn.signedIn = true;
    signedIn.userEmail = QStringLiteral("ana@example.com");
    world.account.holder.set(signedIn);
    // Signing in swaps the guest card for the account and sign-out cards, a change of the card
    // list that is announced once.
    EXPECT_EQ(layout.size(), 1);
    EXPECT_TRUE(model.card(QStringLiteral("guest")).isEmpty());
    // No user name is set yet, so the title falls back to the e-mail; once "Ana" is set below, the
    // name is shown instead.
    EXPECT_EQ(field(model, "account", "title").toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(field(model, "account", "description").toString(), QStringLiteral("Not synced yet"));
    EXPECT_EQ(field(model, "account", "status").toString(), QStringLiteral("Sync Now"));
    EXPECT_EQ(field(model, "signOut", "description").toString(), QStringLiteral("ana@example.com"));
    EXPECT_TRUE(field(model, "signOut", "destructive").toBool());

    // Built in local time because the card shows local time: the expected "09:05" then holds in
    // whatever time zone the test runs, and also checks the leading zeros.
    const QDateTime nineOhFive(QDate(2026, 3, 1), QTime(9, 5), Qt::LocalTime);
    // withSyncing gives a changed copy; signedIn itself stays as it was and is the base of the
    // next state.
    world.account.holder.set(signedIn.withSyncing(true));
    EXPECT_TRUE(field(model, "account", "loading").toBool());
    EXPECT_EQ(field(model, "account", "status").toString(), QStringLiteral("Syncing..."));
    model.press(QStringLiteral("account"));  // ignored while syncing
    SettingsAccountState synced = signedIn;
    synced.userName = QStringLiteral("Ana");
    synced.lastSyncedAt = nineOhFive.toMSecsSinceEpoch();
    world.account.holder.set(synced);
    EXPECT_EQ(field(model, "account", "title").toString(), QStringLiteral("Ana"));
    EXPECT_EQ(field(model, "account", "description").toString(), QStringLiteral("Last synced: 09:05"));
    model.press(QStringLiteral("account"));
    model.press(QStringLiteral("signOut"));

    SettingsAccountState linked = synced;
    linked.anilistLinked = true;
    linked.anilistViewerName = QStringLiteral("kuro");
    linked.anilistListLoading = true;
    world.account.holder.set(linked);
    EXPECT_EQ(field(model, "anilist", "title").toString(), QStringLiteral("Connected as kuro"));
    EXPECT_EQ(field(model, "anilist", "description").toString(), QStringLiteral("AniList"));
    EXPECT_TRUE(field(model, "anilist", "loading").toBool());
    model.press(QStringLiteral("anilist"));  // ignored while the list loads
    world.account.holder.set(linked.withAnilistListLoading(false));
    model.press(QStringLiteral("anilist"));
    model.press(QStringLiteral("anilistDisconnect"));
    // Six presses were made since signing in, but four calls arrive: the press during the sync and
    // the one during the list load left no trace.
    EXPECT_EQ(world.account.calls, (QStringList{QStringLiteral("sync"), QStringLiteral("signOut"),
                                                QStringLiteral("refreshAniList"), QStringLiteral("disconnectAniList")}));
    // Once linked, the AniList card refreshes the list instead of opening the link page, so no
    // page was added.
    EXPECT_EQ(pages.size(), 2);
}

TEST(TvSettingsModel, VersionFallback) {
    SettingsWorld world;
    // Set before the model is built, so the failure applies however early the model asks for the
    // version.
    world.versionFails = true;
    TvSettingsModel model(*world.services);
    // The fallback is a fixed version text without a build number; the exception does not reach
    // the caller.
    EXPECT_EQ(value(model, "currentVersion"), QStringLiteral("v1.0.2"));
}

// Runs one model through a found update, an up-to-date answer and a failed one, then destroys it
// during a fourth check. The dialog count is carried along: it is 1 after the first check and must
// stay there.
TEST(TvSettingsModel, ManualUpdateCheckOutcomes) {
    SettingsWorld world(AppSettings{}.withSkippedUpdateVersion(QStringLiteral("1.7.0")));
    // Held by pointer so that the last part can destroy the model while its check is running.
    auto model = std::make_unique<TvSettingsModel>(*world.services);
    QSignalSpy dialogs(model.get(), &TvSettingsModel::updateDialogRequested);

    // A newer version, even the skipped one, is offered.
    world.serveManifest(R"({"version": "1.7.0", "platforms": {"windows": {"url": "https://x/setup.exe"}}})");
    model->press(QStringLiteral("checkUpdates"));
    // The answer needs the event loop, which has not run since the press, so the state during the
    // check can be read here without a race.
    EXPECT_TRUE(model->checking());
    EXPECT_EQ(field(*model, "checkUpdates", "title").toString(), QStringLiteral("Checking for updates..."));
    EXPECT_EQ(field(*model, "checkUpdates", "icon").toString(), QStringLiteral("hourglass_top"));
    model->press(QStringLiteral("checkUpdates"));  // a second press while it runs does nothing
    ASSERT_TRUE(world.waitFor([&] { return !model->checking(); }));
    ASSERT_EQ(dialogs.size(), 1);
    // The signal carries an offer id; the manifest itself is fetched from the services.
    const auto offer = world.services->offer(dialogs[0][0].toInt());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("1.7.0"));
    // Two presses but one request: the second press started no check of its own.
    EXPECT_EQ(world.server->requests().size(), 1u);

    // Up to date: a green message for 3 s.
    world.serveManifest(R"({"version": "1.6.1", "buildNumber": 15})");
    model->press(QStringLiteral("checkUpdates"));
    ASSERT_TRUE(world.waitFor([&] { return !model->checking(); }));
    EXPECT_EQ(model->message(), QStringLiteral("TavroTV is up to date"));
    EXPECT_TRUE(model->messageSuccess());
    // Only the fake clock moves: at 2999 ms the message is still there, and 1 ms later, at 3000,
    // it is gone.
    world.app.time->advance(2999);
    EXPECT_FALSE(model->message().isEmpty());
    world.app.time->advance(1);
    EXPECT_TRUE(model->message().isEmpty());

    // A failure: red, its own text, 4 s.
    world.server->route("/version.json", test_net::respond(200, "[]"));
    model->press(QStringLiteral("checkUpdates"));
    ASSERT_TRUE(world.waitFor([&] { return !model->checking(); }));
    EXPECT_EQ(model->message(), QStringLiteral("Invalid version manifest response format"));
    EXPECT_FALSE(model->messageSuccess());
    // The same check at the border for the longer time: 3999 ms keeps the message and 4000 clears
    // it.
    world.app.time->advance(3999);
    EXPECT_FALSE(model->message().isEmpty());
    world.app.time->advance(1);
    EXPECT_TRUE(model->message().isEmpty());
    EXPECT_EQ(dialogs.size(), 1);

    // The screen goes before the answer: nothing is shown.
    world.serveManifest(R"({"version": "1.7.0", "platforms": {"windows": {"url": "https://x/setup.exe"}}})");
    // The server counts requests over the whole test, so the wait below compares with the number
    // before this press.
    const auto before = world.server->requests().size();
    model->press(QStringLiteral("checkUpdates"));
    model.reset();
    // Waits until the request has arrived, so that the check was really under way when the model
    // went.
    ASSERT_TRUE(world.waitFor([&] { return world.server->requests().size() > before; }));
    // Lets the answer come back and be handled; without it the test would end before a late signal
    // could show up.
    testing::spinEvents(50);
    EXPECT_EQ(dialogs.size(), 1);
}

} // namespace
} // namespace tavro::app

#include "features/settings/account_port.h"

namespace tavro::app {
namespace {

// Calls the fold directly with hand-made states, without providers or the port.
TEST(SettingsAccountState, FoldsTheAccountSyncAndAniListStates) {
    AuthState auth;
    auth.user = AuthUser{QStringLiteral("7"), QString(), QStringLiteral("ana@example.com"), std::nullopt};
    SyncState sync;
    AniListAuthState anilist;
    AniListListState list;
    // A user without a token is a guest.
    EXPECT_FALSE(settingsAccountStateOf(auth, sync, anilist, list).signedIn);
    auth.token = QStringLiteral("t");
    sync.status = SyncStatus::syncing;
    // The time is passed on as it is, in milliseconds since the epoch.
    sync.lastSyncedAt = 1234;
    anilist.viewer = AniListViewer{42, QStringLiteral("kuro"), std::nullopt, std::nullopt};
    list.isLoading = true;
    SettingsAccountState state = settingsAccountStateOf(auth, sync, anilist, list);
    EXPECT_TRUE(state.signedIn);
    EXPECT_EQ(state.userEmail, QStringLiteral("ana@example.com"));
    EXPECT_TRUE(state.syncing);
    EXPECT_EQ(state.lastSyncedAt, 1234);
    EXPECT_FALSE(state.anilistLinked);  // a viewer without a token is not a link
    anilist.accessToken = QStringLiteral("a");
    // The fold is a plain function of its arguments, so it has to be called again after a change;
    // the earlier result stays as it was.
    state = settingsAccountStateOf(auth, sync, anilist, list);
    EXPECT_TRUE(state.anilistLinked);
    EXPECT_EQ(state.anilistViewerName, QStringLiteral("kuro"));
    EXPECT_TRUE(state.anilistListLoading);
}

} // namespace
} // namespace tavro::app

namespace tavro::app {
namespace {

// Serves a skipped version, a newer one and a server error in turn. Unlike the manual check, the
// silent one respects the skipped version.
TEST(SettingsServices, SilentCheckHoldsAnOfferOnlyForAnUnskippedUpdate) {
    testing::SettingsWorld world(AppSettings{}.withSkippedUpdateVersion(QStringLiteral("1.7.0")));
    const auto silent = [&] {
        // Runs the coroutine to its end and returns its result; an exception from the check would
        // surface here and fail the test.
        return testing::drive(world.services->silentUpdateCheck(), *world.app.time, [] { return 0; }).get();
    };
    world.serveManifest(R"({"version": "1.7.0", "platforms": {"windows": {"url": "https://x/setup.exe"}}})");
    EXPECT_FALSE(silent());  // skipped: nothing is shown
    // 0 means that no offer is parked.
    EXPECT_EQ(world.services->takeSilentOffer(), 0);
    world.serveManifest(R"({"version": "1.7.1", "platforms": {"windows": {"url": "https://x/setup.exe"}}})");
    EXPECT_TRUE(silent());
    const int offer = world.services->takeSilentOffer();
    ASSERT_NE(offer, 0);
    // Taking the offer hands over its id, but the manifest stays held under it for the dialog.
    EXPECT_EQ(world.services->offer(offer)->version, QStringLiteral("1.7.1"));
    // An offer can be taken once; a second call finds nothing, so the same update is not shown
    // twice.
    EXPECT_EQ(world.services->takeSilentOffer(), 0);
    world.server->route("/version.json", test_net::respond(500, "{}"));
    // A server error ends as plain false, the same as "no update", so the shell needs no error
    // handling for this check.
    EXPECT_FALSE(silent());
}

} // namespace
} // namespace tavro::app
