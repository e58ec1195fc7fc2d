/*
 * Tests the list notifier against a fake AniList API: changes shown before they are confirmed,
 * rollbacks, the stored queue of scrobbles and the loads that drain it. Most tests fill
 * api.entries, load, and then close api.gate to hold a call halfway, so the shown list can be
 * checked before and after the answer. The published AniListAuthState decides whose list is
 * loaded, and changing it replaces or empties the list. The queue lives in the settings service,
 * so tests both seed it there and read it back.
 */
#include "core/anilist/anilist_list.h"
#include "core/accounts/testing/fake_anilist_list_api.h"
#include "core/stores/testing/store_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tavro::app {
namespace {

using testing::anilistEntry;
using testing::FakeAniListListApi;
using testing::httpFailure;
using Status = AniListListStatus;

// Without a score format the list falls back to POINT_10_DECIMAL, which the edit and account tests
// rely on.
AniListAuthState linked(qint64 viewerId, QString token = "ani-token", std::optional<QString> scoreFormat = {}) {
    AniListAuthState state;
    state.viewer = AniListViewer{viewerId, QStringLiteral("Viewer %1").arg(viewerId), std::nullopt, scoreFormat};
    state.accessToken = token;
    return state;
}

// Builds a scrobble as it is stored. An unknown total leaves its key out instead of storing a
// null, and whole maps are compared, so an extra key would fail a test.
QVariantMap queued(qint64 mediaId, int episode, std::optional<int> total, qint64 queuedAt, int attempts) {
    QVariantMap map{{"mediaId", mediaId}, {"episodeNumber", qint64(episode)}, {"queuedAt", queuedAt},
                    {"attempts", qint64(attempts)}};
    if (total) map.insert("totalEpisodes", qint64(*total));
    return map;
}

// The notifier is declared last and so destroyed first, before the API and the account state it
// was built from.
class AnilistListTest : public testing::StoreFixture {
protected:
    AnilistListTest() { start(); }

    // The account is published before the notifier is built, so it starts with that account
    // instead of seeing a change. This does not wait for the first load.
    AnilistListNotifier &make(AniListAuthState initial = linked(7)) {
        auth.set(initial);
        list = std::make_unique<AnilistListNotifier>(api, *service, auth, *app.time, *app.time, app.container.log());
        return *list;
    }
    // Runs the event loop (and 0 ms timers) until `done` holds.
    bool settle(const std::function<bool()> &done) {
        // The limit is 5 s of real time because fake time is not advanced here. On a time-out the
        // result is false, so callers have to check it.
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 5000) {
            app.time->flush();
            QCoreApplication::processEvents();
            if (done()) return true;
            QThread::msleep(1);
        }
        return false;
    }
    // A list loaded from `api.entries`.
    AnilistListNotifier &loaded() {
        // Expects exactly one fetch, so a test that loads more than once has to set api.fetches
        // back to 0 first.
        make();
        EXPECT_TRUE(settle([&] { return api.fetches == 1 && !list->isRefreshing(); }));
        return *list;
    }
    // Returns a copy, which lets a test keep an entry from before a change and compare it
    // afterwards.
    std::optional<AniListMediaEntry> entry(qint64 mediaId) const { return list->value().entryFor(mediaId); }
    QList<QVariantMap> storedQueue() const { return service->getAnilistScrobbleQueue(); }
    // Tells a removed key from a stored empty list, which storedQueue() shows alike.
    bool queueKeyStored() const { return settingsBox().get(QStringLiteral("anilist_scrobble_queue")).isValid(); }

    FakeAniListListApi api;
    StateHolder<AniListAuthState> auth;
    std::unique_ptr<AnilistListNotifier> list;
};

TEST(AnilistListRules, EpisodeWatched) {
    struct Case {
        const char *name;
        std::optional<AniListMediaEntry> entry;
        int episode;
        std::optional<int> total;
        std::optional<EpisodeWatchedPlan> plan;
    };
    // Builds an entry for anime 1, where an empty status stands for an entry that has none.
    const auto e = [](std::optional<Status> s, int progress, std::optional<int> total = {}) {
        return std::optional<AniListMediaEntry>(anilistEntry(1, s, progress, total));
    };
    const auto plan = [](int progress, Status s, std::optional<int> total = {}) {
        return std::optional<EpisodeWatchedPlan>(EpisodeWatchedPlan{progress, s, total});
    };
    // Progress is capped at the total, so episode 14 of 12 is planned as 12 and completes. An
    // episode at or below the progress plans nothing, except while repeating, where 3 after 5 goes
    // back to 3. A total given by the caller or held by the entry is carried into the plan. A
    // total of 0 is carried too but does not complete, although episode 1 is beyond it.
    const Case cases[] = {
        {"the last episode completes", e(Status::current, 11), 12, 12, plan(12, Status::completed, 12)},
        {"the entry's own total counts", e(Status::current, 11, 12), 12, {}, plan(12, Status::completed, 12)},
        {"beyond the total", e(Status::current, 3), 14, 12, plan(12, Status::completed, 12)},
        {"repeating never completes", e(Status::repeating, 11), 12, 12, plan(12, Status::repeating, 12)},
        {"already covered", e(Status::current, 5), 3, {}, std::nullopt},
        {"covered, but repeating goes back", e(Status::repeating, 5), 3, {}, plan(3, Status::repeating)},
        {"not on the list", std::nullopt, 4, {}, plan(4, Status::current)},
        {"planning starts watching", e(Status::planning, 0), 1, {}, plan(1, Status::current)},
        {"paused resumes", e(Status::paused, 2), 3, 10, plan(3, Status::current, 10)},
        {"dropped resumes", e(Status::dropped, 2), 5, {}, plan(5, Status::current)},
        {"no status", e(std::nullopt, 0), 1, {}, plan(1, Status::current)},
        {"completed without a total stays completed", e(Status::completed, 5), 6, {}, plan(6, Status::completed)},
        {"a total of 0 is unknown", e(Status::current, 0), 1, 0, plan(1, Status::current, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AnilistListNotifier::planEpisodeWatched(c.entry, c.episode, c.total), c.plan) << c.name;
    }
}

TEST(AnilistListRules, TransientFailures) {
    // Failures that may pass by themselves are a 429, the 5xx answers, time-outs and lost
    // connections. Other refusals, a bad certificate, a cancelled call and AniList's own errors
    // are final. This choice decides whether a change stays shown or rolls back, and whether a
    // scrobble is queued.
    const std::pair<std::exception_ptr, bool> cases[] = {
        {std::make_exception_ptr(httpFailure(429)), true},
        {std::make_exception_ptr(httpFailure(500)), true},
        {std::make_exception_ptr(httpFailure(503)), true},
        {std::make_exception_ptr(httpFailure(400)), false},
        {std::make_exception_ptr(httpFailure(404)), false},
        {std::make_exception_ptr(httpFailure(0, HttpErrorKind::ReceiveTimeout)), true},
        {std::make_exception_ptr(httpFailure(0, HttpErrorKind::ConnectionTimeout)), true},
        {std::make_exception_ptr(httpFailure(0, HttpErrorKind::ConnectionError)), true},
        {std::make_exception_ptr(httpFailure(0, HttpErrorKind::BadCertificate)), false},
        {std::make_exception_ptr(httpFailure(0, HttpErrorKind::Cancel)), false},
        {std::make_exception_ptr(AniListUnauthorizedException("x")), false},
        {std::make_exception_ptr(AniListError("x")), false},
        {nullptr, false},
    };
    int i = 0;
    for (const auto &[error, transient] : cases) EXPECT_EQ(AnilistListNotifier::isTransient(error), transient) << i++;
}

TEST_F(AnilistListTest, EditsShowAtOnceAndRollBackOnlyWhenRefused) {
    struct Case {
        const char *name;
        bool existing;
        // An empty function leaves the fake's own answer in place, which is a successful save.
        std::function<AniListMediaEntry(const testing::FakeSaveCall &)> answer;
        bool result;
        enum { Saved, Optimistic, Previous, Gone } after;
    };
    // The error keeps its own type because the lambda is generic, so AniListUnauthorizedException
    // and AniListError are thrown as themselves and not as a common base.
    const auto throwing = [](auto error) { return [error](const auto &) -> AniListMediaEntry { throw error; }; };
    // A result of false does not say what the list shows: after a 503 or a time-out the change
    // stays visible, after a refusal it is undone. Undoing means the old entry for an anime on the
    // list and no entry for a new one.
    const Case cases[] = {
        {"saved", true, {}, true, Case::Saved},
        {"saved, new", false, {}, true, Case::Saved},
        {"503 keeps the change", true, throwing(httpFailure(503)), false, Case::Optimistic},
        {"time-out keeps the new entry", false, throwing(httpFailure(0, HttpErrorKind::ReceiveTimeout)), false, Case::Optimistic},
        {"400 puts the entry back", true, throwing(httpFailure(400)), false, Case::Previous},
        {"400 removes a new entry", false, throwing(httpFailure(400)), false, Case::Gone},
        {"a rejected token rolls back", true, throwing(AniListUnauthorizedException("Invalid token")), false, Case::Previous},
        {"a GraphQL error rolls back", true, throwing(AniListError("bad")), false, Case::Previous},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        api.entries = c.existing ? QList<AniListMediaEntry>{anilistEntry(21, Status::current, 3, 12, 50)}
                                 : QList<AniListMediaEntry>{};
        // The notifier is built anew for each case, and loaded() counts fetches from 0.
        api.fetches = 0;
        api.saves.clear();
        api.onSave = c.answer;
        loaded();
        const auto before = entry(21);

        // Closed only after the load, so that just the save is held and the unconfirmed entry can
        // be looked at.
        api.gate.close();
        MediaItem card;
        card.id = 21;
        card.title = "Card";
        card.mediaType = "anilist";
        auto pending = list->updateEntry(card, 21, 5, Status::paused, 8.5);
        // Shown before AniList answers.
        ASSERT_TRUE(entry(21));
        EXPECT_EQ(entry(21)->progress, 5);
        EXPECT_EQ(entry(21)->status, Status::paused);
        EXPECT_EQ(entry(21)->score, 8.5);
        // Entries carry their update time in seconds, the clock gives milliseconds.
        EXPECT_EQ(entry(21)->updatedAt, app.time->nowMs() / 1000);
        // An entry already on the list keeps its own card; the card passed in is used only for a
        // new one.
        EXPECT_EQ(entry(21)->media.title, c.existing ? "Anime 21" : "Card");
        // Taken while the save still waits, so it holds the unconfirmed entry that a passing
        // failure has to leave untouched.
        const auto optimistic = entry(21);
        api.gate.open();
        EXPECT_EQ(testing::run(std::move(pending)), c.result);

        // A failed edit is sent once and not tried again.
        ASSERT_EQ(api.saves.size(), 1);
        EXPECT_EQ(api.saves[0].score, 8.5);
        EXPECT_EQ(api.saves[0].scoreFormat, "POINT_10_DECIMAL");
        switch (c.after) {
        case Case::Saved:
            EXPECT_GE(entry(21)->id, 9000);  // AniList's entry replaced the optimistic one
            EXPECT_EQ(entry(21)->media.title, "Anime 21");
            if (c.existing) {
                EXPECT_EQ(entry(21)->totalEpisodes, 12);  // kept from the list
            }
            break;
        case Case::Optimistic: EXPECT_TRUE(entry(21)->sameInEveryField(*optimistic)); break;
        case Case::Previous: EXPECT_TRUE(entry(21)->sameInEveryField(*before)); break;
        case Case::Gone: EXPECT_EQ(entry(21), std::nullopt); break;
        }
        EXPECT_TRUE(storedQueue().isEmpty());  // edits are never queued
    }
}

TEST_F(AnilistListTest, ScrobblesAdvanceShowAtOnceAndQueuePassingFailures) {
    api.entries = {anilistEntry(21, Status::current, 5, 12, 50)};
    loaded();

    // Covered already: nothing is sent.
    testing::run(list->scrobbleEpisode(21, 3));
    EXPECT_TRUE(api.saves.isEmpty());
    testing::run(list->scrobbleEpisode(21, 0));
    EXPECT_TRUE(api.saves.isEmpty());

    // Not on the list: a bare placeholder at once, then AniList's entry with its card.
    api.gate.close();
    // The save is held, so what is shown here comes from the scrobble alone. There is no card to
    // show yet, hence the empty title and the id of 0.
    auto pending = list->scrobbleEpisode(30, 4);
    ASSERT_TRUE(entry(30));
    EXPECT_EQ(entry(30)->id, 0);
    EXPECT_EQ(entry(30)->progress, 4);
    EXPECT_EQ(entry(30)->status, Status::current);
    EXPECT_EQ(entry(30)->media.title, "");
    EXPECT_EQ(entry(30)->media.mediaType, "anilist");
    api.gate.open();
    testing::run(std::move(pending));
    EXPECT_EQ(entry(30)->media.title, "Anime 30");
    ASSERT_EQ(api.saves.size(), 1);
    EXPECT_EQ(api.saves[0].score, std::nullopt);  // a scrobble sends no score

    // A time-out keeps what is shown and queues the scrobble, in its exact stored form.
    api.onSave = [](const auto &) -> AniListMediaEntry { throw httpFailure(0, HttpErrorKind::ReceiveTimeout); };
    const qint64 firstQueued = app.time->nowMs();
    testing::run(list->scrobbleEpisode(21, 7, 12));
    EXPECT_EQ(entry(21)->progress, 7);
    // The send that just failed does not count as an attempt; attempts go up only when a drain
    // fails.
    EXPECT_EQ(storedQueue(), (QList<QVariantMap>{queued(21, 7, 12, firstQueued, 0)}));
    testing::run(list->scrobbleEpisode(40, 1));
    // Moves the clock so that the replacement's queue time can be told from that of the scrobble
    // it replaces.
    app.time->advance(1000);
    // A newer scrobble of the same anime replaces the older one and goes to the end.
    testing::run(list->scrobbleEpisode(21, 8));
    // Episode 8 was sent without a total, yet it is stored with 12, which the entry on the list
    // carries.
    EXPECT_EQ(storedQueue(), (QList<QVariantMap>{queued(40, 1, std::nullopt, firstQueued, 0),
                                                 queued(21, 8, 12, firstQueued + 1000, 0)}));

    // A refusal rolls back and queues nothing.
    for (auto error : {std::make_exception_ptr(httpFailure(401)), std::make_exception_ptr(AniListError("x"))}) {
        api.onSave = [error](const auto &) -> AniListMediaEntry { std::rethrow_exception(error); };
        const auto before = entry(21);
        testing::run(list->scrobbleEpisode(21, 9));
        EXPECT_TRUE(entry(21)->sameInEveryField(*before));
        // Anime 50 was not on the list, so rolling back removes its placeholder altogether.
        testing::run(list->scrobbleEpisode(50, 2));
        EXPECT_EQ(entry(50), std::nullopt);
        // A refusal also leaves the queue alone: the older scrobbles of 40 and 21 still wait.
        EXPECT_EQ(storedQueue().size(), 2);
    }
}

TEST_F(AnilistListTest, LoadsDrainTheQueue) {
    // One scrobble for each way out of a drain. Anime 21 is loaded at episode 5, so its queued
    // episode 3 is dropped unsent; 22 is sent and fails; 23 reaches 12 of 12 and is sent as
    // completed.
    testing::run(service->setAnilistScrobbleQueue({queued(21, 3, std::nullopt, 10, 0),    // covered by the load
                                          queued(22, 4, std::nullopt, 11, 2),    // fails again
                                          queued(23, 12, 12, 12, 0)}));          // completes
    api.entries = {anilistEntry(21, Status::current, 5), anilistEntry(22, Status::current, 1),
                   anilistEntry(23, Status::current, 11)};
    api.onSave = [](const testing::FakeSaveCall &call) {
        if (call.mediaId == 22) throw httpFailure(0, HttpErrorKind::ConnectionError);
        return anilistEntry(call.mediaId, call.status, call.progress, 12, 99);
    };
    loaded();
    ASSERT_TRUE(settle([&] { return !list->isRefreshing(); }));
    ASSERT_EQ(api.saves.size(), 2);
    EXPECT_EQ(api.saves[0].mediaId, 22);
    EXPECT_EQ(api.saves[1].mediaId, 23);
    EXPECT_EQ(api.saves[1].status, Status::completed);
    // The failed scrobble keeps its queue time of 11, and its attempts go from 2 to 3.
    EXPECT_EQ(storedQueue(), (QList<QVariantMap>{queued(22, 4, std::nullopt, 11, 3)}));
    EXPECT_EQ(entry(23)->status, Status::completed);

    // Once the last one goes, the key goes.
    api.onSave = {};
    // The next load drains again, and this time the fake accepts the save of 22.
    testing::run(list->refresh(true));
    EXPECT_TRUE(storedQueue().isEmpty());
    EXPECT_FALSE(queueKeyStored());
}

TEST_F(AnilistListTest, AnUnreadableQueueEntryIsDroppedNotFatal) {
    // Two entries cannot be read, one with text as its media id and one with no media id at all.
    // They stand between two good ones, so the last entry is reached only if the drain goes on
    // past them.
    QVariantList stored{queued(21, 7, std::nullopt, 10, 0), QVariantMap{{"mediaId", "x"}, {"episodeNumber", 1}},
                        QVariantMap{{"episodeNumber", 2}}, queued(22, 2, 5, 11, 1)};
    // Written straight to the settings box, so the bad entries reach the drain as they are.
    testing::run(settingsBox().put(QStringLiteral("anilist_scrobble_queue"), stored));
    api.entries = {anilistEntry(21, Status::current, 1), anilistEntry(22, Status::current, 1)};
    api.onSave = [](const testing::FakeSaveCall &call) -> AniListMediaEntry {
        if (call.mediaId == 22) throw httpFailure(503);
        return anilistEntry(call.mediaId, call.status, call.progress);
    };
    loaded();
    // Two saves show that both good entries were sent. One entry left shows that the queue was
    // written back without the bad ones.
    ASSERT_TRUE(settle([&] { return api.saves.size() == 2 && storedQueue().size() == 1; }));
    EXPECT_EQ(list->value().error, std::nullopt);  // the load stands
    EXPECT_EQ(storedQueue(), (QList<QVariantMap>{queued(22, 2, 5, 11, 2)}));
    // Both bad entries together give a single log line.
    EXPECT_EQ(app.log->linesStartingWith("[anilist] dropping unreadable").size(), 1);
}

TEST_F(AnilistListTest, ScrobblesQueuedDuringADrainSurviveItsWriteBack) {
    // Both are ahead of the loaded progress of 1, so the drain has reason to send each of them.
    testing::run(service->setAnilistScrobbleQueue({queued(21, 3, std::nullopt, 10, 0), queued(22, 3, std::nullopt, 11, 0)}));
    api.entries = {anilistEntry(21, Status::current, 1), anilistEntry(22, Status::current, 1),
                   anilistEntry(23, Status::current, 1)};
    api.onSave = [](const auto &) -> AniListMediaEntry { throw httpFailure(502); };
    // The drain's first save waits; the player's scrobbles meanwhile fail at once and are queued.
    api.holdSaveIf = [](const testing::FakeSaveCall &call) { return call.mediaId == 21; };
    api.gate.close();
    make();
    // Once the first save is recorded, the drain has taken up its queue and is waiting in the
    // middle of it.
    ASSERT_TRUE(settle([&] { return api.saves.size() == 1; }));
    const qint64 now = app.time->nowMs();
    testing::run(list->scrobbleEpisode(23, 2));
    testing::run(list->scrobbleEpisode(22, 5));
    // The scrobble of 23 is new and that of 22 replaces the older one, so there are three and not
    // four.
    EXPECT_EQ(storedQueue().size(), 3);
    api.gate.open();
    // The size is already 3 before the drain ends, so the raised attempts of the first entry are
    // what shows that it has written back.
    ASSERT_TRUE(settle([&] { return !list->value().isLoading && storedQueue().size() == 3 &&
                                    storedQueue().front().value("attempts") == 1; }));
    // 21 failed again; 22 is covered by the newer scrobble, which stays queued with 23.
    EXPECT_EQ(api.saves.size(), 3);
    // What the drain could not send comes first, then what was queued meanwhile, with its own
    // times and no attempts. Writing back only the drain's own leftovers would lose 23 and the
    // newer 22.
    EXPECT_EQ(storedQueue(), (QList<QVariantMap>{queued(21, 3, std::nullopt, 10, 1),
                                                 queued(23, 2, std::nullopt, now, 0),
                                                 queued(22, 5, std::nullopt, now, 0)}));
}

TEST_F(AnilistListTest, RefreshIsThrottledUnlessForcedOrScrobblesWait) {
    loaded();
    // Two minutes after a load an unforced refresh does nothing; five minutes after the last one,
    // further down, it loads again.
    app.time->advance(120'000);
    testing::run(list->refresh());
    EXPECT_EQ(api.fetches, 1);
    // A waiting scrobble lifts the limit, because it is the load that drains the queue.
    testing::run(service->setAnilistScrobbleQueue({queued(99, 1, std::nullopt, 1, 0)}));
    testing::run(list->refresh());
    EXPECT_EQ(api.fetches, 2);
    testing::run(list->refresh(true));
    EXPECT_EQ(api.fetches, 3);
    app.time->advance(300'000);
    testing::run(list->refresh());
    EXPECT_EQ(api.fetches, 4);

    // One load at a time, also when forced.
    api.gate.close();
    auto running = list->refresh(true);
    EXPECT_TRUE(list->value().isLoading);
    // Returns at once because a load is running. If it waited for its own fetch, it would hang
    // here behind the closed gate.
    testing::run(list->refresh(true));
    // The count rose by one for both calls, so the second one did not fetch.
    EXPECT_EQ(api.fetches, 5);
    api.gate.open();
    testing::run(std::move(running));
    EXPECT_FALSE(list->value().isLoading);
    EXPECT_EQ(list->value().lastFetchedAt, app.time->nowMs());
}

TEST_F(AnilistListTest, LoadReplacesTheListKeepingTheLaterDuplicate) {
    // Entries are kept by media id, so two for the same anime leave one, here the completed one.
    api.entries = {anilistEntry(21, Status::current, 1, {}, 5), anilistEntry(21, Status::completed, 12, {}, 6)};
    api.scoreFormat = "POINT_3";
    loaded();
    EXPECT_EQ(entry(21)->status, Status::completed);
    // The format that comes with the list is the one shown after a load.
    EXPECT_EQ(list->value().scoreFormat, "POINT_3");

    // A failed load keeps the list and says so.
    api.onFetch = [](const QString &, qint64) -> AniListListCollection { throw httpFailure(500); };
    testing::run(list->refresh(true));
    EXPECT_EQ(list->value().error, AnilistListNotifier::kLoadFailed);
    EXPECT_FALSE(list->value().isLoading);
    EXPECT_EQ(entry(21)->status, Status::completed);
}

TEST_F(AnilistListTest, FollowsTheAniListLink) {
    api.entries = {anilistEntry(21, Status::current, 3)};
    make(AniListAuthState());
    // Runs what is due now, so a load started without a link would show in the count.
    app.time->flush();
    EXPECT_EQ(api.fetches, 0);

    // Linking loads, with the viewer's score format until AniList names one.
    auth.set(linked(7, "t1", "POINT_100"));
    // Checked straight after set(), before anything can have loaded, so this format comes from the
    // viewer.
    EXPECT_EQ(list->value().scoreFormat, "POINT_100");
    ASSERT_TRUE(settle([&] { return api.fetches == 1 && !list->value().isLoading; }));
    EXPECT_TRUE(entry(21));

    // The same account again changes nothing.
    auth.set(linked(7, "t2", "POINT_100"));
    app.time->flush();
    EXPECT_EQ(api.fetches, 1);

    // Another account: the old list goes at once, the new one loads.
    api.entries = {anilistEntry(31, Status::planning, 0)};
    // Holds the new account's load, so the list can be seen empty in between.
    api.gate.close();
    auth.set(linked(8, "t3"));
    EXPECT_TRUE(list->value().entriesByMediaId.isEmpty());
    // The new viewer names no format, so the default returns and the old account's POINT_100 is
    // not carried over.
    EXPECT_EQ(list->value().scoreFormat, "POINT_10_DECIMAL");
    ASSERT_TRUE(settle([&] { return api.fetches == 2; }));
    api.gate.open();
    ASSERT_TRUE(settle([&] { return !list->value().isLoading; }));
    EXPECT_TRUE(entry(31));
    EXPECT_FALSE(entry(21));

    // Unlinking empties it.
    auth.set(AniListAuthState());
    EXPECT_EQ(list->value(), AniListListState());
}

TEST_F(AnilistListTest, ALoadForAnAccountThatWentAwayIsDropped) {
    // The answer depends on the user asked for, so the anime on the list tells whose load was
    // accepted.
    api.onFetch = [](const QString &, qint64 userId) {
        AniListListCollection collection;
        collection.entries = {anilistEntry(userId == 7 ? 21 : 31, Status::current, 1)};
        return collection;
    };
    api.gate.close();
    make(linked(7));
    // The first fetch has to be on its way before the account changes, or there would be no late
    // answer to drop.
    ASSERT_TRUE(settle([&] { return api.fetches == 1; }));
    auth.set(linked(8, "other"));
    api.gate.open();
    // The first answer belongs to the old account; the new account's own load follows.
    ASSERT_TRUE(settle([&] { return api.fetches == 2 && !list->value().isLoading; }));
    EXPECT_FALSE(entry(21));
    EXPECT_TRUE(entry(31));
}

TEST_F(AnilistListTest, RemovalPutsTheEntryBackUnlessDeleted) {
    api.entries = {anilistEntry(21, Status::current, 3), anilistEntry(22, Status::current, 3)};
    loaded();
    // An anime that is not on the list gives false without asking AniList.
    EXPECT_FALSE(testing::run(list->removeEntry(99)));
    EXPECT_TRUE(api.deletes.isEmpty());

    api.gate.close();
    auto removing = list->removeEntry(21);
    // Gone from the list while the deletion still waits for its answer.
    EXPECT_FALSE(entry(21));
    api.gate.open();
    EXPECT_TRUE(testing::run(std::move(removing)));
    // AniList is asked to delete by the entry's own id, 210, and not by the media id, 21.
    EXPECT_EQ(api.deletes, QList<qint64>{210});
    EXPECT_FALSE(entry(21));

    // The list's type is written out because each lambda has a type of its own. An answer of false
    // and a 503 both put the entry back, unlike an edit, which stays shown after a 503. The second
    // round needs the entry that the first one restored.
    for (auto answer : std::initializer_list<std::function<bool(const QString &, qint64)>>{
             [](const QString &, qint64) { return false; },
             [](const QString &, qint64) -> bool { throw httpFailure(503); }}) {
        api.onDelete = answer;
        EXPECT_FALSE(testing::run(list->removeEntry(22)));
        EXPECT_TRUE(entry(22));
    }
}

TEST_F(AnilistListTest, NothingIsSentWithoutALink) {
    // Each call below has to end by itself without a link, leaving no placeholder, no save and no
    // fetch, even when the refresh is forced.
    make(AniListAuthState());
    MediaItem card;
    card.id = 1;
    EXPECT_FALSE(testing::run(list->updateEntry(card, 1, 1, Status::current, std::nullopt)));
    testing::run(list->scrobbleEpisode(1, 1));
    testing::run(list->refresh(true));
    testing::run(list->drainScrobbleQueue());
    EXPECT_TRUE(api.saves.isEmpty());
    EXPECT_EQ(api.fetches, 0);
    EXPECT_TRUE(list->value().entriesByMediaId.isEmpty());
}

TEST_F(AnilistListTest, FamiliesFollowTheList) {
    // The last number is the update time, which sets the order below: 22 at 30, 24 at 20, 21 at
    // 10. Anime 23 also has 20 but is planned, so the list of current entries leaves it out.
    api.entries = {anilistEntry(21, Status::current, 3, {}, 10), anilistEntry(22, Status::current, 1, {}, 30),
                   anilistEntry(23, Status::planning, 0, {}, 20), anilistEntry(24, Status::current, 2, {}, 20)};
    loaded();
    AniListEntriesByStatus watching(*list, Status::current);
    AniListEntryForMedia one(*list, 23);
    QList<qint64> order;
    for (const auto &e : watching.state().value().entries) order.append(e.mediaId);
    EXPECT_EQ(order, (QList<qint64>{22, 24, 21}));
    EXPECT_EQ(one.state().value().entry->status, Status::planning);

    int published = 0;
    // Counts what the view of anime 23 publishes, to show that it stays quiet when other entries
    // change.
    auto subscription = one.state().listen([&](const auto &, const auto &) { ++published; });
    testing::run(list->scrobbleEpisode(21, 4));  // another anime: no news for this one
    EXPECT_EQ(published, 0);
    testing::run(list->scrobbleEpisode(23, 1));
    // At least once and not exactly once, since a scrobble can change the entry both when it is
    // shown and when AniList's answer replaces it.
    EXPECT_GE(published, 1);
    EXPECT_EQ(one.state().value().entry->status, Status::current);
    // Starting to watch moves 23 from planning to current, so the other view takes it in as well,
    // at the front.
    EXPECT_EQ(watching.state().value().entries.first().mediaId, 23);
}

} // namespace
} // namespace tavro::app
