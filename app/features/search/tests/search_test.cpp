// Search on fake time: the 400 ms debounce (one request per burst of typing), blank text, Enter during
// the debounce, scope switches, stale answers and failures; the state's life with the screens that watch
// it; the screen's scope storage, suggestions and the on-screen keyboard's close.

#include "core/async.h"
#include "core/testing/fake_app.h"
#include "features/browse/testing/fake_browse_catalog.h"
#include "features/browse/tests/browse_test_support.h"
#include "features/search/search_notifier.h"
#include "features/search/tv_search_screen_model.h"
#include "ui/l10n/localization_state.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using namespace testing;

// Drives one SearchNotifier directly against a fake catalogue that records each request and
// answers only when the test says so. A request is recorded as soon as executeSearch() runs, so
// calls can be checked at once, while the effect of an answer is checked after turns().
class SearchTest : public ::testing::Test {
protected:
    // Replaces the fixture's notifier, so a reference from an earlier make() is no longer valid
    // after the next one.
    SearchNotifier &make(SearchScope scope = SearchScope::moviesAndTv) {
        notifier = std::make_unique<SearchNotifier>(app.container, catalog, scope);
        return *notifier;
    }
    // Timers that fall due fire while the clock moves; turns() then lets resumed coroutines finish
    // before the test looks at the state.
    void advance(int ms) {
        app.time->advance(ms);
        turns();
    }

    // The notifier refers to app.container, so it is declared after app and therefore destroyed
    // before it.
    FakeApp app;
    std::shared_ptr<FakeBrowseCatalog> catalog = std::make_shared<FakeBrowseCatalog>();
    std::unique_ptr<SearchNotifier> notifier;
};

// The changes come at 0, 300 and 699 ms. Each one restarts the wait, so nothing is sent by 1098 ms
// and the single request leaves at 1099 ms, 400 ms after the last change.
TEST_F(SearchTest, ABurstOfTypingSendsOneRequest400MsAfterTheLastChangeWithTheWholeText) {
    SearchNotifier &n = make();
    n.onQueryChanged(QStringLiteral("b"));
    EXPECT_TRUE(n.state().isLoading);  // waiting counts as loading: the spinner shows at once
    advance(300);
    n.onQueryChanged(QStringLiteral("ba"));
    advance(399);
    n.onQueryChanged(QStringLiteral("bat "));
    advance(399);
    EXPECT_EQ(catalog->calls.size(), 0);
    advance(1);
    ASSERT_EQ(catalog->calls.size(), 1);
    EXPECT_EQ(catalog->calls[0].op, "searchMulti");
    EXPECT_EQ(catalog->calls[0].query, "bat");  // trimmed for the service
    EXPECT_EQ(n.state().query, "bat ");         // untrimmed on screen
    catalog->answerItems(0, titlesFrom(1, 3));
    turns();
    EXPECT_FALSE(n.state().isLoading);
    EXPECT_EQ(n.state().results.size(), 3);
    // Runs well past another debounce period to show that no timer was left armed after the
    // search.
    advance(2000);
    EXPECT_EQ(catalog->calls.size(), 1);
}

// Covers both ways blank text can arrive: as an edit, which empties the state without arming the
// timer, and as a direct search, which ends in clear(). The first search only provides two results
// to be emptied.
TEST_F(SearchTest, BlankTextSendsNothingAndEmptiesTheResults) {
    SearchNotifier &n = make();
    fireAndForget(n.executeSearch(QStringLiteral("avatar")), app.container.log(), QStringLiteral("search"));
    catalog->answerItems(0, titlesFrom(1, 2));
    turns();
    ASSERT_EQ(n.state().results.size(), 2);
    n.onQueryChanged(QStringLiteral("   "));
    advance(1000);
    EXPECT_EQ(catalog->calls.size(), 1);
    EXPECT_FALSE(n.state().isLoading);
    EXPECT_TRUE(n.state().query.isEmpty());
    EXPECT_TRUE(n.state().results.isEmpty());
    fireAndForget(n.executeSearch(QStringLiteral("  ")), app.container.log(), QStringLiteral("search"));
    EXPECT_EQ(catalog->calls.size(), 1);
}

// The timer armed at 0 ms would fire at 400 ms, but the search at 200 ms cancels it through
// begin().
TEST_F(SearchTest, EnterDuringTheDebounceSearchesAtOnceAndTheTimerSendsNoSecondRequest) {
    SearchNotifier &n = make();
    n.onQueryChanged(QStringLiteral("dune"));
    advance(200);
    fireAndForget(n.executeSearch(QStringLiteral("dune")), app.container.log(), QStringLiteral("search"));
    EXPECT_EQ(catalog->calls.size(), 1);
    advance(1000);
    EXPECT_EQ(catalog->calls.size(), 1);
    // A second search would have cancelled this request when it began, so an uncancelled token
    // also shows that the timer stayed quiet.
    EXPECT_FALSE(catalog->calls[0].cancelled());
}

// With a query, setScope() empties the results and sends the same text to the other service;
// without one, it only changes the scope.
TEST_F(SearchTest, SwitchingTheScopeSearchesTheSameTextThereOrOnlyEmptiesTheResults) {
    SearchNotifier &n = make();
    fireAndForget(n.executeSearch(QStringLiteral("naruto")), app.container.log(), QStringLiteral("search"));
    catalog->answerItems(0, titlesFrom(1, 4));
    turns();
    fireAndForget(n.setScope(SearchScope::anime), app.container.log(), QStringLiteral("scope"));
    EXPECT_EQ(n.state().scope, SearchScope::anime);
    // setScope() first publishes a state that is not loading, and executeSearch() then sets
    // loading again before it suspends, so both steps are over when the call returns.
    EXPECT_TRUE(n.state().isLoading);
    EXPECT_TRUE(n.state().results.isEmpty());
    ASSERT_EQ(catalog->calls.size(), 2);
    EXPECT_EQ(catalog->calls[1].op, "searchAnime");
    EXPECT_EQ(catalog->calls[1].query, "naruto");
    catalog->answerItems(1, titlesFrom(50, 2, QStringLiteral("anilist")));
    turns();
    EXPECT_EQ(n.state().results.size(), 2);

    // clear() keeps the anime scope, so the switch that follows is a real change of scope with an
    // empty query.
    n.clear();
    fireAndForget(n.setScope(SearchScope::moviesAndTv), app.container.log(), QStringLiteral("scope"));
    EXPECT_EQ(catalog->calls.size(), 2);  // no query: no request
    EXPECT_FALSE(n.state().isLoading);
    EXPECT_EQ(n.state().scope, SearchScope::moviesAndTv);
    fireAndForget(n.setScope(SearchScope::moviesAndTv), app.container.log(), QStringLiteral("scope"));  // same: nothing
    EXPECT_EQ(catalog->calls.size(), 2);
}

// Follows the generation through two late answers. The first search runs as 1 and the edit raises
// it to 2, so answer 0 is refused. The timer's search runs as 3, then the scope switch and its own
// search raise it to 5, so answer 1 is refused and answer 2 is applied.
TEST_F(SearchTest, AnAnswerForAnOlderTextOrScopeIsNotShown) {
    catalog->honourCancel = false;  // the answers arrive even though their requests were cancelled
    SearchNotifier &n = make();
    fireAndForget(n.executeSearch(QStringLiteral("alien")), app.container.log(), QStringLiteral("search"));
    n.onQueryChanged(QStringLiteral("aliens"));
    EXPECT_TRUE(catalog->calls[0].cancelled());
    catalog->answerItems(0, titlesFrom(1, 5));
    turns();
    EXPECT_TRUE(n.state().results.isEmpty());
    EXPECT_TRUE(n.state().isLoading);  // still waiting for its own search
    // Lets the debounce of "aliens" run out, which sends call 1 in the films scope before the
    // scope is switched.
    advance(400);
    fireAndForget(n.setScope(SearchScope::anime), app.container.log(), QStringLiteral("scope"));
    catalog->answerItems(1, titlesFrom(10, 5));  // the films' answer, after the switch to anime
    turns();
    EXPECT_TRUE(n.state().results.isEmpty());
    catalog->answerItems(2, titlesFrom(20, 1, QStringLiteral("anilist")));
    turns();
    EXPECT_EQ(idsOf(n.state().results), (QList<qint64>{20}));
    EXPECT_FALSE(n.state().isLoading);
}

// Three searches in a row: one that succeeds and leaves two results, one that fails, and one
// cancelled in flight. Each new search drops the previous error when it starts, so the text of a
// failure lasts only until the next action.
TEST_F(SearchTest, AFailureKeepsTheResultsAndRecordsItsTextButACancellationRecordsNothing) {
    SearchNotifier &n = make();
    fireAndForget(n.executeSearch(QStringLiteral("heat")), app.container.log(), QStringLiteral("search"));
    catalog->answerItems(0, titlesFrom(1, 2));
    turns();
    fireAndForget(n.executeSearch(QStringLiteral("heat 2")), app.container.log(), QStringLiteral("search"));
    catalog->fail(1, QStringLiteral("HTTP 500"));
    turns();
    EXPECT_FALSE(n.state().isLoading);
    EXPECT_EQ(n.state().results.size(), 2);
    ASSERT_TRUE(n.state().error.has_value());
    EXPECT_TRUE(n.state().error->contains("HTTP 500"));
    // Starting this search already removes the "HTTP 500" text, so an error seen at the end could
    // only come from the cancelled request.
    fireAndForget(n.executeSearch(QStringLiteral("heat 3")), app.container.log(), QStringLiteral("search"));
    n.clear();  // cancels it
    EXPECT_TRUE(catalog->calls[2].cancelled());
    turns();
    EXPECT_FALSE(n.state().error.has_value());
    EXPECT_FALSE(n.state().isLoading);
}

// Typing cancels the request of "up" through begin() and arms a timer, which dispose() then stops.
// The 1000 ms that follow would have let it fire at 400 ms, and the count of calls stays at one.
TEST_F(SearchTest, DisposingCancelsTheTimerAndTheRequest) {
    SearchNotifier &n = make();
    fireAndForget(n.executeSearch(QStringLiteral("up")), app.container.log(), QStringLiteral("search"));
    n.onQueryChanged(QStringLiteral("upgrade"));
    n.dispose();
    advance(1000);
    EXPECT_EQ(catalog->calls.size(), 1);
    EXPECT_TRUE(catalog->calls[0].cancelled());
}


// Wires real SearchProviders and screen models to fake services, and collects what the screens
// hand out: ids of opened titles and scopes to store. Screens keep references into the fixture, so
// they must be destroyed before it, as locals declared after it are.
struct ScreenFixture {
    // Setting the catalogue in the body is early enough, because SearchProviders asks for the
    // current one only when the first screen watches.
    ScreenFixture() { catalogs.catalog = catalog; }
    std::unique_ptr<TvSearchScreenModel> screen() {
        return std::make_unique<TvSearchScreenModel>(
            app.container, SearchScreenDeps{providers, l10n, [this](const MediaItem &item) { opened.append(item.id); },
                                            [this](SearchScope scope) { stored.append(scope); }});
    }
    FakeApp app;
    std::shared_ptr<FakeBrowseCatalog> catalog = std::make_shared<FakeBrowseCatalog>();
    ScriptedCatalogSource catalogs;
    // Starts from anime, which is not the default of SearchState, so a test can tell that the
    // stored scope was really read.
    StateHolder<AppSettings> settings{AppSettings{}.withSearchScope(SearchScope::anime)};
    ui::LocalizationState l10n;
    // Holds references to the app's container, the catalogue source and the settings, so it has to
    // come after all three.
    SearchProviders providers{app.container, catalogs, settings};
    QList<qint64> opened;
    QList<SearchScope> stored;
};

TEST(SearchState, LivesWhileAScreenWatchesStartsFromTheStoredScopeAndIsMadeAnewWithTheServices) {
    ScreenFixture f;
    EXPECT_EQ(f.providers.notifier(), nullptr);
    auto first = f.screen();
    auto second = f.screen();
    EXPECT_EQ(&first->notifier(), &second->notifier());  // one state for every screen
    EXPECT_EQ(first->scope(), SearchScope::anime);       // the stored scope
    first->submit(QStringLiteral("one piece"));
    EXPECT_EQ(f.catalog->calls.last().op, "searchAnime");

    auto next = std::make_shared<FakeBrowseCatalog>();
    // The old notifier is disposed, which cancels its request, and the counter in replaced() makes
    // both screens bind to the new one.
    f.catalogs.replace(next);  // a language change rebuilt the services: a fresh, empty state
    EXPECT_TRUE(f.catalog->calls.last().cancelled());
    EXPECT_TRUE(first->state().query.isEmpty());
    EXPECT_EQ(&first->notifier(), f.providers.notifier().get());

    // Two screens hold a watch each: the first release brings the count to 1 and keeps the
    // notifier, the second brings it to 0.
    first.reset();
    EXPECT_NE(f.providers.notifier(), nullptr);
    second.reset();
    EXPECT_EQ(f.providers.notifier(), nullptr);  // nobody watches: let go
}

TEST(SearchScreen, ScopeChipsStoreTheScopeAndSearchAgainSuggestionsSearchAtOnce) {
    ScreenFixture f;
    // Must come before the first screen, since the stored scope is read only when the notifier is
    // made.
    f.settings.set(AppSettings{});
    auto screen = f.screen();
    EXPECT_EQ(screen->scopeName(), "moviesAndTv");
    EXPECT_EQ(screen->suggestions().first(), "Avengers");
    EXPECT_TRUE(screen->showPrompt());
    EXPECT_EQ(screen->promptText(), "Search for movies and TV shows");

    EXPECT_EQ(screen->pickSuggestion(1), "Batman");
    ASSERT_EQ(f.catalog->calls.size(), 1);  // no debounce
    EXPECT_EQ(f.catalog->calls[0].query, "Batman");
    EXPECT_TRUE(screen->showSpinner());
    // An empty list is a successful answer: loading ends with no results and no error, which is
    // when the no-results text belongs on screen.
    f.catalog->answerItems(0, {});
    turns();
    EXPECT_TRUE(screen->showNoResults());
    EXPECT_EQ(screen->noResultsText(), "No results for \"Batman\"");

    // The query "Batman" is still in the state, so the switch sends it again as the second call.
    screen->selectScope(QStringLiteral("anime"));
    EXPECT_EQ(f.stored, (QList<SearchScope>{SearchScope::anime}));
    EXPECT_EQ(f.catalog->calls.last().op, "searchAnime");
    EXPECT_EQ(screen->suggestions().first(), "Attack on Titan");
    EXPECT_EQ(screen->hintText(), "Search anime...");
    screen->selectScope(QStringLiteral("anime"));  // the chosen one: nothing
    // The callback only records the scope here, so its length counts how often the screen asked
    // for storage.
    EXPECT_EQ(f.stored.size(), 1);

    f.catalog->answerItems(f.catalog->last("searchAnime"), titlesFrom(7, 2, QStringLiteral("anilist")));
    turns();
    EXPECT_TRUE(screen->showResults());
    // The two titles have ids 7 and 8, so index 1 opens 8.
    screen->openItem(1);
    EXPECT_EQ(f.opened, (QList<qint64>{8}));
    // Editing afterwards goes through the debounce again.
    screen->queryEdited(QStringLiteral("Batman B"));
    EXPECT_EQ(f.catalog->calls.size(), 2);
    f.app.time->advance(400);
    EXPECT_EQ(f.catalog->calls.size(), 3);
}

// Each call passes the new inset and whether the field has the focus. Only a step from above 0
// down to 0 counts as closing, so the model's memory of the previous inset makes the order of
// these calls matter.
TEST(SearchScreen, TheBarTakesTheFocusBackOnlyWhenTheKeyboardClosesWhileTheFieldHasIt) {
    ScreenFixture f;
    auto screen = f.screen();
    EXPECT_FALSE(screen->keyboardInsetChanged(0, true));    // nothing was open
    EXPECT_FALSE(screen->keyboardInsetChanged(320, true));  // opening never moves the focus
    EXPECT_TRUE(screen->keyboardInsetChanged(0, true));     // closed while typing
    EXPECT_FALSE(screen->keyboardInsetChanged(320, false));
    EXPECT_FALSE(screen->keyboardInsetChanged(0, false));   // closed, but the field did not have the focus
}

} // namespace
} // namespace tavro::app
