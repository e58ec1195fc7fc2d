#include "features/home/home_feed.h"
#include "features/home/testing/fake_home.h"

#include "core/testing/fake_app.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using testing::ScriptedHomeFeedSources;

MediaItem title(qint64 id, const QString &type = "movie") {
    MediaItem item;
    item.id = id;
    item.title = QStringLiteral("Title %1").arg(id);
    item.mediaType = type;
    return item;
}

QList<MediaItem> titles(qint64 first, int count) {
    QList<MediaItem> out;
    for (int i = 0; i < count; ++i) out.push_back(title(first + i));
    return out;
}

// Lets queued answers, worker results and cache writes run.
void settleOn(QThreadPool &workers) {
    for (int i = 0; i < 60; ++i) {
        workers.waitForDone(20);
        QCoreApplication::processEvents();
    }
}

struct Feed {
    explicit Feed(bool manual = true, std::optional<QVariantMap> cached = std::nullopt,
                  std::map<S, ScriptedHomeFeedSources::Answer> answers = {}) {
        sources.manual = manual;
        sources.answers = std::move(answers);
        cache.stored = std::move(cached);
        notifier = std::make_unique<HomeFeedNotifier>(app.container, sources, cache);
    }
    // Cache writes under way finish before the cache they write to goes.
    ~Feed() {
        notifier.reset();
        settle();
    }
    const HomeFeedState &state() const { return notifier->state(); }
    void settle() { settleOn(app.container.workers()); }
    void answer(S section, QList<MediaItem> items) {
        ASSERT_TRUE(sources.answer(section, {std::move(items), std::nullopt})) << homeFeedSectionName(section).toStdString();
        settle();
    }
    void fail(S section, const QString &error) {
        ASSERT_TRUE(sources.answer(section, {{}, error})) << homeFeedSectionName(section).toStdString();
        settle();
    }

    testing::FakeApp app;
    ScriptedHomeFeedSources sources;
    testing::RecordingHomeFeedCache cache;
    std::unique_ptr<HomeFeedNotifier> notifier;
};

TEST(HomeFeed, LoadsEverySectionInOrderFromTheInitialStateWithoutACache) {
    Feed feed;
    EXPECT_EQ(feed.sources.fetches, QList<S>(kHomeFeedSections.begin(), kHomeFeedSections.end()));
    const HomeFeedState &s = feed.state();
    EXPECT_TRUE(s.isLoading);
    EXPECT_FALSE(s.hasContent());
    EXPECT_FALSE(s.billboardItem);
    EXPECT_EQ(s.pendingSections, HomeFeedSectionSet::all());
    EXPECT_TRUE(feed.cache.writes.isEmpty());  // loading writes nothing
}

TEST(HomeFeed, BillboardFollowsTrendingThenPopularAndStaysWhereFocusPutIt) {
    Feed feed;
    // Popular movies first: with no trending titles yet, the billboard is the first popular movie.
    feed.answer(S::popularMovies, titles(200, 3));
    EXPECT_EQ(feed.state().billboardItem->id, 200);
    EXPECT_TRUE(feed.state().hasContent());
    EXPECT_TRUE(feed.state().isLoading);

    // Trending (12 titles) takes over, and gives the ten-title row.
    feed.answer(S::trending, titles(100, 12));
    EXPECT_EQ(feed.state().billboardItem->id, 100);
    EXPECT_EQ(feed.state().top10, titles(100, 10));

    // A focused title stays the billboard through other sections (a same-id title changes nothing) …
    feed.notifier->setBillboardItem(title(205));
    feed.notifier->setBillboardItem(title(205, "tv"));
    EXPECT_EQ(feed.state().billboardItem, title(205));
    feed.answer(S::topRated, titles(300, 2));
    EXPECT_EQ(feed.state().billboardItem->id, 205);
    // … until trending arrives again.
    auto retrying = feed.notifier->retrySection(S::trending);
    feed.answer(S::trending, titles(110, 4));
    EXPECT_EQ(feed.state().billboardItem->id, 110);
    EXPECT_EQ(feed.state().top10, titles(110, 4));

    // Trending empty and popular movies again: the first popular movie; both empty: no billboard.
    feed.sources.manual = true;
    auto again = feed.notifier->retrySection(S::trending);
    feed.answer(S::trending, {});
    EXPECT_EQ(feed.state().billboardItem->id, 200);
    auto popular = feed.notifier->retrySection(S::popularMovies);
    feed.answer(S::popularMovies, {});
    EXPECT_FALSE(feed.state().billboardItem);
}

TEST(HomeFeed, FailuresKeepTitlesAndTheFirstErrorUntilItsRetryEnds) {
    QVariantMap cached = homeFeedStateToJson(HomeFeedState{}.withItems(S::topRated, titles(300, 2)), 0);
    Feed feed(true, cached);
    EXPECT_EQ(feed.state().topRated, titles(300, 2));
    EXPECT_TRUE(feed.state().isLoading);  // the reload started at once

    feed.fail(S::topRated, "A down");
    feed.fail(S::anime, "B down");
    EXPECT_EQ(feed.state().topRated, titles(300, 2));  // cached titles stay
    EXPECT_EQ(feed.state().error, "A down");
    EXPECT_EQ(feed.state().sectionErrors.value(S::topRated), "A down");
    EXPECT_TRUE(feed.cache.writes.isEmpty());  // failures write nothing

    // Retrying A: it is pending, no longer failed, and the recorded error stays A's while B's remains.
    auto retrying = feed.notifier->retrySection(S::topRated);
    EXPECT_TRUE(feed.state().pendingSections.contains(S::topRated));
    EXPECT_FALSE(feed.state().sectionErrors.contains(S::topRated));
    EXPECT_EQ(feed.state().error, "A down");
    // Retrying a pending section asks for nothing more.
    const auto fetchesBefore = feed.sources.fetches.size();
    auto ignored = feed.notifier->retrySection(S::topRated);
    EXPECT_EQ(feed.sources.fetches.size(), fetchesBefore);
    // A fails again: recorded after B, so B's text is first.
    feed.fail(S::topRated, "A again");
    EXPECT_EQ(feed.state().error, "B down");
    EXPECT_EQ(feed.state().sectionErrors.entries().first().first, S::anime);

    // B's retry succeeds: A's text is left; A's succeeds: no error at all.
    auto b = feed.notifier->retrySection(S::anime);
    feed.answer(S::anime, titles(900, 1));
    EXPECT_EQ(feed.state().error, "A again");
    auto a = feed.notifier->retrySection(S::topRated);  // the only failure left: cleared at once
    EXPECT_FALSE(feed.state().error);
    feed.answer(S::topRated, titles(310, 1));
    EXPECT_FALSE(feed.state().error);
}

TEST(HomeFeed, RetryingTheOnlyFailedSectionClearsTheErrorAtOnce) {
    Feed feed;
    feed.fail(S::comedyMovies, "down");
    ASSERT_EQ(feed.state().error, "down");
    auto retrying = feed.notifier->retrySection(S::comedyMovies);
    EXPECT_FALSE(feed.state().error);
    EXPECT_TRUE(feed.state().isLoading);
}

TEST(HomeFeed, WritesTheWholeStateOncePerSuccessfulMerge) {
    Feed feed(false, std::nullopt,
              {{S::trending, {titles(100, 3), std::nullopt}}, {S::anime, {{}, QStringLiteral("down")}}});
    feed.settle();
    ASSERT_FALSE(feed.state().isLoading);
    // Nine sections succeeded (one failed): nine writes, the last holding everything.
    EXPECT_EQ(feed.cache.writes.size(), 9);
    EXPECT_EQ(feed.notifier->cacheWritesStarted(), 9);
    EXPECT_EQ(homeFeedItemsFromJson(feed.cache.writes.last().value("trending")), titles(100, 3));
    feed.notifier->setBillboardItem(title(102));
    feed.settle();
    EXPECT_EQ(feed.cache.writes.size(), 9);  // the billboard alone writes nothing

    // A reload: ten more, whatever order the answers come in.
    feed.sources.answers.erase(S::anime);
    auto reloading = feed.notifier->loadHomeData();
    feed.settle();
    EXPECT_EQ(feed.cache.writes.size(), 19);
    // The focused billboard was kept in the cache until trending replaced it.
    EXPECT_EQ(MediaItem::fromMap(feed.cache.writes.last().value("billboard_item").toMap()).id, 100);
}

TEST(HomeFeed, ALanguageChangeFetchesTheSectionsOfThatServiceAgain) {
    Feed feed;
    feed.answer(S::trending, titles(100, 2));
    const auto before = feed.sources.fetches.size();
    feed.sources.replaceService(S::trending);
    EXPECT_EQ(feed.sources.fetches.size(), before + 1);
    EXPECT_TRUE(feed.state().pendingSections.contains(S::trending));
    EXPECT_EQ(feed.state().trending, titles(100, 2));  // shown while it refreshes
}

TEST(HomeFeed, AnswersAfterTheEndAreIgnored) {
    Feed feed;
    feed.notifier.reset();
    EXPECT_TRUE(feed.sources.answer(S::trending, {titles(100, 2), std::nullopt}));
    feed.settle();
    EXPECT_TRUE(feed.cache.writes.isEmpty());
}

// A cache whose writes wait until released. What it records lives apart from it, so the cache itself can
// go while a write of its is still waiting, as the home hub's cache goes with the hub.
struct HeldWrites {
    QList<QVariantMap> writes;
    std::vector<std::shared_ptr<QPromise<void>>> gates;
    void releaseAll() {
        for (const auto &gate : std::exchange(gates, {})) gate->finish();
    }
};

class HeldHomeFeedCache final : public HomeFeedCache {
public:
    explicit HeldHomeFeedCache(std::shared_ptr<HeldWrites> held) : m_held(std::move(held)) {}
    std::optional<QVariantMap> read() const override { return std::nullopt; }
    QCoro::Task<> write(QVariantMap map) override {
        auto held = m_held;
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        held->writes.push_back(std::move(map));
        held->gates.push_back(gate);
        QFuture<void> opened = gate->future();
        co_await opened;
    }

private:
    std::shared_ptr<HeldWrites> m_held;
};

TEST(HomeFeed, WritesQueuedWhenTheNotifierGoesNeverReachTheCacheThatWentWithIt) {
    testing::FakeApp app;
    ScriptedHomeFeedSources sources;
    sources.manual = true;
    auto held = std::make_shared<HeldWrites>();
    auto cache = std::make_unique<HeldHomeFeedCache>(held);
    auto notifier = std::make_unique<HomeFeedNotifier>(app.container, sources, *cache);

    ASSERT_TRUE(sources.answer(S::trending, {titles(100, 2), std::nullopt}));
    settleOn(app.container.workers());
    ASSERT_EQ(held->writes.size(), 1);  // waiting in the cache
    ASSERT_TRUE(sources.answer(S::popularMovies, {titles(200, 2), std::nullopt}));
    settleOn(app.container.workers());
    EXPECT_EQ(notifier->cacheWritesStarted(), 2);
    EXPECT_EQ(held->writes.size(), 1);  // queued behind the first

    // The owner lets go of the notifier and its cache while the first write waits; then that write ends.
    notifier.reset();
    cache.reset();
    held->releaseAll();
    settleOn(app.container.workers());
    EXPECT_EQ(held->writes.size(), 1);
    EXPECT_TRUE(held->gates.empty());
}

TEST(HomeFeedCache, ExactMapAndRoundTrip) {
    HomeFeedState state;
    for (HomeFeedSection section : kHomeFeedSections) state = state.withItems(section, titles(1000 * (int(section) + 1), 2));
    state.billboardItem = title(42, "tv");
    const QVariantMap map = homeFeedStateToJson(state, 1700000000123);
    QStringList keys = map.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"action_movies", "anime", "asian_drama", "billboard_item", "comedy_movies", "now_playing",
                                 "popular_movies", "popular_tv", "saved_at", "sci_fi_movies", "top_rated", "trending"}));
    EXPECT_EQ(map.value("saved_at").toLongLong(), 1700000000123);
    EXPECT_EQ(map.value("saved_at").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("popular_tv").toList().first().toMap(), title(5000).toMap());
    EXPECT_EQ(map.value("billboard_item").toMap(), title(42, "tv").toMap());

    const HomeFeedState back = homeFeedStateFromJson(map);
    for (HomeFeedSection section : kHomeFeedSections) EXPECT_EQ(back.items(section), state.items(section));
    EXPECT_EQ(back.billboardItem, title(42, "tv"));
    EXPECT_EQ(back.top10, state.trending);
    EXPECT_FALSE(back.isLoading);
    EXPECT_TRUE(back.pendingSections.isEmpty());
    EXPECT_TRUE(back.sectionErrors.isEmpty());

    EXPECT_TRUE(homeFeedStateToJson(HomeFeedState{}, 0).value("billboard_item").isNull());
}

TEST(HomeFeedCache, BadElementsAreDroppedAloneAndAMissingBillboardFallsBackToTrending) {
    QVariantMap badId = title(2).toMap();
    badId["id"] = "2";
    QVariantMap noTitle = title(3).toMap();
    noTitle.remove("title");
    const QVariantMap map{
        {"trending", QVariantList{title(1).toMap(), 17, badId, noTitle, title(4).toMap(), "text"}},
        {"popular_movies", QVariantList{title(9).toMap()}},
        {"top_rated", "not a list"},
        {"billboard_item", QVariantMap{{"id", "x"}}},
        {"saved_at", qint64(1)},  // a year old or a minute: never read
    };
    const HomeFeedState s = homeFeedStateFromJson(map);
    EXPECT_EQ(s.trending, QList<MediaItem>({title(1), title(4)}));
    EXPECT_TRUE(s.topRated.isEmpty());
    EXPECT_EQ(s.billboardItem, title(1));  // not the popular movie

    testing::RecordingHomeFeedCache cache;
    EXPECT_EQ(readCachedHomeFeedState(cache), HomeFeedState::initial());
    cache.stored = map;
    EXPECT_EQ(readCachedHomeFeedState(cache).trending.size(), 2);
    cache.stored = QVariantMap{{"trending", QVariantList{}}};
    EXPECT_FALSE(readCachedHomeFeedState(cache).billboardItem);
}

TEST(HomeFeedRows, TitlesErrorsAndRetryCallbacks) {
    const ui::AppLocalizations en(ui::Language::en), vi(ui::Language::vi), zh(ui::Language::zh);
    EXPECT_EQ(homeSectionTitle(S::trending, en), "Trending Now");
    EXPECT_EQ(homeSectionTitle(S::comedyMovies, vi), "Phim hài vui nhộn");
    EXPECT_EQ(homeSectionTitle(S::anime, zh), "热门动漫剧集");
    EXPECT_EQ(homeSectionTitle(S::asianDrama, en), "Asian Drama");
    try {
        homeSectionTitle(S::nowPlaying, en);
        ADD_FAILURE() << "nowPlaying has a title";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "nowPlaying has no home row title");
    }

    const HomeFeedSectionErrors errors = HomeFeedSectionErrors{}.with(S::anime, "x");
    EXPECT_EQ(sectionFeedError(errors, S::anime, {}, "Failed"), "Failed");
    EXPECT_FALSE(sectionFeedError(errors, S::anime, titles(1, 1), "Failed"));  // titles win over the error
    EXPECT_FALSE(sectionFeedError(errors, S::trending, {}, "Failed"));       // empty without error: nothing

    QList<S> retried;
    homeSectionRetry([&](S s) { retried.push_back(s); }, S::topRated)();
    EXPECT_EQ(retried, QList<S>({S::topRated}));
    EXPECT_EQ(homeFeedSectionText(S::sciFiMovies), "HomeFeedSection.sciFiMovies");
}

} // namespace
} // namespace tavro::app
