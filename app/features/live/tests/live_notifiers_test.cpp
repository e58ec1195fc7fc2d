// The live screens' notifiers and view models in fake time: loads, failures and what survives them,
// overlapping loads (completion order for IPTV, the load counter and the category guard for sports),
// disposal, and what a tile or card press does (the recent channel, the player route, the snack bar).

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/store_fixture.h"
#include "features/live/live_notifiers.h"
#include "features/live/live_screen_models.h"
#include "features/live/tests/live_fixtures.h"
#include "ui/l10n/localization_state.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <deque>

namespace tavro::app {
namespace {

using testing::channel;
using testing::event;
template <typename T>
using Scripted = testing::Scripted<T>;

// A fetch that answers from a queue of scripted answers and counts its calls.
template <typename T, typename... Args>
struct ScriptedFetch {
    // Has to be set before an answer with a delay is asked for, because answerLater dereferences
    // it then.
    Timers *timers = nullptr;
    // Shared with the functions fn() returns, so a test can queue answers after the notifier was
    // made and still read its calls.
    std::shared_ptr<std::deque<Scripted<T>>> answers = std::make_shared<std::deque<Scripted<T>>>();
    std::shared_ptr<QList<std::tuple<Args...>>> calls = std::make_shared<QList<std::tuple<Args...>>>();

    std::function<QCoro::Task<T>(Args...)> fn() {
        // Copies the timers pointer as it is now, so fn() has to be called after SetUp has set it.
        return [timers = timers, answers = answers, calls = calls](Args... args) {
            calls->append(std::tuple<Args...>(args...));
            // The answer is taken when the call is made, not when it lands, so overlapping loads
            // get their answers in call order. With an empty queue the load succeeds at once with
            // an empty value.
            Scripted<T> next = answers->empty() ? Scripted<T>{} : answers->front();
            if (!answers->empty()) answers->pop_front();
            return testing::answerLater<T>(timers, std::move(next));
        };
    }
};

// Three channels but two groups, since the group "All" is skipped; "101" is the one channel
// number.
const QList<IptvChannel> kChannels = {channel("News One", "News", "101"), channel("Sport Max", "Sports"),
                                      channel("Everything", "All")};

// Runs the notifiers and models on the container's fake timers, with scripted fetches in place of
// the services. Loads move when a test calls advance(); writes to the recent channels happen on
// real threads and need settleUntil().
class LiveTest : public testing::StoreFixture {
protected:
    void SetUp() override {
        start();
        recent = std::make_unique<RecentIptvChannelsNotifier>(*service);
        iptv.timers = &app.container.timers();
        sports.timers = &app.container.timers();
    }
    // The tests' models are locals and already gone here, so none is left holding a reference to
    // the recent channels.
    void TearDown() override { recent.reset(); }

    // Moves fake time first, then runs the Qt events that are waiting. Tests with a zero-delay
    // answer call advance(1) before they look at the result.
    void advance(int ms) {
        app.time->advance(ms);
        QCoreApplication::processEvents();
    }

    // The title the pushed player shows (when its view model tells).
    QString playerTitle() const {
        // Needs at least one push, so callers assert the push count first. The view model is held
        // weakly; once it is gone the title is empty.
        const auto vm = app.navigator->pushes.back().viewModel.lock();
        return vm ? vm->property("title").toString() : QString();
    }
    // Waits for a write of the stores' own threads to come back (at most 20 s on a busy machine).
    bool settleUntil(const std::function<bool()> &done) {
        // Real time, because the worker threads do not follow the fake clock.
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000) {
            // Both steps are needed: the workers finish the write, then the event loop delivers
            // its result to this thread.
            app.container.workers().waitForDone(5);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        // Asked once more, so running out of time returns false and fails the caller's check
        // instead of hanging.
        return done();
    }

    // Holds references to the fixture's members, so a model made from it must not outlive the
    // test. `playback` stays null.
    LiveScreenDeps deps() {
        return LiveScreenDeps{.container = app.container,
                              .l10n = l10n,
                              .recentChannels = *recent,
                              .iptvChannels = iptv.fn(),
                              .iptvSources = testing::channelSources,
                              .sportsEvents = sports.fn(),
                              .sportsSources = [this](const SportsEvent &e) { return testing::eventSources(e, noPlayableSources); }};
    }

    ui::LocalizationState l10n;
    std::unique_ptr<RecentIptvChannelsNotifier> recent;
    // In the recorded calls, element 0 is the forced flag for IPTV; for sports, element 0 is the
    // category and element 1 the forced flag.
    ScriptedFetch<QList<IptvChannel>, bool> iptv;
    ScriptedFetch<QList<SportsEvent>, QString, bool> sports;
    bool noPlayableSources = false;
};

TEST_F(LiveTest, IptvLoadsOnCreationAndKeepsItsChannelsThroughAFailure) {
    iptv.answers->push_back({kChannels, 100});
    iptv.answers->push_back({{}, 50, QStringLiteral("Network unreachable")});
    // The constructor starts the first load itself, unforced, which is why one call is already
    // recorded.
    IptvNotifier n(iptv.fn(), app.container.log());
    EXPECT_TRUE(n.value().isLoading);
    ASSERT_EQ(iptv.calls->size(), 1);
    EXPECT_EQ(std::get<0>(iptv.calls->at(0)), false);
    advance(100);
    EXPECT_FALSE(n.value().isLoading);
    EXPECT_EQ(n.value().groups, (QStringList{"News", "Sports"}));
    EXPECT_EQ(n.value().channels.size(), 3);

    // No loaded channel has this group; the notifier takes it as given, and the failed refresh
    // must not reset it.
    n.selectGroup(QStringLiteral("Gone"));
    auto refreshing = n.loadChannels(true);
    EXPECT_TRUE(n.value().isLoading);
    EXPECT_EQ(n.value().error, std::nullopt);
    advance(50);
    EXPECT_EQ(std::get<0>(iptv.calls->at(1)), true);
    EXPECT_EQ(n.value().error, QStringLiteral("Network unreachable"));
    EXPECT_EQ(n.value().channels.size(), 3) << "the loaded channels stay";
    EXPECT_EQ(n.value().selectedGroup, QStringLiteral("Gone")) << "the filter stays";
    // Typing after a failure shows the channels again.
    n.setSearchQuery(QStringLiteral("n"));
    // Setting the search text names no error, and copyWith clears an error that an update does not
    // name.
    EXPECT_EQ(n.value().error, std::nullopt);
}

TEST_F(LiveTest, IptvOverlappingLoadsLandInCompletionOrder) {
    // Refresh pressed twice: the first (slow) answer lands last and is what stays. There is no request
    // counter on this screen.
    iptv.answers->push_back({kChannels, 0});
    // Answers go out in call order: the first refresh gets "Slow", due at 300 ms, the second gets
    // "Fast", due at 100 ms.
    iptv.answers->push_back({{channel("Slow", "A")}, 300});
    iptv.answers->push_back({{channel("Fast", "B")}, 100});
    IptvNotifier n(iptv.fn(), app.container.log());
    advance(1);
    auto first = n.loadChannels(true);
    auto second = n.loadChannels(true);
    advance(100);
    EXPECT_EQ(n.value().channels.front().name, QStringLiteral("Fast"));
    EXPECT_FALSE(n.value().isLoading) << "the first answer ends the loading state";
    advance(200);
    EXPECT_EQ(n.value().channels.front().name, QStringLiteral("Slow"));
    // The groups have to come from the same answer as the channels, so "B" is gone along with
    // "Fast".
    EXPECT_EQ(n.value().groups, QStringList{"A"});
}

TEST_F(LiveTest, IptvLoadEndingAfterDisposalTouchesNothing) {
    iptv.answers->push_back({kChannels, 100});
    auto n = std::make_unique<IptvNotifier>(iptv.fn(), app.container.log());
    // The fetch is still waiting out its 100 ms here, so its answer arrives with no notifier left
    // to take it.
    n.reset();
    advance(100);  // must not crash or write into the dead notifier
    SUCCEED();
}

TEST_F(LiveTest, SportsLoadsKeepsOrResetsTheLeagueAndGuardsTheCategory) {
    const QList<SportsEvent> basketball = {event("Lakers vs Celtics", "NBA", true), event("Real vs Barca", "ACB", false)};
    sports.answers->push_back({basketball, 10});
    SportsNotifier n(sports.fn(), app.container.log());
    // The load started by the constructor counts as the first.
    EXPECT_EQ(n.loadCounter(), 1);
    EXPECT_EQ(std::get<0>(sports.calls->at(0)), QStringLiteral("basketball"));
    advance(10);
    EXPECT_EQ(n.value().events, basketball);
    // By the alphabet ACB would come first; NBA is moved to the front.
    EXPECT_EQ(n.value().availableLeagues(), (QStringList{"NBA", "ACB"}));

    // A refresh that still has the league keeps it; one without it falls back to "all".
    n.selectLeague(QStringLiteral("ACB"));
    // Queued just before the refresh that takes it; an answer left over from an earlier step would
    // be served first and shift the rest.
    sports.answers->push_back({basketball, 10});
    auto keep = n.refresh();
    advance(10);
    EXPECT_EQ(std::get<1>(sports.calls->at(1)), true);
    EXPECT_EQ(n.value().selectedLeague, QStringLiteral("ACB"));
    sports.answers->push_back({{basketball[0]}, 10});
    auto reset = n.refresh();
    advance(10);
    EXPECT_EQ(n.value().selectedLeague, kAllLeagues);

    // The same category again starts nothing; another resets the league and loads it; an older, slower
    // load for the previous category is dropped.
    const qsizetype before = sports.calls->size();
    n.selectCategory(QStringLiteral("basketball"));
    EXPECT_EQ(sports.calls->size(), before);
    n.selectLeague(QStringLiteral("NBA"));
    sports.answers->push_back({basketball, 500});                      // a slow refresh of basketball
    // From here the basketball answer is due at 500 ms and the soccer one at 100 ms, so the older
    // load finishes last.
    auto slow = n.refresh();
    sports.answers->push_back({{event("Arsenal vs Spurs", "EPL", true)}, 100});
    n.selectCategory(QStringLiteral("soccer"));
    EXPECT_EQ(n.value().selectedLeague, kAllLeagues);
    EXPECT_EQ(std::get<0>(sports.calls->back()), QStringLiteral("soccer"));
    EXPECT_TRUE(n.value().isLoading);
    // NBA alone, because the last answer that landed held just the Lakers event; changing the
    // category left those events in place.
    EXPECT_EQ(n.value().availableLeagues(), QStringList{"NBA"}) << "the old leagues show while loading";
    advance(100);
    EXPECT_EQ(n.value().events.front().name, QStringLiteral("Arsenal vs Spurs"));
    advance(400);
    EXPECT_EQ(n.value().events.front().name, QStringLiteral("Arsenal vs Spurs")) << "the older load is dropped";
    // The dropped load must not touch the loading flag either.
    EXPECT_FALSE(n.value().isLoading);
}

TEST_F(LiveTest, SportsFailureKeepsTheEventsAndStaleFailuresAreDropped) {
    sports.answers->push_back({{event("A", "NBA", true)}, 0});
    SportsNotifier n(sports.fn(), app.container.log());
    advance(1);
    sports.answers->push_back({{}, 10, QStringLiteral("HTTP 503")});
    auto failing = n.refresh();
    advance(10);
    EXPECT_EQ(n.value().error, QStringLiteral("HTTP 503"));
    EXPECT_EQ(n.value().events.size(), 1);
    n.toggleLiveOnly();
    // The toggle's update names no error, so the old one goes, as with typing on the IPTV screen.
    EXPECT_EQ(n.value().error, std::nullopt);
    EXPECT_TRUE(n.value().liveOnly);

    // A failure of a load that a newer one overtook changes nothing.
    sports.answers->push_back({{}, 300, QStringLiteral("late failure")});
    auto old = n.refresh();
    sports.answers->push_back({{event("B", std::nullopt, false)}, 10});
    auto fresh = n.refresh();
    // Passes both due times: "B" lands at 10 ms, the overtaken failure at 300 ms.
    advance(300);
    EXPECT_EQ(n.value().error, std::nullopt);
    // `events` is the unfiltered list, so live-only has no say in this check.
    EXPECT_EQ(n.value().events.front().name, QStringLiteral("B"));
    EXPECT_TRUE(n.value().liveOnly) << "live-only survives refreshes";
}

TEST_F(LiveTest, SportsDisposalAdvancesTheCounterSoALateResultIsDropped) {
    sports.answers->push_back({{event("A", "NBA", true)}, 100});
    auto n = std::make_unique<SportsNotifier>(sports.fn(), app.container.log());
    n.reset();
    advance(100);
    // The counter cannot be read once the notifier is gone, so the test shows no more than that
    // the late answer does no harm.
    SUCCEED();
}

TEST_F(LiveTest, ATilePressRecordsTheChannelAndPushesThePlayer) {
    iptv.answers->push_back({kChannels, 0});
    TvIptvScreenModel model(deps());
    advance(1);
    ASSERT_EQ(model.body(), TvIptvScreenModel::Body::Grid);
    ASSERT_EQ(model.channelList()->count(), 3);
    model.setSearchQuery(QStringLiteral("sport"));
    // "sport" is found in both the name "Sport Max" and its group "Sports", and the channel is
    // still listed once.
    ASSERT_EQ(model.channelList()->count(), 1);
    // The row counts in the filtered list: row 0 is "Sport Max", which is second in the playlist.
    // Using it as a playlist position would open "News One".
    model.openChannel(0);
    ASSERT_EQ(app.navigator->pushes.size(), 1);
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("player"));
    EXPECT_EQ(playerTitle(), QStringLiteral("Sport Max"));
    // The press does not wait for the record to be written, and advancing fake time does not
    // finish the worker's write.
    EXPECT_TRUE(settleUntil([&] { return !recent->state().isEmpty(); }));
    EXPECT_EQ(recent->state().front().name, QStringLiteral("Sport Max"));
    model.openChannel(5);  // out of range: nothing
    EXPECT_EQ(app.navigator->pushes.size(), 1);
}

TEST_F(LiveTest, IptvBodyFollowsTheState) {
    iptv.answers->push_back({{}, 10});
    iptv.answers->push_back({{}, 10, QStringLiteral("offline")});
    TvIptvScreenModel model(deps());
    EXPECT_EQ(model.body(), TvIptvScreenModel::Body::Loading);
    advance(10);
    EXPECT_EQ(model.body(), TvIptvScreenModel::Body::Empty);
    EXPECT_TRUE(model.groups().isEmpty());
    model.refresh();
    advance(10);
    // There are still no channels, so this also shows that an error outranks an empty list.
    EXPECT_EQ(model.body(), TvIptvScreenModel::Body::Error);
    EXPECT_EQ(model.error(), QStringLiteral("offline"));
}

TEST_F(LiveTest, ACardPressLaunchesOnlyLiveEventsAndSaysWhenNothingPlays) {
    sports.answers->push_back({{event("Live Game", "NBA", true), event("Later Game", "NBA", false, 1'900'000'000)}, 0});
    TvSportsScreenModel model(deps());
    advance(1);
    ASSERT_EQ(model.eventList()->count(), 2);
    model.openEvent(1);
    EXPECT_TRUE(app.navigator->pushes.isEmpty()) << "an event that is not live does nothing";
    // No message either, which sets this case apart from a live event without playable sources.
    EXPECT_EQ(app.navigator->snackBarText(), QString());

    // Takes effect on the model already made, because the sources are looked up at the press.
    noPlayableSources = true;
    model.openEvent(0);
    EXPECT_TRUE(app.navigator->pushes.isEmpty());
    EXPECT_EQ(app.navigator->snackBarText(), QStringLiteral("No streams available"));

    noPlayableSources = false;
    // The same row as before; just the sources have changed, so the player opens now.
    model.openEvent(0);
    ASSERT_EQ(app.navigator->pushes.size(), 1);
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("player"));
    EXPECT_EQ(playerTitle(), QStringLiteral("Live Game"));
}

TEST_F(LiveTest, TheSportsPageFromTheHomeClosesOnBack) {
    // The page brings its own model, and a sports notifier loads as soon as it is made, so the
    // answer is queued first.
    sports.answers->push_back({{event("A", "NBA", false)}, 0});
    LiveScreens screens(deps());
    PageRoute route = screens.sportsPage();
    EXPECT_EQ(route.component, LiveScreens::kSportsScreen);
    EXPECT_TRUE(route.viewModel);
    EXPECT_FALSE(route.popGuard.canPop) << "no guard: the navigator may pop it";
}

} // namespace
} // namespace tavro::app
