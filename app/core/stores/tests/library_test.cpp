/*
 * Checks the favourites, history and recent channel lists through their notifiers, with the
 * storage service underneath. A notifier's record or toggle writes to a box, and its state() is
 * then compared with the expected keys in order. Some tests write to the boxes directly, either to
 * stage data or to show that a list follows writes that did not come through its notifier. Times
 * come from the fake clock, so stamps and expiry can be checked to the millisecond.
 */
#include "core/stores/library_notifiers.h"
#include "core/stores/testing/store_fixture.h"

using namespace tavro::app;
using namespace tavro::app::testing;

namespace {

class LibraryTest : public StoreFixture {};

MediaItem title(qint64 id, const QString &type = "movie") {
    MediaItem item;
    item.id = id;
    item.title = "T" + QString::number(id);
    item.mediaType = type;
    return item;
}

// Without `url`, different numbers get different addresses; passing one lets two ids share an
// address.
IptvChannel channel(int n, const QString &url = {}) {
    IptvChannel c;
    c.id = "c" + QString::number(n);
    c.name = "Channel " + QString::number(n);
    c.streamUrl = url.isEmpty() ? "https://tv/" + QString::number(n) : url;
    return c;
}

// Reduces records to their keys, so one comparison checks both membership and order.
QStringList keysOf(const QList<MediaItem> &items) {
    QStringList out;
    for (const auto &item : items) out << item.libraryKey();
    return out;
}

QStringList idsOf(const QList<IptvChannel> &channels) {
    QStringList out;
    for (const auto &c : channels) out << c.id;
    return out;
}

} // namespace

TEST_F(LibraryTest, FavouritesToggleWithTombstonesAndListInReverseKeyOrder) {
    auto &storage = start();
    FavoritesNotifier favorites(storage);
    // The clock stands still between calls, so the stamp of the next write must equal this value
    // exactly.
    const qint64 t0 = app.time->nowMs();
    run(favorites.toggle(title(603)));
    EXPECT_EQ(storage.favoritesListenable()->get("movie_603"_k).toMap().value("updated_at"), QVariant(t0));
    app.time->advance(1000);
    run(favorites.toggle(title(603)));  // removed again
    EXPECT_TRUE(favorites.state().isEmpty());
    EXPECT_EQ(storage.getFavoriteTombstones(), (QMap<QString, qint64>{{"movie_603", t0 + 1000}}));
    run(favorites.toggle(title(603)));  // back, and the tombstone goes
    EXPECT_TRUE(storage.getFavoriteTombstones().isEmpty());

    run(favorites.toggle(title(1399, "tv")));
    run(favorites.toggle(title(21, "anilist")));
    // Ordered by key, not by time: "movie_603" was added first and still stands in the middle.
    EXPECT_EQ(keysOf(favorites.state()), (QStringList{"tv_1399", "movie_603", "anilist_21"}));

    // Entries that are not records are skipped, not removed; the list follows writes by anyone (sync).
    run(storage.favoritesListenable()->put("zz_1"_k, "broken"));
    run(storage.favoritesListenable()->put("movie_9"_k, title(9).toMap()));
    // Keys compare as text, so "movie_9" comes before "movie_603" in reverse order. The broken
    // "zz_1" would have led the list had it not been skipped.
    EXPECT_EQ(keysOf(favorites.state()), (QStringList{"tv_1399", "movie_9", "movie_603", "anilist_21"}));
    EXPECT_TRUE(storage.favoritesListenable()->contains("zz_1"_k));
}

TEST_F(LibraryTest, AFavouritesTombstoneIsWrittenBeforeTheFavouriteGoes) {
    auto &storage = start();
    run(storage.toggleFavorite(title(603)));
    // At the moment the entry leaves its box, its tombstone is there already: a crash between the two
    // writes leaves a removal that sync still pushes, never one it forgets.
    bool tombstoneFirst = false;
    bool removed = false;
    // The listener looks at the tombstones at the moment of the change; checking after the toggle
    // could not show which write came first. The subscription is kept in a variable so that it
    // lasts through the toggle.
    Subscription watch = storage.favoritesListenable()->listen([&] {
        // Changes before the entry is gone are passed over, and so are later ones, which could
        // hide a wrong order.
        if (removed || storage.favoritesListenable()->contains("movie_603"_k)) return;
        removed = true;
        tombstoneFirst = storage.getFavoriteTombstones().contains("movie_603");
    });
    run(storage.toggleFavorite(title(603)));
    // Without this, a listener that was never called would look the same as a tombstone written
    // too late.
    EXPECT_TRUE(removed);
    EXPECT_TRUE(tombstoneFirst);
}

TEST_F(LibraryTest, FavouriteTombstonesExpireAfterNinetyDaysWhenAnotherIsRecorded) {
    auto &storage = start();
    run(storage.toggleFavorite(title(1)));
    run(storage.toggleFavorite(title(1)));  // tombstone at t0
    app.time->advance(91 * day);
    EXPECT_EQ(storage.getFavoriteTombstones().size(), 1);  // nothing removed since: it stays
    run(storage.toggleFavorite(title(2)));
    run(storage.toggleFavorite(title(2)));
    // Recording the tombstone of "movie_2" on day 91 clears out that of "movie_1", by then older
    // than 90 days.
    EXPECT_EQ(storage.getFavoriteTombstones().keys(), QStringList{"movie_2"});
    // Day 180: "movie_2" is now 89 days old and must survive the next recording.
    app.time->advance(89 * day);
    run(storage.recordFavoriteTombstone("movie_3", app.time->nowMs()));
    EXPECT_EQ(storage.getFavoriteTombstones().keys(), (QStringList{"movie_2", "movie_3"}));
}

TEST_F(LibraryTest, HistoryMovesReRecordedTitlesToTheTopAndKeepsFiveHundred) {
    auto &storage = start();
    HistoryNotifier history(storage);
    // Staged by hand, so that recording the two titles has something to remove.
    run(storage.settingsListenable()->put("history_tombstones"_k, QVariantMap{{"movie_1", 5}, {"movie_2", 6}}));
    for (int id = 1; id <= 3; ++id) {
        run(history.record(title(id)));
        // Gives the three records different times; with equal ones their order would not be
        // settled.
        app.time->advance(10);
    }
    run(history.record(title(1)));
    EXPECT_EQ(keysOf(history.state()), (QStringList{"movie_1", "movie_3", "movie_2"}));
    const QVariantMap entry = storage.historyListenable()->get("movie_1"_k).toMap();
    EXPECT_EQ(entry.value("watched_at"), QVariant(app.time->nowMs()));
    EXPECT_EQ(entry.value("updated_at"), QVariant(app.time->nowMs()));
    // Recording a title again takes it out of the history tombstones.
    EXPECT_EQ(storage.getHistoryTombstones().keys(), QStringList{});

    // Fill to 500 in one burst of writes, then record the 501st.
    std::vector<std::pair<BoxKey, QVariant>> bulk;
    // Ids 100 to 596 are 497 titles, which with the three above makes exactly 500.
    for (int id = 100; id < 597; ++id) {
        QVariantMap map = title(id).toMap();
        map["watched_at"] = qint64(1000 + id);  // older than the three above
        bulk.emplace_back(title(id).libraryKey(), map);
    }
    // Written directly, so the stamps stay as staged: 1100 for "movie_100" up to 1596.
    run(storage.historyListenable()->putAll(bulk));
    ASSERT_EQ(storage.historyListenable()->size(), 500);
    app.time->advance(10);
    run(history.record(title(7)));
    EXPECT_EQ(storage.historyListenable()->size(), 500);
    // The limit removes by age: 1100 is the lowest stamp, so "movie_100" makes room for "movie_7".
    EXPECT_FALSE(storage.historyListenable()->contains("movie_100"_k));  // the oldest watched_at
    EXPECT_EQ(history.state().first().libraryKey(), "movie_7");
    EXPECT_EQ(history.state().size(), 500);
}

TEST_F(LibraryTest, ClearingTheHistoryAlsoClearsPlaybackMemory) {
    auto &storage = start();
    HistoryNotifier history(storage);
    run(history.record(title(1)));
    run(storage.savePlaybackPosition("movie", 1, 60000, 6000000));
    run(storage.saveSeriesProgress("tv", 2, SeriesProgress{}));
    run(storage.setPreferredStreamSource("movie_1", "src"));
    // Moves the clock on, so the stamp checked below can only be the time of the clearing, not
    // that of the recording.
    app.time->advance(5000);
    run(history.clear());
    EXPECT_TRUE(history.state().isEmpty());
    // The playback box has to be empty as a whole, not just rid of the title in the history.
    EXPECT_EQ(storage.playbackListenable()->size(), 0);
    EXPECT_EQ(storage.getHistoryClearedBefore(), app.time->nowMs());
}

TEST_F(LibraryTest, RecentChannelsAreUniqueByAddressNewestFirstAndAtMostEight) {
    auto &storage = start();
    RecentIptvChannelsNotifier recent(storage);
    for (int n = 1; n <= 3; ++n) run(recent.record(channel(n)));
    EXPECT_EQ(idsOf(recent.state()), (QStringList{"c3", "c2", "c1"}));
    run(recent.record(channel(99, "https://tv/1")));  // the third entry's address
    // "c99" has the address of "c1", so it replaces that entry and moves to the front; the ids
    // play no part.
    EXPECT_EQ(idsOf(recent.state()), (QStringList{"c99", "c3", "c2"}));
    for (int n = 4; n <= 9; ++n) run(recent.record(channel(n)));
    // Six more on top of three would make nine, so the oldest, "c2", drops out.
    EXPECT_EQ(idsOf(recent.state()), (QStringList{"c9", "c8", "c7", "c6", "c5", "c4", "c99", "c3"}));
    run(recent.record(channel(10, QString(" ").trimmed())));  // no address: a channel without one is not kept
    EXPECT_EQ(recent.state().size(), 8);

    // Reading skips entries without an address or not maps, and stops at eight.
    QVariantList stored{"text", QVariantMap{{"id", "x"}}};
    for (int n = 0; n < 10; ++n) stored.append(channel(20 + n).toJson());
    run(storage.settingsListenable()->put("recent_iptv_channels"_k, stored));
    // The two bad entries take up none of the eight places, and the stored order is kept: of c20
    // to c29 the last two are left out.
    EXPECT_EQ(idsOf(recent.state()), (QStringList{"c20", "c21", "c22", "c23", "c24", "c25", "c26", "c27"}));
}

TEST_F(LibraryTest, NotifiersOfClosedBoxesStayEmptyAndTasksOutliveTheirNotifier) {
    auto &closed = create();
    FavoritesNotifier favorites(closed);
    HistoryNotifier history(closed);
    RecentIptvChannelsNotifier recent(closed);
    // The call must come to an end on a closed box too, leaving the list empty.
    run(favorites.toggle(title(1)));
    EXPECT_TRUE(favorites.state().isEmpty());
    EXPECT_TRUE(recent.state().isEmpty());

    auto &storage = start();
    auto notifier = std::make_unique<HistoryNotifier>(storage);
    // The task is already running when its notifier is destroyed, so from then on it may use the
    // storage but nothing of the notifier.
    auto task = notifier->record(title(5));
    notifier.reset();
    run(std::move(task));
    EXPECT_EQ(storage.getHistory().size(), 1);
}
