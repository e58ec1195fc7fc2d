// The account pages on screen, driven with remote keys: first focus, every control's key, Back, the QR
// codes read back with a real decoder, typing into the e-mail form, and the entry dialog's steppers and
// saving lock.

#include "features/auth/tests/account_scene.h"
#include "features/auth/tv_anilist_entry_dialog_model.h"
#include "ui/tests/qr_scan.h"

#include "core/net/testing/drive.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::AccountScene;
using testing::anilistCode;
using testing::anilistEntry;
using testing::signInCode;
using Status = AniListListStatus;

// The push of a page and its answer once it has closed.
struct Opened {
    std::shared_ptr<testing::Finished<bool>> answer = std::make_shared<testing::Finished<bool>>();
    QCoro::Task<> waiting;
};

Opened openSignIn(AccountScene &s) {
    Opened opened;
    opened.waiting = testing::captureInto(s.world->screens->signIn(), opened.answer);
    s.frame();
    return opened;
}

Opened openLink(AccountScene &s) {
    Opened opened;
    opened.waiting = testing::captureInto(s.world->screens->linkAnilist(), opened.answer);
    s.frame();
    return opened;
}

QStringList qrCodesOnScreen(AccountScene &s) { return ui::testing::scanQrCodes(s.scene->window().grabWindow()); }

TEST(AccountPagesView, SignInScreen) {
    AccountScene s;
    Opened page = openSignIn(s);
    EXPECT_EQ(s.focusedName(), "account-cancel");
    EXPECT_TRUE(s.item("auth-loading")->isVisible());
    s.world->signIn.codeRequests[0].reply->resolve(signInCode("WXYZ-1234"));
    s.frame();
    EXPECT_EQ(s.item("auth-user-code")->property("text").toString(), "WXYZ - 1234");
    EXPECT_EQ(s.item("auth-address-line")->property("text").toString(),
              "Or visit https://accounts.tavrotv.app/device on any device and enter code:");
    EXPECT_EQ(qrCodesOnScreen(s), QStringList{"https://accounts.tavrotv.app/device?user_code=WXYZ-1234"});

    // Into the e-mail form: OK types, Down moves on, Enter on the password signs in.
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "auth-email");
    s.press(Qt::Key_Return);
    s.type(QStringLiteral("ann@example.com"));
    EXPECT_EQ(s.item("auth-email")->property("text").toString(), "ann@example.com");
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "auth-password");
    s.type(QStringLiteral("pw!"));  // typing starts by itself
    EXPECT_EQ(s.item("auth-password-input")->property("displayText").toString(), "•••");
    s.world->signIn.error = QStringLiteral("Invalid email or password");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.world->signIn.emailSignIns.size(), 1);
    EXPECT_EQ(s.world->signIn.emailSignIns[0].second, "pw!");
    s.world->signIn.emailReplies[0]->resolve(false);
    s.frame();
    EXPECT_TRUE(s.item("auth-email-error")->isVisible());
    // Down to Sign In, and OK there sends again with the fields as they are.
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "auth-sign-in");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->signIn.emailSignIns.size(), 2);
    s.world->signIn.emailReplies[1]->resolve(false);

    // Back closes the page without an answer, and focus returns to the base.
    s.press(Qt::Key_Escape);
    ASSERT_TRUE(page.answer->done);
    EXPECT_FALSE(*page.answer->value);
    EXPECT_EQ(s.focusedName(), "base-tile");
}

TEST(AccountPagesView, SignInFailureRetryCancelAndSuccess) {
    AccountScene s;
    Opened page = openSignIn(s);
    s.world->signIn.codeRequests[0].reply->fail();
    s.frame();
    EXPECT_TRUE(s.item("auth-code-failure")->isVisible());
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "auth-retry");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->signIn.codeRequests.size(), 2);
    s.world->signIn.codeRequests[1].reply->resolve(signInCode("ABCD-EFGH"));
    s.frame();
    // The device is approved: the snack bar shows over the shell once the page has gone.
    s.app().time->advance(3000);
    s.world->signIn.polls[0].reply->resolve(QStringLiteral("token"));
    s.frame();
    ASSERT_TRUE(page.answer->done);
    EXPECT_TRUE(*page.answer->value);
    EXPECT_EQ(s.item("snack-bar-text")->property("text").toString(), "TV device authorized successfully!");
    EXPECT_TRUE(s.item("snack-bar")->isVisible());
    EXPECT_TRUE(s.item("snack-bar-icon")->isVisible());

    // Cancel (the first focus) closes without an answer.
    Opened second = openSignIn(s);
    EXPECT_EQ(s.focusedName(), "account-cancel");
    s.press(Qt::Key_Return);
    ASSERT_TRUE(second.answer->done);
    EXPECT_FALSE(*second.answer->value);
}

TEST(AccountPagesView, AnilistLinkScreen) {
    AccountScene s(testing::Look{false, "vi"});
    Opened page = openLink(s);
    EXPECT_EQ(s.focusedName(), "account-cancel");
    // The header's Retry: nothing while a code is on its way.
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist-link-header-retry");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->anilistLink.starts.size(), 1);
    s.world->anilistLink.starts[0].reply->resolve(anilistCode("K7P-2QX"));
    s.frame();
    EXPECT_EQ(s.item("anilist-link-user-code")->property("text").toString(), "Mã: K7P-2QX");
    EXPECT_EQ(qrCodesOnScreen(s), QStringList{"https://accounts.tavrotv.app/anilist?code=K7P-2QX"});
    EXPECT_TRUE(s.item("anilist-link-address-line")->isVisible());

    // Expired: a new code with the notice under it; Retry clears the notice.
    s.app().time->advance(3000);
    s.world->anilistLink.polls[0].reply->resolve(AniListDevicePollResult{AniListDevicePollStatus::expired, std::nullopt});
    s.frame();
    EXPECT_TRUE(s.item("anilist-link-loading")->isVisible());
    AniListDeviceCode next = anilistCode("N3W-C0D", 3, QString());
    s.world->anilistLink.starts[1].reply->resolve(next);
    s.frame();
    EXPECT_TRUE(s.item("anilist-link-expiry-notice")->isVisible());
    EXPECT_EQ(s.item("anilist-link-expiry-notice")->property("text").toString(), "Mã đã hết hạn — đang tạo mã mới");
    // No address: the line goes, the QR code and the code stay.
    EXPECT_FALSE(s.item("anilist-link-address-line")->isVisible());
    EXPECT_EQ(qrCodesOnScreen(s), QStringList{"https://accounts.tavrotv.app/anilist?code=N3W-C0D"});
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->anilistLink.starts.size(), 3);
    s.world->anilistLink.starts[2].reply->resolve(std::nullopt);
    s.frame();
    EXPECT_TRUE(s.item("anilist-link-failure")->isVisible());
    EXPECT_FALSE(s.item("anilist-link-expiry-notice")->isVisible());

    // The failure panel's Retry, then Back.
    s.item("anilist-link-retry")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->anilistLink.starts.size(), 4);
    s.press(Qt::Key_Escape);
    ASSERT_TRUE(page.answer->done);
    EXPECT_FALSE(*page.answer->value);
}

TEST(AccountPagesView, EntryDialog) {
    AccountScene s;
    AniListMediaEntry entry = anilistEntry(21, Status::current, 3, 12);
    entry.score = 7.3;
    s.world->loadList({entry});
    MediaItem media = entry.media;
    auto closed = std::make_shared<testing::Finished<bool>>();
    auto waiting = testing::captureInto(testing::ended(s.world->screens->editAnilistEntry(media, 12, entry)), closed);
    s.frame();
    EXPECT_EQ(s.focusedName(), "anilist-entry-save");
    EXPECT_TRUE(s.item("anilist-entry-remove")->isVisible());

    // Save ← Cancel ← Remove along the actions.
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "anilist-entry-cancel");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "anilist-entry-remove");
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Right);
    // Up to the score's plus: 7.3 → 8.0; its minus: 7.5.
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.focusedName(), "anilist_score_increment");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-entry-score")->property("text").toString(), "8.0");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "anilist_score_decrement");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-entry-score")->property("text").toString(), "7.5");
    // Up to the progress steppers.
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.focusedName(), "anilist_progress_decrement");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-entry-progress")->property("text").toString(), "2 / 12");
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist_progress_increment");
    s.press(Qt::Key_Return);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-entry-progress")->property("text").toString(), "4 / 12");
    // Up to the chips; Completed.
    s.press(Qt::Key_Up);
    EXPECT_TRUE(s.focusedName().starts_with("anilist-entry-status-"));
    s.item("anilist-entry-status-2")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.item("anilist-entry-status-2")->property("selected").toBool());

    // Save while AniList is slow: Back waits, then the dialog closes by itself.
    s.world->api.gate.close();
    s.item("anilist-entry-save")->forceActiveFocus();
    s.press(Qt::Key_Return);
    s.press(Qt::Key_Return);
    s.press(Qt::Key_Escape);
    EXPECT_FALSE(closed->done);
    ASSERT_EQ(s.world->api.saves.size(), 1);
    EXPECT_EQ(s.world->api.saves[0].progress, 4);
    EXPECT_EQ(s.world->api.saves[0].status, Status::completed);
    EXPECT_EQ(s.world->api.saves[0].score, std::optional<double>(7.5));
    s.world->api.gate.open();
    EXPECT_TRUE(s.world->settle([&] { return closed->done; }));
    s.frame();
    EXPECT_EQ(s.focusedName(), "base-tile");
}

TEST(AccountPagesView, EntryDialogBackAndSpokenLabels) {
    AccountScene s;
    s.world->linkAs(5, QStringLiteral("kuro"));
    MediaItem media = anilistEntry(30, std::nullopt, std::nullopt).media;
    auto closed = std::make_shared<testing::Finished<bool>>();
    auto waiting = testing::captureInto(testing::ended(s.world->screens->editAnilistEntry(media, std::nullopt, std::nullopt)), closed);
    s.frame();
    EXPECT_FALSE(s.item("anilist-entry-remove")->isVisible());
    const std::pair<const char *, const char *> labels[] = {
        {"anilist_progress_decrement", "Progress -"}, {"anilist_progress_increment", "Progress +"},
        {"anilist_score_decrement", "Score -"}, {"anilist_score_increment", "Score +"}};
    for (const auto &[name, label] : labels) {
        QQuickItem *button = s.item(name);
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->property("spokenLabel").toString(), QString(label));
        EXPECT_EQ(button->width(), 40);
        EXPECT_EQ(button->height(), 36);
    }
    // A disabled minus ignores OK.
    s.item("anilist_progress_decrement")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-entry-progress")->property("text").toString(), "0");
    s.press(Qt::Key_Escape);
    ASSERT_TRUE(closed->done);
    EXPECT_TRUE(s.world->api.saves.isEmpty());
}

TEST(AccountPagesView, AnilistLibraryUnlinked) {
    AccountScene s(testing::Look{}, testing::kLibraryBase);
    EXPECT_TRUE(s.item("anilist-library-unlinked")->isVisible());
    EXPECT_EQ(s.focusedName(), "anilist-library-connect");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.rootInt("backs"), 1);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.rootInt("ups"), 1);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.app().navigator->topName(), "anilistLink");
    s.press(Qt::Key_Escape);
    EXPECT_EQ(s.app().navigator->depth(), 0);
    EXPECT_EQ(s.focusedName(), "anilist-library-connect");
    // Linking elsewhere switches the layout at once.
    s.world->loadList({anilistEntry(21, Status::current, 3, 12)});
    s.frame();
    EXPECT_FALSE(s.item("anilist-library-unlinked")->isVisible());
    EXPECT_TRUE(s.item("anilist-library-linked")->isVisible());
}

TEST(AccountPagesView, AnilistLibraryLinked) {
    AccountScene s(testing::Look{}, testing::kLibraryBase);
    QList<AniListMediaEntry> entries;
    // Watching, most recent first: 21 … 26 (five columns at this width, so 26 opens the second row).
    for (int i = 0; i < 6; ++i) {
        AniListMediaEntry entry = s.withPoster(anilistEntry(21 + i, Status::current, i == 1 ? 11 : 3, 12, 1000 - i));
        if (i == 0) entry.score = 8.0;
        entries.append(entry);
    }
    entries.append(s.withPoster(anilistEntry(30, Status::planning, std::nullopt, std::nullopt, 500)));
    s.world->loadList(entries);
    s.frame();
    s.scene->root()->forceActiveFocus();
    s.frame();
    EXPECT_EQ(s.focusedName(), "anilist-library-tab-0");
    EXPECT_EQ(s.item("anilist-library-viewer")->property("text").toString(), "kuro");
    EXPECT_EQ(s.item("anilist-library-count")->property("text").toString(), "6 Titles");
    // The grid lays its cells out when the window polishes it.
    ASSERT_TRUE(s.waitFor([&] { return s.item("anilist-card-26") != nullptr; }));
    EXPECT_TRUE(s.item("anilist-card-21")->findChild<QQuickItem *>(QStringLiteral("anilist-score-badge"))->isVisible());
    EXPECT_FALSE(s.item("anilist-card-22")->findChild<QQuickItem *>(QStringLiteral("anilist-score-badge"))->isVisible());
    EXPECT_EQ(s.item("anilist-card-22")->findChild<QQuickItem *>(QStringLiteral("anilist-progress-text"))->property("text").toString(),
              "Ep 11 / 12");

    // The tabs: Left on the first returns to the navigation, Up on any goes to the hub's bar, OK selects.
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.rootInt("backs"), 1);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.rootInt("ups"), 1);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist-library-tab-1");
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.rootInt("ups"), 2);
    s.press(Qt::Key_Left);  // not the first tab: focus moves, nothing more
    EXPECT_EQ(s.focusedName(), "anilist-library-tab-0");
    EXPECT_EQ(s.rootInt("backs"), 1);
    for (int i = 0; i < 5; ++i) s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist-library-tab-5");
    // Past the last tab: Refresh, whose Up goes to the bar too.
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist-library-refresh");
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.rootInt("ups"), 3);
    const int fetches = s.world->api.fetches;
    s.world->api.gate.close();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.world->api.fetches, fetches + 1);
    QQuickItem *refresh = s.item("anilist-library-refresh");
    EXPECT_TRUE(refresh->findChild<QQuickItem *>(QStringLiteral("account-button-spinner"))->isVisible());
    s.press(Qt::Key_Return);  // no second load meanwhile
    EXPECT_EQ(s.world->api.fetches, fetches + 1);
    s.world->api.gate.open();
    EXPECT_TRUE(s.world->settle([&] { return !s.world->list->value().isLoading; }));
    s.frame();

    // Planning: one title; Left on its card (first column) returns to the navigation; OK opens it.
    s.item("anilist-library-tab-1")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item("anilist-library-count")->property("text").toString(), "1 Title");
    ASSERT_TRUE(s.waitFor([&] { return s.item("anilist-card-30") && !s.item("anilist-card-21"); }));
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "anilist-card-30");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.rootInt("backs"), 2);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.app().navigator->topName(), "detail");
    EXPECT_EQ(s.item("title-stand-in-title")->property("text").toString(), "Anime 30");
    s.press(Qt::Key_Escape);
    EXPECT_EQ(s.focusedName(), "anilist-card-30");

    // Watching: along the first row, down to "+1 Ep".
    s.item("anilist-library-tab-0")->forceActiveFocus();
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitFor([&] { return s.item("anilist-card-21") && !s.item("anilist-card-30"); }));
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "anilist-card-21");
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "anilist-card-22");
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "anilist-plus-one-22");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), "anilist-plus-one-21");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.rootInt("backs"), 3);
    // "+1 Ep" on the entry at 11 of 12: it completes and leaves Watching.
    s.item("anilist-plus-one-22")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.world->settle([&] { return s.world->api.saves.size() == 1; }));
    s.frame();
    EXPECT_EQ(s.world->api.saves[0].progress, 12);
    EXPECT_EQ(s.world->api.saves[0].status, Status::completed);
    EXPECT_EQ(s.item("anilist-library-count")->property("text").toString(), "5 Titles");
    EXPECT_TRUE(s.waitFor([&] { return s.item("anilist-card-22") == nullptr; }));
    // The second row: Down from the first.
    s.item("anilist-plus-one-21")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.world->settle([&] { return s.world->api.saves.size() == 2; }));
    EXPECT_EQ(s.world->api.saves[1].progress, 4);
}

} // namespace
} // namespace tavro::app
