// The filtered catalogue's state: filters and their setters, stale answers, paging, merging, the
// Asian-drama search with its on-device fallback, the airing schedule, genres, and the filter each media
// type remembers across rebuilt notifiers.

#include "core/async.h"
#include "core/testing/fake_app.h"
#include "features/browse/browse_providers.h"
#include "features/browse/filtered_browse_notifier.h"
#include "features/browse/testing/fake_browse_catalog.h"
#include "features/browse/tests/browse_test_support.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using namespace testing;

// Gives each test its own app and fake catalogue. make() reads the catalog member when it is
// called, so a test may swap in a new fake halfway and the notifiers made afterwards talk to that
// one.
class BrowseNotifierTest : public ::testing::Test {
protected:
    // Returns with the notifier's opening requests already recorded but unanswered, because
    // turns() lets the queued work run. Tests then answer or fail those requests by their index in
    // catalog->calls.
    std::shared_ptr<FilteredBrowseNotifier> make(const QString &type, FilterState filter) {
        auto notifier = std::make_shared<FilteredBrowseNotifier>(app.container, catalog, type, std::move(filter));
        turns();
        return notifier;
    }
    std::shared_ptr<FilteredBrowseNotifier> make(const QString &type) { return make(type, defaultFilterFor(type)); }
    // A movie notifier whose genres and first page (`firstPage` titles from id 1) have arrived.
    std::shared_ptr<FilteredBrowseNotifier> movieWithFirstPage(int firstPage) {
        // The order matters: the discover request goes out after the genres have arrived, so
        // without the first answer and its turns() there would be no discover call to answer.
        auto notifier = make(QStringLiteral("movie"));
        catalog->answerGenres(catalog->last("genres"), {{28, "Action"}, {12, "Adventure"}});
        turns();
        catalog->answerItems(catalog->last("discover"), titlesFrom(1, firstPage));
        turns();
        return notifier;
    }

    FakeApp app;
    std::shared_ptr<FakeBrowseCatalog> catalog = std::make_shared<FakeBrowseCatalog>();
};

TEST(FilterState, EqualityTreatsGenresAsASetAndEveryOtherFieldByValue) {
    // The with... methods return changed copies, so base stays as it is and each line below
    // compares it with a filter that differs in one field.
    const FilterState base = defaultFilterFor(QStringLiteral("movie")).withGenreIds({28, 12});
    EXPECT_EQ(base, base.withGenreIds({12, 28}));  // order does not matter
    EXPECT_NE(base, base.withGenreIds({28}));
    EXPECT_NE(base, base.withGenreIds({28, 12, 16}));
    // The same number of genres but a different member, so comparing sizes alone would not pass.
    EXPECT_NE(base, base.withGenreIds({28, 16}));
    EXPECT_NE(base, base.withYear(1994));
    EXPECT_NE(base, base.withOriginCountry(QStringLiteral("KR")));
    EXPECT_NE(base, base.withAnimeGenre(QStringLiteral("Action")));
    EXPECT_NE(base, base.withOriginalLanguage(QStringLiteral("ko")));
    EXPECT_NE(base, base.withSortBy(QStringLiteral("vote_average.desc")));
    EXPECT_NE(base, base.withAnimeSeason(QStringLiteral("FALL")));
    EXPECT_NE(base, base.withAnimeFormat(QStringLiteral("TV")));
    EXPECT_NE(base, base.withAnimeAiringSchedule(true));
    EXPECT_EQ(base.withYear(1994).withYear(std::nullopt), base);  // cleared again

    // The starting sort depends on the media type, since each source has its own sort names. The
    // setter table below relies on these defaults for its rows where nothing changes.
    EXPECT_EQ(defaultFilterFor(QStringLiteral("anime")).sortBy, "TRENDING_DESC");
    EXPECT_EQ(defaultFilterFor(QStringLiteral("asian_drama")).sortBy, "DEFAULT");
    EXPECT_EQ(defaultFilterFor(QStringLiteral("tv")).sortBy, "popularity.desc");
    EXPECT_TRUE(defaultFilterFor(QStringLiteral("tv")).genreIds.isEmpty());
}

TEST_F(BrowseNotifierTest, SettersChangeOnlyWhatTheyNameAndDoNothingWhenNothingChanges) {
    using Setter = std::function<void(FilteredBrowseNotifier &)>;
    // One row of the table: a notifier of this type starts with the start filter, set is applied
    // once, and expected is the whole resulting filter. Comparing the whole filter also catches a
    // setter that touches a field it does not name.
    struct Case {
        const char *name;
        const char *type;
        FilterState start;
        Setter set;
        std::optional<FilterState> expected;  // none: nothing happens (no request)
    };
    const FilterState movie = defaultFilterFor(QStringLiteral("movie"));
    const FilterState anime = defaultFilterFor(QStringLiteral("anime"));
    // The rows fix a few rules that are easy to break. Movies collect several genre ids, while
    // anime holds a single genre name, so another key replaces it, and the same key or an unknown
    // one such as 99 clears it. Choosing a season ends the airing schedule even when the season
    // itself is unchanged, but choosing a format keeps it. A reset loads again even when the
    // filter is already the default.
    const Case cases[] = {
        {"sort", "movie", movie, [](auto &n) { n.setSortBy(QStringLiteral("name.asc")); }, movie.withSortBy(QStringLiteral("name.asc"))},
        {"same sort", "movie", movie, [](auto &n) { n.setSortBy(QStringLiteral("popularity.desc")); }, std::nullopt},
        {"year", "movie", movie, [](auto &n) { n.setYear(2021); }, movie.withYear(2021)},
        {"year cleared", "movie", movie.withYear(2021), [](auto &n) { n.setYear(std::nullopt); }, movie},
        {"no year again", "movie", movie, [](auto &n) { n.setYear(std::nullopt); }, std::nullopt},
        {"language", "movie", movie, [](auto &n) { n.setLanguage(QStringLiteral("ko")); }, movie.withOriginalLanguage(QStringLiteral("ko"))},
        {"country", "movie", movie, [](auto &n) { n.setCountry(QStringLiteral("KR")); }, movie.withOriginCountry(QStringLiteral("KR"))},
        {"country cleared", "movie", movie.withOriginCountry(QStringLiteral("KR")), [](auto &n) { n.setCountry(std::nullopt); }, movie},
        {"genre added", "movie", movie.withGenreIds({28}), [](auto &n) { n.toggleGenre(12); }, movie.withGenreIds({28, 12})},
        {"genre removed", "movie", movie.withGenreIds({28, 12}), [](auto &n) { n.toggleGenre(28); }, movie.withGenreIds({12})},
        {"genres cleared", "movie", movie.withGenreIds({28}), [](auto &n) { n.clearGenres(); }, movie},
        {"no genres to clear", "movie", movie, [](auto &n) { n.clearGenres(); }, std::nullopt},
        {"anime genre", "anime", anime, [](auto &n) { n.toggleGenre(2); }, anime.withAnimeGenre(QStringLiteral("Comedy"))},
        {"anime genre replaced", "anime", anime.withAnimeGenre(QStringLiteral("Comedy")), [](auto &n) { n.toggleGenre(0); }, anime.withAnimeGenre(QStringLiteral("Action"))},
        {"anime genre pressed again", "anime", anime.withAnimeGenre(QStringLiteral("Comedy")), [](auto &n) { n.toggleGenre(2); }, anime},
        {"anime genre unknown key", "anime", anime.withAnimeGenre(QStringLiteral("Comedy")), [](auto &n) { n.toggleGenre(99); }, anime},
        {"anime genres cleared", "anime", anime.withAnimeGenre(QStringLiteral("Comedy")), [](auto &n) { n.clearGenres(); }, anime},
        {"no anime genre to clear", "anime", anime, [](auto &n) { n.clearGenres(); }, std::nullopt},
        {"format", "anime", anime, [](auto &n) { n.setAnimeFormat(QStringLiteral("OVA")); }, anime.withAnimeFormat(QStringLiteral("OVA"))},
        {"format keeps the schedule", "anime", anime.withAnimeAiringSchedule(true), [](auto &n) { n.setAnimeFormat(QStringLiteral("TV")); },
         anime.withAnimeAiringSchedule(true).withAnimeFormat(QStringLiteral("TV"))},
        {"season", "anime", anime, [](auto &n) { n.setAnimeSeason(QStringLiteral("FALL")); }, anime.withAnimeSeason(QStringLiteral("FALL"))},
        {"season ends the schedule", "anime", anime.withAnimeAiringSchedule(true), [](auto &n) { n.setAnimeSeason(QStringLiteral("FALL")); },
         anime.withAnimeSeason(QStringLiteral("FALL"))},
        {"same season", "anime", anime.withAnimeSeason(QStringLiteral("FALL")), [](auto &n) { n.setAnimeSeason(QStringLiteral("FALL")); }, std::nullopt},
        {"same season ends the schedule", "anime", anime.withAnimeSeason(QStringLiteral("FALL")).withAnimeAiringSchedule(true),
         [](auto &n) { n.setAnimeSeason(QStringLiteral("FALL")); }, anime.withAnimeSeason(QStringLiteral("FALL"))},
        {"schedule keeps season and format", "anime", anime.withAnimeSeason(QStringLiteral("FALL")).withAnimeFormat(QStringLiteral("TV")),
         [](auto &n) { n.setAnimeAiringSchedule(true); },
         anime.withAnimeSeason(QStringLiteral("FALL")).withAnimeFormat(QStringLiteral("TV")).withAnimeAiringSchedule(true)},
        {"schedule already off", "anime", anime, [](auto &n) { n.setAnimeAiringSchedule(false); }, std::nullopt},
        {"reset", "movie", movie.withYear(1994).withGenreIds({28}), [](auto &n) { n.resetFilters(); }, movie},
        {"reset of the default reloads", "movie", movie, [](auto &n) { n.resetFilters(); }, movie},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each row makes the request indexes start at 0 again and keeps calls
        // from earlier rows out of the counts.
        catalog = std::make_shared<FakeBrowseCatalog>();
        const QString type = QString::fromLatin1(c.type);
        auto notifier = make(type, c.start);
        // Movies hold back their first page until the genres are answered. Without this step that
        // page could be sent after the setter ran and be mistaken for the setter's own request.
        // Anime has a fixed genre list and needs no answer.
        if (type == QStringLiteral("movie")) {
            catalog->answerGenres(0, {{28, "Action"}, {12, "Adventure"}});
            turns();
        }
        // For a movie row this counts the genre request and the first discover request, which is
        // still unanswered.
        const int before = int(catalog->calls.size());
        c.set(*notifier);
        turns();
        // A setter that changes nothing must not send a request either, otherwise pressing the
        // current choice again would reload the screen.
        if (!c.expected) {
            EXPECT_EQ(catalog->calls.size(), before);
            EXPECT_EQ(notifier->state().filter, c.start);
            continue;
        }
        EXPECT_EQ(notifier->state().filter, *c.expected);
        EXPECT_TRUE(notifier->state().isLoading);
        // Stops the row here if no request was added, because back() below would then describe the
        // page from before the setter.
        ASSERT_EQ(catalog->calls.size(), before + 1);  // one first page for the new filter
        EXPECT_EQ(catalog->calls.back().page, 1);
    }
}

TEST_F(BrowseNotifierTest, TheFirstPageWaitsForTheGenresAndSendsTheFilter) {
    FilterState filter = defaultFilterFor(QStringLiteral("tv")).withGenreIds({18, 10765}).withYear(2019);
    filter = filter.withOriginCountry(QStringLiteral("KR")).withOriginalLanguage(QStringLiteral("ko"));
    auto notifier = make(QStringLiteral("tv"), filter);
    // Just the genre request is out at this point. The assertion also guards the fixed indexes 0
    // and 1 used below.
    ASSERT_EQ(catalog->calls.size(), 1);
    EXPECT_EQ(catalog->calls[0].op, "genres");
    EXPECT_TRUE(notifier->state().isLoading);
    catalog->answerGenres(0, {{18, "Drama"}, {10765, "Sci-Fi & Fantasy"}});
    turns();
    EXPECT_EQ(notifier->state().genres, (GenreList{{18, "Drama"}, {10765, "Sci-Fi & Fantasy"}}));
    ASSERT_EQ(catalog->calls.size(), 2);
    const auto &call = catalog->calls[1];
    EXPECT_EQ(call.op, "discover");
    EXPECT_EQ(call.mediaType, "tv");
    // The ids are sent in the order they were chosen, although filter equality ignores order.
    EXPECT_EQ(call.genreIds, (QList<qint64>{18, 10765}));
    EXPECT_EQ(call.page, 1);
    EXPECT_EQ(call.sortBy, "popularity.desc");
    EXPECT_EQ(call.discover.originCountry, "KR");
    EXPECT_EQ(call.discover.originalLanguage, "ko");
    EXPECT_EQ(call.discover.year, 2019);
    // Discover requests carry a cancel token, which is what lets a newer filter or dispose() stop
    // them.
    ASSERT_TRUE(call.token.has_value());
    catalog->answerItems(1, titlesFrom(1, 20, QStringLiteral("tv")));
    turns();
    EXPECT_FALSE(notifier->state().isLoading);
    EXPECT_EQ(notifier->state().items.size(), 20);
    EXPECT_TRUE(notifier->state().hasMore);
    EXPECT_FALSE(notifier->cancelToken().has_value());  // the request's token is let go
}

TEST_F(BrowseNotifierTest, AStaleFirstPageIsDroppedAndItsRequestCancelled) {
    auto notifier = movieWithFirstPage(20);
    // Both changes happen before the event loop turns, so the KR request is still open when the JP
    // one replaces it.
    notifier->setCountry(QStringLiteral("KR"));
    notifier->setCountry(QStringLiteral("JP"));
    turns();
    // callsOf gives positions in catalog->calls. Entry 0 is the page answered in
    // movieWithFirstPage, entry 1 is the KR request and entry 2 the JP one.
    const int first = catalog->callsOf("discover")[1];
    const int second = catalog->callsOf("discover")[2];
    EXPECT_TRUE(catalog->calls[first].cancelled());  // the newer request cancelled the older
    EXPECT_FALSE(catalog->calls[second].cancelled());
    EXPECT_TRUE(notifier->state().items.isEmpty());  // reset for the new filter (not Asian drama)
    EXPECT_EQ(notifier->state().currentPage, 1);
    EXPECT_TRUE(notifier->state().hasMore);
    // Ids from 500 cannot be confused with the first page's 1 to 20, so the check below proves
    // which answer was used.
    catalog->answerItems(second, titlesFrom(500, 20));
    turns();
    EXPECT_EQ(notifier->state().items.first().id, 500);
    EXPECT_FALSE(notifier->state().error.has_value());  // a cancellation is never an error
}

TEST_F(BrowseNotifierTest, AFailedFirstPageBecomesTheErrorUntilTheNextChange) {
    auto notifier = make(QStringLiteral("movie"));
    // An empty genre list still lets the page request go out, which makes discover call number 1.
    catalog->answerGenres(0, {});
    turns();
    catalog->fail(1, QStringLiteral("HTTP 503"));
    turns();
    EXPECT_FALSE(notifier->state().isLoading);
    ASSERT_TRUE(notifier->state().error.has_value());
    // Looks for the message inside the error text, so wording around it may change without
    // breaking the test.
    EXPECT_TRUE(notifier->state().error->contains("HTTP 503"));
    notifier->setYear(2020);  // any change clears it
    // Checked without turns(): the error is gone as soon as the setter returns, before the new
    // page arrives.
    EXPECT_FALSE(notifier->state().error.has_value());
}

TEST_F(BrowseNotifierTest, ANextPageOfNineEndsPagingTenKeepsItOpenAndAnEmptyOneEndsItUnchanged) {
    struct Case {
        int size;
        bool hasMore;
        int page;
    };
    // Ten titles is the smallest next page that keeps paging open. A page of nine still counts as
    // page 2 but ends paging, while an empty page ends it and leaves the page number at 1.
    for (const Case c : {Case{10, true, 2}, Case{9, false, 2}, Case{0, false, 1}}) {
        SCOPED_TRACE(c.size);
        catalog = std::make_shared<FakeBrowseCatalog>();
        auto notifier = movieWithFirstPage(20);
        // loadNextPage runs as far as its request before control comes back, so the loading flag
        // and the recorded call can be checked without turns().
        fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
        EXPECT_TRUE(notifier->state().isLoadingMore);
        const int call = catalog->last("discover");
        EXPECT_EQ(catalog->calls[call].page, 2);
        // Ids from 100 do not overlap the 1 to 20 already shown, so merging drops none and the
        // total is 20 plus the page size.
        catalog->answerItems(call, titlesFrom(100, c.size));
        turns();
        EXPECT_FALSE(notifier->state().isLoadingMore);
        EXPECT_EQ(notifier->state().hasMore, c.hasMore);
        EXPECT_EQ(notifier->state().currentPage, c.page);
        EXPECT_EQ(notifier->state().items.size(), 20 + c.size);
    }
}

TEST_F(BrowseNotifierTest, NextPagesWaitForEachOtherAndAFailureTriesTheSamePageAgain) {
    auto notifier = movieWithFirstPage(20);
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));  // ignored: one runs
    // Two discover calls in all: the first page and a single request for page 2. The second
    // loadNextPage returned without asking because one was already running.
    EXPECT_EQ(catalog->count("discover"), 2);
    catalog->fail(catalog->last("discover"), QStringLiteral("timeout"));
    turns();
    EXPECT_FALSE(notifier->state().isLoadingMore);
    EXPECT_TRUE(notifier->state().hasMore);
    EXPECT_FALSE(notifier->state().error.has_value());  // no error for a next page
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    // The page number moves on after a successful page, so the retry asks for page 2 again and no
    // titles are skipped.
    EXPECT_EQ(catalog->calls[catalog->last("discover")].page, 2);
}

TEST_F(BrowseNotifierTest, ANextPageOfAnOldFilterIsDropped) {
    auto notifier = movieWithFirstPage(20);
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    const int pageTwo = catalog->last("discover");
    // Changes the filter while page 2 is still open. The setter sends its request before
    // returning, so last("discover") below is already the new first page.
    notifier->setSortBy(QStringLiteral("vote_average.desc"));
    EXPECT_TRUE(catalog->calls[pageTwo].cancelled());
    catalog->answerItems(catalog->last("discover"), titlesFrom(300, 20));
    turns();
    // Compares the full id list, so neither the old filter's titles nor anything from its page 2
    // may remain.
    EXPECT_EQ(idsOf(notifier->state().items), idsOf(titlesFrom(300, 20)));
    EXPECT_EQ(notifier->state().currentPage, 1);
}

// mergePage checks incoming titles against the ids already shown, not against each other. That is
// why 4 and 5 disappear while both copies of 6 are kept.
TEST(BrowseMerge, NewTitlesAreAppendedOnceWhileDuplicatesWithinAPageStay) {
    const QList<MediaItem> existing = titlesFrom(1, 5);
    QList<MediaItem> incoming = titlesFrom(4, 4);  // 4, 5 known; 6, 7 new
    incoming.append(titleWithId(6));                // a series airing twice in the week
    const QList<MediaItem> merged = FilteredBrowseNotifier::mergePage(existing, incoming);
    EXPECT_EQ(idsOf(merged), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 6}));
    // With nothing shown yet the page passes through unchanged, its repeated 6 included. An empty
    // page likewise leaves the shown list as it was.
    EXPECT_EQ(idsOf(FilteredBrowseNotifier::mergePage({}, incoming)), idsOf(incoming));
    EXPECT_EQ(idsOf(FilteredBrowseNotifier::mergePage(existing, {})), idsOf(existing));
}

TEST_F(BrowseNotifierTest, ANextPageRepeatingShownTitlesAddsOnlyTheNewOnes) {
    auto notifier = movieWithFirstPage(20);
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    // Ids 15 to 20 are already shown and 21 to 26 are new, so 20 titles become 26.
    catalog->answerItems(catalog->last("discover"), titlesFrom(15, 12));  // 15..26: six new
    turns();
    EXPECT_EQ(notifier->state().items.size(), 26);
    // The size rule looks at the page as received. Counting the six titles left after merging
    // would fall below ten and end paging too early.
    EXPECT_TRUE(notifier->state().hasMore);  // the page held 12 before merging
}

TEST_F(BrowseNotifierTest, GenresComeFromTheFixedAnimeListTheDramaFacetsOrTheCatalogue) {
    {
        auto anime = make(QStringLiteral("anime"));
        // A genre's key is its position in this fixed list. That is why the setter table uses key
        // 0 for Action and 2 for Comedy.
        ASSERT_EQ(anime->state().genres.size(), 16);
        EXPECT_EQ(anime->state().genres[0], (std::pair<qint64, QString>{0, "Action"}));
        EXPECT_EQ(anime->state().genres[15], (std::pair<qint64, QString>{15, "Thriller"}));
        EXPECT_EQ(catalog->calls.first().op, "browseAnime");  // no request for the genres
    }
    {
        catalog = std::make_shared<FakeBrowseCatalog>();
        auto dramas = make(QStringLiteral("asian_drama"));
        catalog->answerFacets(catalog->last("asianFacets"), {{"Romance", "Action", "Comedy"}});
        turns();
        // The facets arrive unsorted and are sorted before keys are given out, so a key is the
        // position in the sorted list: Romance came first but gets key 2.
        EXPECT_EQ(dramas->state().genres, (GenreList{{0, "Action"}, {1, "Comedy"}, {2, "Romance"}}));
    }
    {
        // No facets: every genre of the catalogue, trimmed, once each, in code-unit order.
        catalog = std::make_shared<FakeBrowseCatalog>();
        auto dramas = make(QStringLiteral("asian_drama"));
        // The full catalogue is requested once the facets have failed, so this failure has to come
        // before the catalogue answer.
        catalog->fail(catalog->last("asianFacets"), QStringLiteral("offline"));
        turns();
        // "Action" and "Action " become one genre after trimming, and the empty name is dropped.
        // Code-unit order puts capitals before small letters, so "romance" lands after "Zombie".
        QList<AsianDramaShow> shows = {show(1, "A", {}, {}, {" romance", "Action"}), show(2, "B", {}, {}, {"Action ", "", "Zombie"})};
        catalog->answerCatalog(catalog->last("asianCatalog"), {shows});
        turns();
        EXPECT_EQ(dramas->state().genres, (GenreList{{0, "Action"}, {1, "Zombie"}, {2, "romance"}}));
    }
    {
        catalog = std::make_shared<FakeBrowseCatalog>();
        auto tv = make(QStringLiteral("tv"));
        catalog->answerGenres(0, {});  // failure: no genres, the page still loads
        turns();
        EXPECT_TRUE(tv->state().genres.isEmpty());
        EXPECT_EQ(catalog->calls.last().op, "discover");
    }
}

TEST_F(BrowseNotifierTest, TheDramaScreenStartsOnTheCatalogueWhateverTheFilterThenPagesThroughTheSearch) {
    // The remembered country stays in the state but has no effect on the opening page. It is first
    // applied by the search that fetches the next one.
    const FilterState remembered = defaultFilterFor(QStringLiteral("asian_drama")).withOriginCountry(QStringLiteral("KR"));
    auto notifier = make(QStringLiteral("asian_drama"), remembered);
    EXPECT_EQ(catalog->count("asianPage"), 1);
    EXPECT_EQ(catalog->count("asianSearch"), 0);  // the filter is not applied to the first page
    EXPECT_FALSE(notifier->state().hasMore);      // while it loads
    catalog->answerShows(catalog->last("asianPage"), showsFrom(1, 24));
    turns();
    EXPECT_EQ(notifier->state().items.size(), 24);
    EXPECT_TRUE(notifier->state().hasMore);
    EXPECT_EQ(notifier->state().filter, remembered);

    // The offset equals the number of shows already on screen: 24 after the opening page, 48 after
    // the first search. The country code KR is sent as the search term "Korea".
    for (int offset : {24, 48}) {
        SCOPED_TRACE(offset);
        fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
        const auto &call = catalog->calls[catalog->last("asianSearch")];
        EXPECT_EQ(call.asian.offset, offset);
        EXPECT_EQ(call.asian.country, "Korea");
        // The ids carry on from the shown ones, so merging drops none. The total of 100 is more
        // than the shows loaded so far, which keeps paging open.
        catalog->answerSearch(catalog->last("asianSearch"), {showsFrom(1 + offset, 24), 100});
        turns();
        EXPECT_EQ(notifier->state().items.size(), offset + 24);
    }
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    // This time the total is 96, so the 72 shown and 24 new shows reach it exactly. Here the total
    // decides the end, not the size of the page: a full page of 24 still ends paging.
    catalog->answerSearch(catalog->last("asianSearch"), {showsFrom(73, 24), 96});
    turns();
    EXPECT_FALSE(notifier->state().hasMore);  // 72 + 24 shows of 96
}

TEST_F(BrowseNotifierTest, ADramaFilterChangeKeepsTheShownTitlesAndMapsTheFilterForTheSearch) {
    auto notifier = make(QStringLiteral("asian_drama"));
    catalog->answerFacets(catalog->last("asianFacets"), {{"Romance", "Action"}});
    catalog->answerShows(catalog->last("asianPage"), showsFrom(1, 24));
    turns();
    // Keys follow the sorted facets, Action 0 and Romance 1. Romance is pressed first, and the
    // search term below keeps that order instead of the sorted one.
    notifier->toggleGenre(1);  // Romance
    notifier->toggleGenre(0);  // Action
    notifier->setSortBy(QStringLiteral("RATING_DESC"));
    notifier->setYear(2020);
    // Unlike a movie filter change, which empties the list at once, dramas keep the old titles
    // until the new answer replaces them.
    EXPECT_EQ(notifier->state().items.size(), 24);  // the old titles stay while the new ones load
    EXPECT_TRUE(notifier->state().isLoading);
    const auto &call = catalog->calls[catalog->last("asianSearch")];
    EXPECT_EQ(call.asian.genres, "Romance,Action");
    // The sort name RATING_DESC is split into a sort field and an order for the search, and the
    // year is sent as text.
    EXPECT_EQ(call.asian.order, "desc");
    EXPECT_EQ(call.asian.sort, "rating");
    EXPECT_EQ(call.asian.year, "2020");
    EXPECT_EQ(call.asian.offset, 0);
    EXPECT_FALSE(call.asian.country.has_value());

    // The answers of the earlier changes (no cancel token here) arrive last and are dropped.
    const QList<int> searches = catalog->callsOf("asianSearch");
    // The newest search is answered first and the oldest last. If the late answer were accepted,
    // the ids from 800 would replace 900 to 902, and its total of 50 would open paging again.
    catalog->answerSearch(searches.back(), {showsFrom(900, 3), 3});
    catalog->answerSearch(searches.front(), {showsFrom(800, 24), 50});
    turns();
    EXPECT_EQ(idsOf(notifier->state().items), (QList<qint64>{900, 901, 902}));
    EXPECT_FALSE(notifier->state().hasMore);
}

TEST_F(BrowseNotifierTest, AFailedDramaSearchFallsBackToTheCatalogueFilteredSortedAndPagedOnTheDevice) {
    auto notifier = make(QStringLiteral("asian_drama"));
    catalog->answerFacets(catalog->last("asianFacets"), {{"Romance", "Thriller"}});
    catalog->answerShows(catalog->last("asianPage"), showsFrom(1, 24));
    turns();
    notifier->toggleGenre(0);  // Romance
    notifier->setCountry(QStringLiteral("KR"));
    notifier->setSortBy(QStringLiteral("RATING_DESC"));
    // The three setters sent three searches. Failing the last one is what counts, since the
    // earlier two belong to filters that are no longer current.
    catalog->fail(catalog->last("asianSearch"), QStringLiteral("HTTP 500"));
    turns();
    ASSERT_EQ(catalog->count("asianCatalog"), 1);
    QList<AsianDramaShow> all;
    for (int i = 0; i < 30; ++i)  // thirty Korean romances with rising ratings
        all.append(show(100 + i, QStringLiteral("K%1").arg(i), "South Korea", "2021", {" Romance "}, i / 10.0));
    // Each of these three shows breaks one condition: the wrong country, the wrong genre, or no
    // country at all. Their rating of 9.9 would put them at the top if the filter let them
    // through.
    all.append(show(200, "Japanese romance", "Japan", "2021", {"Romance"}, 9.9));
    all.append(show(201, "Korean thriller", "Korea", "2021", {"Thriller"}, 9.9));
    all.append(show(202, "Countryless", std::nullopt, "2021", {"Romance"}, 9.9));
    catalog->answerCatalog(catalog->last("asianCatalog"), {all});
    turns();
    const BrowseState &state = notifier->state();
    EXPECT_FALSE(state.isLoading);
    EXPECT_FALSE(state.error.has_value());
    // The fallback hands out pages of 24, the same size as the search, so 30 matches leave six for
    // the next page.
    ASSERT_EQ(state.items.size(), 24);
    EXPECT_EQ(state.items.first().id, 129);  // the best rated first
    EXPECT_TRUE(state.hasMore);
    ASSERT_TRUE(notifier->asianFallbackShows().has_value());
    // The kept list holds the 30 matches after filtering, not the 33 shows received, and later
    // pages are cut from it.
    EXPECT_EQ(notifier->asianFallbackShows()->size(), 30);

    // The next page: the search fails again, the fallback list pages on.
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    // The next page tries the search again before using the kept list, so a search that has
    // recovered would be used.
    EXPECT_EQ(catalog->calls[catalog->last("asianSearch")].asian.offset, 24);
    catalog->fail(catalog->last("asianSearch"), QStringLiteral("HTTP 500"));
    turns();
    // The six remaining matches make 30. The last is id 100 with the lowest rating, and reaching
    // the end of the list closes paging.
    EXPECT_EQ(notifier->state().items.size(), 30);
    EXPECT_EQ(notifier->state().items.last().id, 100);
    EXPECT_FALSE(notifier->state().hasMore);
    EXPECT_EQ(notifier->state().currentPage, 2);
}

TEST_F(BrowseNotifierTest, WithoutAFallbackListAFailedDramaNextPageEndsPaging) {
    auto notifier = make(QStringLiteral("asian_drama"));
    catalog->answerShows(catalog->last("asianPage"), showsFrom(1, 24));
    turns();
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    // No filter was changed, so no fallback list has been built. Unlike a failed movie page, which
    // can be tried again, this failure ends paging and leaves the 24 shown titles alone.
    catalog->fail(catalog->last("asianSearch"), QStringLiteral("down"));
    turns();
    EXPECT_FALSE(notifier->state().isLoadingMore);
    EXPECT_FALSE(notifier->state().hasMore);
    EXPECT_EQ(notifier->state().items.size(), 24);
}

TEST(DramaFallback, CountryYearGenreAndSortRules) {
    const GenreList genres = {{0, "Action"}, {1, "Romance"}};
    // The shows differ in the ways that trip up matching: a range of years, an unknown year, a
    // missing rating or country, small letters in a title and a genre, and several spellings of
    // one country.
    const QList<AsianDramaShow> catalog = {
        show(1, "Beta", "South Korea", "2019-2020", {"Romance", "Action"}, 8.0),
        show(2, "alpha", "USA", "2020", {"romance"}, std::nullopt),
        show(3, "Gamma (2018)", "United States", "2018", {"Action"}, 9.1),
        show(4, "Delta", "Mainland China", "unknown", {"Romance"}, 7.0),
        show(5, "Epsilon", std::nullopt, "2020", {"Action", "Romance"}, 6.0),
    };
    const auto ids = [&](const FilterState &filter) {
        QList<qint64> out;
        for (const auto &s : FilteredBrowseNotifier::asianFallback(catalog, filter, genres)) out.append(*s.tmdbId);
        return out;
    };
    const FilterState base = defaultFilterFor(QStringLiteral("asian_drama"));
    EXPECT_EQ(ids(base), (QList<qint64>{1, 2, 3, 4, 5}));  // DEFAULT keeps the catalogue order
    // One code covers several spellings: US finds both "USA" and "United States".
    EXPECT_EQ(ids(base.withOriginCountry(QStringLiteral("US"))), (QList<qint64>{2, 3}));
    EXPECT_EQ(ids(base.withOriginCountry(QStringLiteral("cn"))), (QList<qint64>{4}));  // upper-cased first
    EXPECT_EQ(ids(base.withOriginCountry(QStringLiteral("ALL"))), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ids(base.withYear(2020)), (QList<qint64>{1, 2, 5}));  // a range holding the year matches
    // A show must have all the chosen genres, in any order. Shows 2 and 4 have Romance but not
    // Action, so they drop out.
    EXPECT_EQ(ids(base.withGenreIds({1, 0})), (QList<qint64>{1, 5}));
    // Key 42 is ignored instead of matching nothing, which leaves Romance alone. Show 2 matches
    // although its genre is written in small letters.
    EXPECT_EQ(ids(base.withGenreIds({1, 42})), (QList<qint64>{1, 2, 4, 5}));  // unknown keys are skipped
    // A missing rating counts as the lowest, so show 2 comes last here and first in the ascending
    // order below.
    EXPECT_EQ(ids(base.withSortBy(QStringLiteral("RATING_DESC"))), (QList<qint64>{3, 1, 4, 5, 2}));
    EXPECT_EQ(ids(base.withSortBy(QStringLiteral("RATING_ASC"))), (QList<qint64>{2, 5, 4, 1, 3}));
    // For sorting, the range 2019-2020 ranks with the unknown year, after 2018, although the year
    // filter above finds 2020 in it. Equal years keep the catalogue order: 2 before 5, and 1
    // before 4.
    EXPECT_EQ(ids(base.withSortBy(QStringLiteral("YEAR_DESC"))), (QList<qint64>{2, 5, 3, 1, 4}));
    // Titles are compared without regard to case, so "alpha" comes before "Beta".
    EXPECT_EQ(ids(base.withSortBy(QStringLiteral("TITLE_ASC"))), (QList<qint64>{2, 1, 4, 5, 3}));
    EXPECT_EQ(ids(base.withSortBy(QStringLiteral("TITLE_DESC"))), (QList<qint64>{3, 5, 4, 1, 2}));

    // The search term comes from exact upper-case codes. An unknown code passes through unchanged,
    // and ALL gives no term at all. The on-device filter is more lenient, as the "cn" check above
    // shows.
    EXPECT_EQ(FilteredBrowseNotifier::asianCountryTerm(QStringLiteral("HK")), "Hong Kong");
    EXPECT_EQ(FilteredBrowseNotifier::asianCountryTerm(QStringLiteral("FR")), "FR");
    EXPECT_EQ(FilteredBrowseNotifier::asianCountryTerm(QStringLiteral("ALL")), std::nullopt);
    EXPECT_EQ(FilteredBrowseNotifier::asianCountryTerm(QStringLiteral("kr")), "kr");  // exact codes only
    EXPECT_TRUE(FilteredBrowseNotifier::matchesAsianCountry(QStringLiteral("France"), QStringLiteral("fr")));
    // A show without a country fails as soon as a country is chosen, and passes when none is.
    EXPECT_FALSE(FilteredBrowseNotifier::matchesAsianCountry(std::nullopt, QStringLiteral("KR")));
    EXPECT_TRUE(FilteredBrowseNotifier::matchesAsianCountry(std::nullopt, std::nullopt));
    // DEFAULT sends neither a sort field nor an order.
    EXPECT_EQ(FilteredBrowseNotifier::asianServerSort(QStringLiteral("DEFAULT")),
              (std::pair<std::optional<QString>, std::optional<QString>>{}));
}

TEST_F(BrowseNotifierTest, TheAiringScheduleCoversTheComingWeekAndIsFilteredOnTheDevice) {
    // The clock is in milliseconds and the schedule in seconds, so the extra 500 ms are cut off
    // and the start is 1700000000. The end lies 604800 seconds later, which is 7 x 86400.
    app.time->setNowMs(1700000000500);
    auto notifier = make(QStringLiteral("anime"));
    catalog->answerItems(catalog->last("browseAnime"), titlesFrom(1, 24, QStringLiteral("anilist")));
    turns();
    // Genre and year are set before the schedule is switched on and stay in force. The airing
    // request is checked for its time range and page, and both filters are then applied to the
    // slots that come back.
    notifier->toggleGenre(0);  // Action
    notifier->setYear(2024);
    notifier->setAnimeAiringSchedule(true);
    const auto &call = catalog->calls[catalog->last("airing")];
    EXPECT_EQ(call.start, 1'700'000'000);
    EXPECT_EQ(call.end, 1'700'000'000 + 604800);
    EXPECT_EQ(call.page, 1);
    auto slot = [](qint64 id, QStringList genres, std::optional<QString> date) {
        MediaItem item = titleWithId(id, QStringLiteral("anilist"));
        item.genreNames = std::move(genres);
        item.releaseDate = std::move(date);
        return item;
    };
    // Slot 2 fails on genre and slot 3 on year. Slot 4 has no date, so it cannot match a chosen
    // year.
    const QList<MediaItem> slots = {slot(1, {"Action"}, "2024-04-01"), slot(2, {"Drama"}, "2024-04-01"),
                                    slot(3, {"Action"}, "2023-10-01"), slot(4, {"Action"}, std::nullopt),
                                    slot(1, {"Action"}, "2024-04-01")};
    catalog->answerItems(catalog->last("airing"), slots);
    turns();
    EXPECT_EQ(idsOf(notifier->state().items), (QList<qint64>{1, 1}));  // twice in the week: both stay
    // Two slots left after filtering are enough to keep paging open here.
    EXPECT_TRUE(notifier->state().hasMore);
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    EXPECT_EQ(catalog->calls[catalog->last("airing")].page, 2);
    // The one slot is a Drama and is filtered out, so this counts as an empty page: paging ends
    // and the page number stays at 1.
    catalog->answerItems(catalog->last("airing"), {slot(9, {"Drama"}, "2024-01-01")});
    turns();
    EXPECT_FALSE(notifier->state().hasMore);  // nothing left after filtering
    EXPECT_EQ(notifier->state().currentPage, 1);
}

TEST_F(BrowseNotifierTest, TheAnimeBrowseSendsItsFilter) {
    FilterState filter = defaultFilterFor(QStringLiteral("anime")).withAnimeGenre(QStringLiteral("Mecha")).withYear(2022);
    filter = filter.withAnimeSeason(QStringLiteral("SPRING")).withAnimeFormat(QStringLiteral("MOVIE"));
    // The test looks at the recorded request alone, so the returned notifier is not kept. The year
    // is sent as the season year, next to the season itself.
    make(QStringLiteral("anime"), filter);
    const auto &call = catalog->calls[catalog->last("browseAnime")];
    EXPECT_EQ(call.sortBy, "TRENDING_DESC");
    EXPECT_EQ(call.anime.genre, "Mecha");
    EXPECT_EQ(call.anime.seasonYear, 2022);
    EXPECT_EQ(call.anime.season, "SPRING");
    EXPECT_EQ(call.anime.format, "MOVIE");
    EXPECT_EQ(call.anime.page, 1);
}

TEST_F(BrowseNotifierTest, ADisposedNotifierCancelsItsRequestAndPublishesNothing) {
    auto notifier = movieWithFirstPage(20);
    fireAndForget(notifier->loadNextPage(), app.container.log(), QStringLiteral("next"));
    const int call = catalog->last("discover");
    // A copy taken while page 2 is still loading. Dispose, the later setter and the turns must
    // leave even that loading flag as it was.
    const BrowseState before = notifier->state();
    notifier->dispose();
    EXPECT_TRUE(catalog->calls[call].cancelled());
    // A setter called after dispose must neither change the state nor publish anything.
    notifier->setYear(1999);
    turns();
    EXPECT_EQ(notifier->state(), before);
    notifier.reset();  // an answer after the notifier went touches nothing
    catalog->answerItems(call, titlesFrom(1, 3));
    turns();
}

// The providers: one notifier per type, a remembered filter per type, rebuilt when a service is.

TEST_F(BrowseNotifierTest, EachTypeRemembersItsFilterAcrossRebuiltNotifiers) {
    // Declared before the providers, so it is destroyed after them and stays valid for as long as
    // they may use it.
    ScriptedCatalogSource catalogs;
    catalogs.catalog = catalog;
    BrowseProviders providers(app.container, catalogs);
    EXPECT_EQ(providers.peek(QStringLiteral("movie")), nullptr);  // nothing made before it is read
    auto movies = providers.notifier(QStringLiteral("movie"));
    EXPECT_EQ(providers.notifier(QStringLiteral("movie")), movies);  // one per type
    movies->setCountry(QStringLiteral("KR"));
    // The setter on the notifier reaches the remembered filter straight away, without turns(). The
    // tv filter checked below stays at its default, because each type has its own.
    EXPECT_EQ(providers.filter(QStringLiteral("movie")).value().originCountry, "KR");
    EXPECT_EQ(providers.filter(QStringLiteral("tv")).value(), defaultFilterFor(QStringLiteral("tv")));

    auto next = std::make_shared<FakeBrowseCatalog>();
    // Replacing the catalogue unmounts the old notifier at once, and the next read makes a new
    // one. Code that held on to the old pointer has to ask for the notifier again.
    catalogs.replace(next);  // the metadata client was rebuilt (a language change)
    EXPECT_FALSE(movies->mounted());
    auto rebuilt = providers.notifier(QStringLiteral("movie"));
    EXPECT_NE(rebuilt, movies);
    // The counter goes up by one for the rebuild, and the new notifier starts from the remembered
    // country instead of the default filter.
    EXPECT_EQ(providers.replaced(QStringLiteral("movie")).value(), 1);
    EXPECT_EQ(rebuilt->state().filter.originCountry, "KR");
    EXPECT_EQ(providers.peek(QStringLiteral("tv")), nullptr);  // never read: not made by the rebuild
    // The new notifier's first request goes out when the event loop turns, so the count is read
    // after this.
    turns();
    EXPECT_EQ(next->count("genres"), 1);  // the new notifier loads through the new catalogue
}

} // namespace
} // namespace tavro::app
