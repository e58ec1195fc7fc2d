// The fastest-stream race in fake time against a scripted engine with a session ledger: discovery's
// deadline per speed and its concurrency bound, what reaches the engine (image URLs filtered, one variant
// per URL, the rest of the budget), the winner's mapping, the degraded fall-backs, late answers and
// cancellation, quickCheck and bestVariantFor. Every race must leave exactly the handed-over session
// open, close nothing twice and write exactly one telemetry line.

#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "features/player/race/stream_selector.h"
#include "features/player/race/testing/fake_stream_selector.h"
#include "features/player/race/testing/scripted_race_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::Finished;
using testing::ScriptedRaceEngine;

// The Referer goes on every variant so that a test can check that headers travel from the source
// to the engine's request.
StreamVariant variant(const QString &url, std::optional<qint64> height = {}, std::optional<QString> session = {}) {
    StreamVariant v;
    v.url = url;
    v.height = height;
    v.sessionId = std::move(session);
    v.headers = {{"Referer", "https://site.example/"}};
    return v;
}

// How many variant look-ups are running at once, and the most there ever were.
struct Lookups {
    int outstanding = 0;
    int most = 0;
    // Ids are appended when a look-up begins, so this also shows which sources were never asked.
    QStringList started;
};

// Parameters are taken by value because the coroutine may outlive the call that made it; only
// `timers` is a raw pointer and has to stay alive until the answer. With a delay of 0 the
// coroutine never suspends and the answer is ready on return.
QCoro::Task<QList<StreamVariant>> answerAfter(Timers *timers, int delayMs, QList<StreamVariant> variants,
                                              std::shared_ptr<Lookups> lookups, QString id, bool fail) {
    if (lookups) {
        lookups->started.append(id);
        // The count goes up before the maximum is taken, so the look-up now starting is included
        // in the peak.
        lookups->most = std::max(lookups->most, ++lookups->outstanding);
    }
    if (delayMs > 0) {
        co_await sleepFor(*timers, delayMs);
    }
    if (lookups) --lookups->outstanding;
    // The count has already dropped here, so a failing look-up frees its place just like a
    // successful one. The exception is thrown inside the coroutine and therefore reaches whoever
    // awaits the task.
    if (fail) throw std::runtime_error("source broke");
    co_return variants;
}

// There is no wait here. Throwing from a coroutine makes the failure arrive through the awaited
// task instead of out of the call itself.
QCoro::Task<PlaybackResolveResult> resolveAfter(PlaybackResolveResult result, bool fail) {
    if (fail) throw SourceUnavailableError();
    co_return result;
}

QCoro::Task<DetailedResolveResult> resolveDetailedNow(DetailedResolveResult result) { co_return result; }

// The tests fill this by position, as in {id, label, delay, variants, fail, resolved,
// hasVariants}, so reordering the fields would silently change or break their scripts.
struct SourceScript {
    QString id;
    QString label;
    int delayMs = 0;
    QList<StreamVariant> variants;
    // The failure comes after delayMs, in place of the scripted variants.
    bool variantsFail = false;
    std::optional<PlaybackResolveResult> resolved;  // set: a resolver exists
    // False leaves the variants callback unset, which is a different case from a callback that
    // answers with an empty list.
    bool hasVariants = true;
};

// The callbacks copy the script, so it need not outlive this call, but they hold a pointer to the
// app's timers, so the app must. The key equals the id unless a test changes it afterwards.
PlaybackSource makeSource(FakeApp &app, SourceScript script, std::shared_ptr<Lookups> lookups = {}) {
    PlaybackSource source;
    source.id = script.id;
    source.key = script.id;
    source.label = script.label;
    Timers *timers = &app.container.timers();
    if (script.hasVariants) {
        source.variants = [=](int) {
            return answerAfter(timers, script.delayMs, script.variants, lookups, script.id, script.variantsFail);
        };
    }
    // The plain resolver is set either way. Without a scripted result it throws
    // SourceUnavailableError, so a source that has no variants ends as failed unless it also gets
    // a detailed resolver.
    if (script.resolved) {
        source.resolve = [result = *script.resolved](int) { return resolveAfter(result, false); };
    } else {
        source.resolve = [](int) { return resolveAfter({}, true); };
    }
    return source;
}

// The default rate is 2 * 1048576 bytes per second, which telemetry prints as mbps=2.00. `url` is
// what the player opens, while `upstream` is the address that leads back to the source's variant.
SelectionOutcome answer(const QString &sourceId, const QString &url, const QString &upstream,
                        std::optional<QString> session = {}, bool degraded = false, double bytesPerSec = 2097152) {
    SelectionOutcome o;
    o.sourceId = sourceId;
    o.url = url;
    o.upstreamUrl = upstream;
    o.sessionId = std::move(session);
    o.degraded = degraded;
    o.bytesPerSec = bytesPerSec;
    return o;
}

// One engine and one progress list serve all the races of a test, so tests that run several races
// clear them, or look at the last entries, before they compare.
class RaceTest : public ::testing::Test {
protected:
    FakeApp app;
    // The engine runs on the app's fake clock, so `app` has to be declared before it.
    std::shared_ptr<ScriptedRaceEngine> engine = std::make_shared<ScriptedRaceEngine>(*app.time);
    QList<StreamSelectionProgress> progress;

    // The defaults describe a fast race on a desktop with 8 processors and a preferred height of
    // 1080. Tests override only what they are about.
    std::shared_ptr<StreamSelector> selector(QList<PlaybackSource> sources,
                                             StreamSelectionSpeed speed = StreamSelectionSpeed::fast,
                                             bool withEngine = true, std::optional<int> processors = 8,
                                             ui::DeviceTier tier = ui::DeviceTier::desktop) {
        StreamSelectorOptions options;
        // A null engine stands for a device without one: the race must still choose something, but
        // it has no means to close sessions.
        options.engine = withEngine ? engine : nullptr;
        options.episodeIndex = 2;
        options.preferredHeight = 1080;
        options.sources = std::move(sources);
        options.streamSelectionSpeed = speed;
        options.telemetryLabel = QStringLiteral("movie:Heat");
        options.processorCount = processors;
        options.deviceTier = tier;
        return std::make_shared<StreamSelector>(app.container, std::move(options));
    }

    // The task object is dropped on return while the race runs on; callers follow it through the
    // returned holder. Nothing here moves the clock, so a race that must wait stays unfinished
    // until the test advances time.
    std::shared_ptr<Finished<std::optional<StreamSelectionOutcome>>> startRace(const std::shared_ptr<StreamSelector> &s,
                                                                               CancelToken token = {}) {
        auto out = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
        auto runner = testing::captureInto(s->select(token, [this](const StreamSelectionProgress &p) { progress.append(p); }), out);
        return out;
    }

    // Time moves in steps of 10 ms and stops at the first step that finds the task done, so a test
    // reads exact totals: an answer after 120 ms ends the wait at 120. The limit is fake time and
    // turns a hang into a failed expectation.
    template <typename T>
    T finish(QCoro::Task<T> task, int maxMs = 30000) {
        auto out = std::make_shared<Finished<T>>();
        auto runner = testing::captureInto(std::move(task), out);
        for (int ms = 0; !out->done && ms < maxMs; ms += 10) app.time->advance(10);
        EXPECT_TRUE(out->done);
        return out->get();
    }

    // Steps time as finish() does, but goes through startRace() so that the progress reports are
    // recorded as well.
    std::optional<StreamSelectionOutcome> runRace(const std::shared_ptr<StreamSelector> &s, int maxMs = 30000) {
        auto out = startRace(s);
        for (int ms = 0; !out->done && ms < maxMs; ms += 10) app.time->advance(10);
        EXPECT_TRUE(out->done);
        return out->get();
    }

    // The same prefix also marks the enumeration line and failed closes. Only lines that go on
    // with `label=` are race results, and the tests count those.
    QStringList telemetry() const {
        QStringList lines;
        for (const QString &line : app.log->linesStartingWith("[STREAMSEL] ")) {
            if (line.startsWith("[STREAMSEL] label=")) lines.append(line);
        }
        return lines;
    }

    // The pointer leads into `progress`, so it must not be used after another report is appended
    // or the list is cleared.
    const StreamSelectionProgress *firstOf(StreamSelectionStage stage) const {
        for (const auto &p : progress) {
            if (p.stage == stage) return &p;
        }
        return nullptr;
    }

    // Runs after each RaceTest, so a bad close fails even a test that never looks at the ledger.
    // Sessions that are still open are not faults here; tests that care compare openSessions()
    // themselves.
    void TearDown() override { EXPECT_EQ(engine->ledgerFaults(), QStringList()); }
};

TEST(StreamSelectionTimingTest, BudgetsAndDeadlinesPerSpeed) {
    struct Row {
        StreamSelectionSpeed speed;
        qint64 total, reserve, deadline;
    };
    for (const Row &row : {Row{StreamSelectionSpeed::fast, 5000, 2000, 3000},
                           Row{StreamSelectionSpeed::balanced, 8000, 4000, 4000},
                           Row{StreamSelectionSpeed::thorough, 20000, 8000, 12000}}) {
        // In these rows the deadline equals the total less the probe reserve, for example 5000 -
        // 2000 = 3000 for fast.
        const auto timing = StreamSelectionTiming::of(row.speed);
        EXPECT_EQ(timing.totalBudgetMs, row.total);
        EXPECT_EQ(timing.probeReserveMs, row.reserve);
        EXPECT_EQ(timing.discoveryDeadlineMs(), row.deadline);
    }
    // The subtraction would leave only 2000 ms here, so half of 10000 is used instead: a large
    // reserve cannot squeeze discovery below half the budget.
    EXPECT_EQ((StreamSelectionTiming{10000, 8000}.discoveryDeadlineMs()), 5000);  // half the total wins
}

TEST(StreamSelectionRecordsTest, TextFormsAndStatusMap) {
    // The first list holds the statuses under their display keys, the second maps a source's id or
    // label to such a key. Both "rerezo" and "Rerezo" thus reach one entry, while keys() returns
    // just the display keys in order.
    SourceStatusMap statuses({{"Rerezo", SourceProbeStatus::ready}, {"dezo", SourceProbeStatus::failed}},
                             {{"rerezo", "Rerezo"}, {"Rerezo", "Rerezo"}, {"dezo", "dezo"}});
    EXPECT_EQ(statuses.value("rerezo"), SourceProbeStatus::ready);  // an alias
    EXPECT_EQ(statuses.value("dezo"), SourceProbeStatus::failed);
    EXPECT_FALSE(statuses.value("vevara"));
    EXPECT_TRUE(statuses.containsKey("rerezo"));
    EXPECT_EQ(statuses.keys(), (QStringList{"Rerezo", "dezo"}));

    StreamSelectionProgress p{StreamSelectionStage::probing, 0, 7, statuses, QStringLiteral("Rerezo")};
    EXPECT_EQ(p.toString(), "StreamSelectionProgress(StreamSelectionStage.probing, 0/7, active: Rerezo, statuses: "
                            "{Rerezo: SourceProbeStatus.ready, dezo: SourceProbeStatus.failed})");
    // The rate is 3 MB of 1048576 bytes plus 5243 bytes, about 3.005 MB, just enough to round up
    // to 3.01.
    StreamSelectionOutcome outcome{variant("https://a.example/x.m3u8", 720), false, 3 * 1048576.0 + 5243, {}};
    outcome.variant.sourceId = "dezo";
    EXPECT_EQ(outcome.toString(), "StreamSelectionOutcome(dezo, 720p, 3.01 MB/s, degraded: false)");
    outcome.variant.height.reset();
    outcome.degraded = true;
    // The first 32 characters end right after "?p,", the form used when the height is unknown.
    EXPECT_EQ(outcome.toString().left(32), "StreamSelectionOutcome(dezo, ?p,");
    EXPECT_STREQ(StreamProbeCancelledException().what(), "StreamProbeCancelledException");
}

TEST_F(RaceTest, WinnerComesBackWithItsSessionAndEveryOtherSessionIsClosed) {
    // The first three sessions belong to variants that the sources hand out; the fourth is the one
    // the engine opens for its winner. All of them are in the ledger before the race, so a
    // forgotten close shows up as an open session.
    const QString a1 = engine->openSession(), a2 = engine->openSession(), b1 = engine->openSession();
    const QString won = engine->openSession();
    // The poster's upper-case extension and query string check that the image filter copes with
    // both. Dezo answers 80 ms sooner and repeats Rerezo's 1080 URL, so the test also shows that
    // arrival order does not decide which copy is kept.
    auto s = selector({makeSource(app, {"rerezo", "Rerezo", 120, {variant("https://a.example/1080.m3u8", 1080, a1),
                                                                  variant("https://a.example/poster.JPG?x=1", {}, a2)}}),
                       makeSource(app, {"dezo", "Dezo", 40, {variant("https://b.example/720.m3u8", 720, b1),
                                                            variant("https://a.example/1080.m3u8", 1080)}})});
    // The reply opens a local address, so only its upstream URL can lead back to Dezo's 720
    // variant. The height of 720 and the rank of 1, the source's position in the list, come from
    // that match.
    engine->onSelect = [&](const SelectFastestRequest &) {
        return answer("dezo", "http://127.0.0.1:7000/s/p/master.m3u8", "https://b.example/720.m3u8", won);
    };
    const auto outcome = runRace(s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->variant.sourceId, "dezo");
    EXPECT_EQ(outcome->variant.label, "Dezo");
    EXPECT_EQ(outcome->variant.url, "http://127.0.0.1:7000/s/p/master.m3u8");
    EXPECT_EQ(outcome->variant.height, 720);
    EXPECT_EQ(outcome->variant.priorityRank, 1);
    EXPECT_EQ(outcome->variant.sessionId, won);
    EXPECT_EQ(outcome->sessionId, won);
    EXPECT_FALSE(outcome->degraded);
    // Only the handed-over session stays; the poster's session went as soon as it was filtered.
    EXPECT_EQ(engine->openSessions(), QStringList{won});

    // What the engine got: no image URL, one variant per URL (the first), the race's settings.
    ASSERT_EQ(engine->selections.size(), 1);
    const SelectFastestRequest &request = engine->selections[0];
    QStringList urls;
    for (const auto &dto : request.sources) urls.append(dto.sourceId + " " + dto.url);
    EXPECT_EQ(urls, (QStringList{"rerezo https://a.example/1080.m3u8", "dezo https://b.example/720.m3u8"}));
    EXPECT_EQ(request.sources[0].headers.value("Referer"), "https://site.example/");
    EXPECT_EQ(request.speed, TavroSelectionSpeed::fast);
    EXPECT_EQ(request.preferredResolution, 1080);
    EXPECT_EQ(request.stage1Concurrency, 16);
    // Both sources answered by 120 ms, so the engine gets the rest of the 5 s.
    EXPECT_EQ(request.budgetMs, 5000 - 120);

    // The stages as the dialog sees them.
    const auto *probing = firstOf(StreamSelectionStage::probing);
    ASSERT_TRUE(probing);
    EXPECT_EQ(probing->completed, 0);
    // Four variants were scripted. The poster is gone before the count and the repeated URL is
    // still in it, which leaves 3.
    EXPECT_EQ(probing->total, 3);  // variants counted before de-duplication
    EXPECT_EQ(progress.last().stage, StreamSelectionStage::verifying);
    EXPECT_EQ(progress.last().completed, 3);
    EXPECT_EQ(progress.last().statuses.value("rerezo"), SourceProbeStatus::ready);
    // The scripted engine answers without using fake time, so the total is just the 120 ms of
    // discovery.
    EXPECT_EQ(telemetry(), QStringList{"[STREAMSEL] label=movie:Heat speed=fast source=dezo degraded=false mbps=2.00 "
                                       "totalMs=120 sources=2 variants=3"});
}

TEST_F(RaceTest, DiscoveryEndsAtTheSpeedsDeadlineAndTheEngineGetsTheRestOfTheBudget) {
    struct Row {
        StreamSelectionSpeed speed;
        qint64 deadline, total;
    };
    for (const Row &row : {Row{StreamSelectionSpeed::fast, 3000, 5000}, Row{StreamSelectionSpeed::balanced, 4000, 8000},
                           Row{StreamSelectionSpeed::thorough, 12000, 20000}}) {
        SCOPED_TRACE(storageName(row.speed).toStdString());
        // The fixture keeps reports and selections from the previous speed, which would satisfy
        // the checks below too early.
        progress.clear();
        engine->selections.clear();
        const qint64 start = app.time->monotonicMs();
        const QString late = engine->openSession();
        // The slow source needs 60 s, longer than any deadline in the table, and has no label, so
        // its status has to be kept under its id.
        auto s = selector({makeSource(app, {"dezo", "Dezo", 50, {variant("https://b.example/a.m3u8", 720)}}),
                           makeSource(app, {"slow", "", 60000, {variant("https://slow.example/a.m3u8", 1080, late)}})},
                          row.speed);
        engine->onSelect = [](const SelectFastestRequest &r) { return answer("dezo", r.sources[0].url, r.sources[0].url); };
        auto out = startRace(s);
        // Stopping one step short and then taking that step pins the deadline from both sides:
        // discovery may end neither before it nor after it.
        app.time->advance(row.deadline - 10);
        EXPECT_FALSE(firstOf(StreamSelectionStage::probing)) << "discovery still waits for the slow source";
        app.time->advance(10);
        ASSERT_TRUE(out->done);
        ASSERT_EQ(engine->selections.size(), 1);
        // For fast this is 5000 - 3000 = 2000 ms, for balanced 4000 and for thorough 8000.
        EXPECT_EQ(engine->selections[0].budgetMs, row.total - row.deadline);
        const auto *probing = firstOf(StreamSelectionStage::probing);
        ASSERT_TRUE(probing);
        EXPECT_EQ(probing->statuses.value("slow"), SourceProbeStatus::failed);  // keyed by id: no label
        EXPECT_EQ(out->get()->variant.sourceId, "dezo");
        // The slow source answers long after: its session is closed by the race it came too late for.
        EXPECT_EQ(engine->openSessions(), QStringList{late});
        // The slow answer is due 60 s after the start, so this passes it by the length of the
        // deadline. The race is long over by then and must still close the session that arrives.
        app.time->advance(60000);
        EXPECT_EQ(engine->openSessions(), QStringList());
        EXPECT_EQ(app.time->monotonicMs() - start, row.deadline + 60000);
    }
    // One line per speed: the late answers add none.
    EXPECT_EQ(telemetry().size(), 3);
}

TEST_F(RaceTest, NoMoreLookupsRunAtOnceThanTheConcurrency) {
    auto lookups = std::make_shared<Lookups>();
    QList<PlaybackSource> sources;
    for (int i = 0; i < 10; ++i) {
        // The delays rise from 100 to 190 ms, so look-ups end one after another and each end lets
        // the next source start. The last one finishes at about 320 ms, far inside the 3 s
        // deadline, so all ten get their turn.
        sources.append(makeSource(app, {QString("s%1").arg(i), QString("S%1").arg(i), 100 + 10 * i,
                                        {variant(QString("https://h%1.example/a.m3u8").arg(i), 720)}},
                                  lookups));
    }
    // A television with 4 processors gets 6 look-ups at once, and the engine is given the same 6
    // for its first stage.
    auto tv = selector(sources, StreamSelectionSpeed::fast, true, 4, ui::DeviceTier::television);
    EXPECT_EQ(tv->concurrency(), 6);
    engine->onSelect = [](const SelectFastestRequest &r) { return answer("s0", r.sources[0].url, r.sources[0].url); };
    ASSERT_TRUE(runRace(tv));
    EXPECT_EQ(lookups->most, 6);
    EXPECT_EQ(lookups->started.size(), 10);
    EXPECT_EQ(engine->selections[0].stage1Concurrency, 6);

    // Three sources on a desktop with 64 processors: only three workers start.
    auto few = std::make_shared<Lookups>();
    QList<PlaybackSource> three;
    for (int i = 0; i < 3; ++i) three.append(makeSource(app, {QString("t%1").arg(i), "", 50, {variant(QString("https://t%1.example/a").arg(i))}}, few));
    // The bound is 48 here, but the engine's first stage still gets 16, so the two values part on
    // a large machine.
    auto d = selector(three, StreamSelectionSpeed::fast, true, 64);
    EXPECT_EQ(d->concurrency(), 48);
    // The scripted reply is still the one from above and names "s0", a source this race does not
    // have. The winner is found by its upstream URL alone.
    ASSERT_TRUE(runRace(d));
    EXPECT_EQ(few->most, 3);
    EXPECT_EQ(engine->selections.last().stage1Concurrency, 16);
    EXPECT_TRUE(app.log->linesStartingWith("[STREAMSEL] enumeration ").contains(
        "[STREAMSEL] enumeration concurrency=48 tier=desktop processors=64 sources=3"));
}

TEST_F(RaceTest, SourcesWithoutUsableVariantsAreResolvedOrFail) {
    PlaybackResolveResult resolved;
    resolved.url = "https://r.example/stream.m3u8";
    resolved.headers = {{"User-Agent", "UA"}};
    resolved.sessionId = engine->openSession();
    resolved.malId = 21;
    // This session comes with a picture, so it has to be closed although its source never yields a
    // playable variant.
    const QString imageSession = engine->openSession();
    QList<PlaybackSource> sources{
        // Only pictures: counts as failed, the resolver is not asked.
        makeSource(app, {"pics", "Pics", 0, {variant("https://p.example/a.webp", {}, imageSession)}, false,
                         PlaybackResolveResult{"https://should-not.example/x", {}, {}, {}, {}}}),
        // Variants fail: resolved instead.
        makeSource(app, {"broken", "Broken", 0, {}, true, resolved}),
        // Empty variants and no working resolver: failed.
        makeSource(app, {"empty", "Empty", 0, {}}),
    };
    // A detailed resolver is preferred to the plain one.
    PlaybackSource anime = makeSource(app, {"artemis", "Artemis", 0, {}, false, std::nullopt, false});
    DetailedResolveResult detailed;
    detailed.url = "https://anime.example/ep.m3u8";
    detailed.subtitles = {SubtitleTrack{}};
    // This source has no variants callback and its plain resolver throws, so it can become ready
    // only through this one.
    anime.resolveDetailed = [detailed](int) { return resolveDetailedNow(detailed); };
    sources.append(anime);

    auto s = selector(sources);
    // The reply repeats the resolved URL and brings no session, so the address, headers, malId and
    // session of the outcome all have to come from the resolver's result.
    engine->onSelect = [](const SelectFastestRequest &) {
        return answer("broken", "https://r.example/stream.m3u8", "https://r.example/stream.m3u8");
    };
    const auto outcome = runRace(s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->variant.url, "https://r.example/stream.m3u8");
    EXPECT_EQ(outcome->variant.malId, 21);
    EXPECT_EQ(outcome->variant.headers.value("User-Agent"), "UA");
    // No new session from the engine: the variant's own session is handed over.
    EXPECT_EQ(outcome->ownedSessionId(), resolved.sessionId);
    EXPECT_EQ(engine->openSessions(), QStringList{*resolved.sessionId});

    QStringList urls;
    for (const auto &dto : engine->selections[0].sources) urls.append(dto.url);
    EXPECT_EQ(urls, (QStringList{"https://r.example/stream.m3u8", "https://anime.example/ep.m3u8"}));
    // The map is asked by label for two sources and by id for "broken", which shows that either
    // name finds the status.
    const auto &final = progress.last().statuses;
    EXPECT_EQ(final.value("Pics"), SourceProbeStatus::failed);
    EXPECT_EQ(final.value("broken"), SourceProbeStatus::ready);
    EXPECT_EQ(final.value("Empty"), SourceProbeStatus::failed);
    EXPECT_EQ(final.value("artemis"), SourceProbeStatus::ready);
}

// The cases go from the closest match to none: source with upstream URL, source with the URL to
// open, upstream URL under another source, then a variant made up from the reply. Each row lists
// what the outcome must show.
TEST_F(RaceTest, WinnerMapping) {
    struct Case {
        const char *name;
        SelectionOutcome answer;
        QString sourceId, label, url;
        std::optional<qint64> height;
        qint64 rank;
    };
    const QString proxy = "http://127.0.0.1:7000/s/x/master.m3u8";
    const std::vector<Case> cases{
        {"source and upstream URL", answer("b", proxy, "https://shared.example/v.m3u8", "w1"), "b", "Bee", proxy, 480, 1},
        {"source and URL to open", answer("b", "https://shared.example/v.m3u8", "https://elsewhere.example/", {}), "b",
         "Bee", "https://shared.example/v.m3u8", 480, 1},
        {"upstream URL of another source", answer("zzz", proxy, "https://a.example/only-a.m3u8", "w2"), "a", "Ay", proxy, 720, 0},
        {"nothing matches: synthetic", answer("b", proxy, "https://unknown.example/", "w3"), "b", "Bee", proxy, 360, 0},
        {"unknown source: its id as label", answer("ghost", proxy, "https://unknown.example/", {}), "ghost", "ghost", proxy, 360, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources offer this URL, at 720 in "a" and 480 in "b". The engine receives it once,
        // yet a win for "b" must give 480 and rank 1, so the match has to look at the variants
        // from before duplicates were dropped.
        StreamVariant shared = variant("https://shared.example/v.m3u8", 720);
        auto s = selector({makeSource(app, {"a", "Ay", 0, {shared, variant("https://a.example/only-a.m3u8", 720)}}),
                           makeSource(app, {"b", "Bee", 0, {variant("https://shared.example/v.m3u8", 480)}})});
        SelectionOutcome scripted = c.answer;
        // The reply's own height counts only when no variant matches. Matched rows keep 720 or
        // 480, and 360 marks the made-up ones, which also get rank 0.
        scripted.height = 360;
        engine->onSelect = [scripted](const SelectFastestRequest &) { return scripted; };
        const auto outcome = runRace(s);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->variant.sourceId, c.sourceId);
        EXPECT_EQ(outcome->variant.label, c.label);
        EXPECT_EQ(outcome->variant.url, c.url);
        EXPECT_EQ(outcome->variant.height, c.height);
        EXPECT_EQ(outcome->variant.priorityRank, c.rank);
        // These variants carry no sessions, so whatever is found here came from the engine's
        // reply.
        EXPECT_EQ(outcome->variant.sessionId, c.answer.sessionId);
        if (c.answer.sessionId) {
            // The engine's winner session belongs to the caller now.
            EXPECT_EQ(outcome->sessionId, c.answer.sessionId);
        }
    }
}

TEST_F(RaceTest, EngineFailureOrAbsencePlaysTheFirstOfTheProbingOrderDegraded) {
    for (bool withEngine : {true, false}) {
        SCOPED_TRACE(withEngine ? "engine fails" : "no engine");
        // The expected lists below follow this opening order, not the order in which the variants
        // are offered.
        const QString s480 = engine->openSession(), s1080 = engine->openSession(), s720 = engine->openSession();
        // The preferred 1080 variant is the last one of the second source, so simply taking the
        // first answer or the first source would fail the test.
        auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/480", 480, s480)}}),
                           makeSource(app, {"b", "B", 0, {variant("https://b.example/720", 720, s720),
                                                         variant("https://b.example/1080", 1080, s1080)}})},
                          StreamSelectionSpeed::balanced, withEngine);
        engine->onSelect = nullptr;  // fails
        const auto outcome = runRace(s);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->degraded);
        EXPECT_EQ(outcome->bytesPerSec, 0);
        // The engine opened nothing, so the outcome has no session of its own and ownedSessionId()
        // falls back to the variant's.
        EXPECT_FALSE(outcome->sessionId);
        EXPECT_EQ(outcome->variant.url, "https://b.example/1080");
        EXPECT_EQ(outcome->ownedSessionId(), s1080);
        // With an engine, every other session is closed; without one nothing can be closed.
        EXPECT_EQ(engine->openSessions(), withEngine ? QStringList{s1080} : (QStringList{s480, s1080, s720}));
        // The second round adds its own line to the same log, so only the last one belongs to the
        // current case.
        EXPECT_TRUE(telemetry().last().contains("source=b degraded=true mbps=0.00"));
        // Clean the ledger for the next round.
        for (const QString &id : engine->openSessions()) {
            auto closing = engine->closeSession(id);
        }
    }
}

TEST_F(RaceTest, NoVariantsAtAllEndsAfterDiscoveryWithoutTheEngine) {
    // One look-up throws and the other answers with an empty list after 30 ms. Both resolvers fail
    // too, so nothing is left to probe and the total is those 30 ms.
    auto s = selector({makeSource(app, {"a", "A", 0, {}, true}), makeSource(app, {"b", "B", 30, {}})});
    EXPECT_FALSE(runRace(s));
    EXPECT_TRUE(engine->selections.isEmpty());
    // The probing stage is never reported when there is nothing to probe.
    EXPECT_EQ(progress.last().stage, StreamSelectionStage::discovering);
    EXPECT_EQ(progress.last().statuses.value("A"), SourceProbeStatus::failed);
    EXPECT_EQ(progress.last().statuses.value("B"), SourceProbeStatus::failed);
    EXPECT_EQ(telemetry(), QStringList{"[STREAMSEL] label=movie:Heat speed=fast source=none degraded=false mbps=0.00 "
                                       "totalMs=30 sources=2 variants=0"});

    // No sources at all.
    progress.clear();
    // Even an empty race writes its telemetry line, which makes two in this test.
    EXPECT_FALSE(runRace(selector({})));
    EXPECT_EQ(telemetry().size(), 2);
}

TEST_F(RaceTest, OneVariantStillAsksTheEngine) {
    // A single candidate leaves nothing to compare, but it still has to be measured, so the race
    // may not take a shortcut around the engine.
    auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/only")}})});
    engine->onSelect = [](const SelectFastestRequest &r) { return answer("a", r.sources[0].url, r.sources[0].url, {}, true); };
    const auto outcome = runRace(s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(engine->selections.size(), 1);
    EXPECT_TRUE(outcome->degraded);  // the engine's own verdict is passed on
}

TEST_F(RaceTest, TwoSourcesWithOneLabelShareOneStatus) {
    // Both answer without delay, so "a" becomes ready before "b" fails, and the shared entry ends
    // as failed although "a" can be played and wins.
    auto s = selector({makeSource(app, {"a", "Same", 0, {variant("https://a.example/1")}}),
                       makeSource(app, {"b", "Same", 0, {}})});
    engine->onSelect = [](const SelectFastestRequest &r) { return answer("a", r.sources[0].url, r.sources[0].url); };
    ASSERT_TRUE(runRace(s));
    const auto &statuses = progress.last().statuses;
    EXPECT_EQ(statuses.keys(), QStringList{"Same"});
    EXPECT_EQ(statuses.value("Same"), SourceProbeStatus::failed);  // the later source wrote last
    // There is one entry, but each id still leads to it.
    EXPECT_TRUE(statuses.containsKey("a"));
    EXPECT_TRUE(statuses.containsKey("b"));
}

TEST_F(RaceTest, CancellingDuringDiscoveryClosesWhatAnsweredAndWhatAnswersLater) {
    const QString early = engine->openSession(), late = engine->openSession();
    // The cancel at 100 ms falls between the two answers: "a" has already handed over its session
    // at 20 ms, while "b" brings its own only at 500 ms.
    auto s = selector({makeSource(app, {"a", "A", 20, {variant("https://a.example/1", 720, early)}}),
                       makeSource(app, {"b", "B", 500, {variant("https://b.example/1", 720, late)}})});
    CancelToken token;
    auto out = startRace(s, token);
    app.time->advance(100);
    token.cancel("Fastest-stream dialog closed");
    app.time->advance(10);
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->get());
    EXPECT_TRUE(engine->selections.isEmpty());
    // The first session is closed when the race ends. The second cannot be closed yet, because its
    // source has not answered.
    EXPECT_EQ(engine->openSessions(), QStringList{late});
    // The clock goes from 110 to 610 ms, past the late answer, which the finished race must still
    // clean up.
    app.time->advance(500);
    EXPECT_EQ(engine->openSessions(), QStringList());
    // The race ends on the 10 ms step after the cancel, hence 110. A cancelled race reports no
    // variants, although one source had answered.
    EXPECT_EQ(telemetry(), QStringList{"[STREAMSEL] label=movie:Heat speed=fast source=none degraded=false mbps=0.00 "
                                       "totalMs=110 sources=2 variants=0"});

    // A token cancelled before the start: nothing is asked at all.
    CancelToken already;
    already.cancel();
    auto lookups = std::make_shared<Lookups>();
    auto none = startRace(selector({makeSource(app, {"c", "C", 0, {variant("https://c.example/")}}, lookups)}), already);
    // No time was advanced, so the race must have ended within the call itself.
    ASSERT_TRUE(none->done);
    EXPECT_FALSE(none->get());
    EXPECT_TRUE(lookups->started.isEmpty());
    // A race cancelled before it starts still writes its line.
    EXPECT_EQ(telemetry().size(), 2);
}

TEST_F(RaceTest, CancellingDuringTheSpeedTestWaitsForTheEngineThenClosesEverything) {
    const QString a = engine->openSession(), b = engine->openSession(), winner = engine->openSession();
    auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/1", 720, a)}}),
                       makeSource(app, {"b", "B", 0, {variant("https://b.example/1", 1080, b)}})});
    // The engine now keeps each selection pending until releaseSelections(), which lets the cancel
    // fall in the middle of the speed test.
    engine->holdSelect = true;
    engine->onSelect = [&](const SelectFastestRequest &) { return answer("b", "http://127.0.0.1/s/w", "https://b.example/1", winner); };
    CancelToken token;
    auto out = startRace(s, token);
    app.time->advance(10);
    ASSERT_EQ(engine->heldSelections(), 1);
    token.cancel();
    app.time->advance(1000);
    EXPECT_FALSE(out->done) << "the race waits for the engine's answer";
    // Nothing may be closed while the engine still works with the variants. The waiting also lets
    // the race learn of the winner's session, which it could not close otherwise.
    EXPECT_EQ(engine->closeCount(), 0);
    engine->releaseSelections();
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->get());
    // The reply arrives after the cancel, so the session it brings has to be closed along with
    // those of both variants.
    EXPECT_EQ(engine->openSessions(), QStringList());
    EXPECT_EQ(telemetry().size(), 1);
    EXPECT_TRUE(telemetry()[0].contains("source=none") && telemetry()[0].endsWith("variants=0"));
}

TEST_F(RaceTest, FailedClosesAreLoggedAndTheWalkGoesOn) {
    const QString a = engine->openSession(), b = engine->openSession(), c = engine->openSession();
    // Closing this session fails. It belongs to the first variant, so the two behind it show
    // whether the clean-up carries on.
    engine->failingClose = a;
    auto s = selector({makeSource(app, {"x", "X", 0, {variant("https://x.example/1", 1080, a), variant("https://x.example/2", 720, b),
                                                     variant("https://x.example/3", 480, c)}})});
    engine->onSelect = [](const SelectFastestRequest &) { return answer("x", "https://x.example/3", "https://x.example/3"); };
    const auto outcome = runRace(s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ownedSessionId(), c);
    // The winner keeps its session and the second one was closed despite the failure before it.
    // The ledger does not list the first as open either, although closing it failed.
    EXPECT_EQ(engine->openSessions(), QStringList{c});
    EXPECT_TRUE(app.log->lines().contains("[STREAMSEL] close enumerated session " + a + " failed: TavroEngineException(7): failed to close session " + a));
}

TEST_F(RaceTest, QuickCheck) {
    // A confirmed (not degraded) answer: the outcome, other sessions closed.
    {
        const QString s1 = engine->openSession(), s2 = engine->openSession(), won = engine->openSession();
        // Both sources share one record, so a look-up of "a" would show up next to the expected
        // "b".
        auto lookups = std::make_shared<Lookups>();
        auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/1", 1080, s1)}}, lookups),
                           makeSource(app, {"b", "B", 0, {variant("https://b.example/1", 720, s2)}}, lookups)});
        engine->onSelect = [&](const SelectFastestRequest &r) {
            return answer("b", "http://127.0.0.1/s/b", r.sources[0].url, won);
        };
        const auto outcome = finish(s->quickCheck("b"));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->variant.sourceId, "b");
        EXPECT_EQ(lookups->started, QStringList{"b"});
        EXPECT_FALSE(engine->selections.last().budgetMs);  // no budget: the engine's own rule
        EXPECT_EQ(engine->selections.last().sources.size(), 1);
        EXPECT_EQ(engine->openSessions(), (QStringList{s1, won}));  // "a" was never asked
        // The next block expects an empty ledger, so what this one leaves open has to be closed
        // first.
        auto c1 = engine->closeSession(s1);
        auto c2 = engine->closeSession(won);
    }
    // Degraded: nothing, and no session left open (the engine's winner session included).
    {
        const QString s1 = engine->openSession(), won = engine->openSession();
        auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/1", 1080, s1)}})});
        // The last argument marks the reply as degraded. It still carries a session, which has to
        // be closed too because no outcome is handed to the caller.
        engine->onSelect = [&](const SelectFastestRequest &r) { return answer("a", "http://p/", r.sources[0].url, won, true); };
        EXPECT_FALSE(finish(s->quickCheck("a")));
        EXPECT_EQ(engine->openSessions(), QStringList());
    }
    // Engine failure, and a key nobody has.
    {
        const QString s1 = engine->openSession();
        auto s = selector({makeSource(app, {"a", "A", 0, {variant("https://a.example/1", 1080, s1)}})});
        // With no scripted reply the selection fails. quickCheck() then answers with nothing
        // instead of falling back to a degraded outcome as a race does.
        engine->onSelect = nullptr;
        EXPECT_FALSE(finish(s->quickCheck("a")));
        EXPECT_EQ(engine->openSessions(), QStringList());
        EXPECT_FALSE(finish(s->quickCheck("nobody")));
    }
    EXPECT_TRUE(telemetry().isEmpty()) << "only races write telemetry";
}

TEST_F(RaceTest, BestVariantForPicksByResolutionWithoutAProbe) {
    const QString s720 = engine->openSession(), s1080 = engine->openSession(), s2160 = engine->openSession();
    // The wanted 1080 variant is neither the first nor the highest, so picking by position or by
    // size alone would fail.
    PlaybackSource keyed = makeSource(app, {"artemis", "Artemis", 0, {variant("https://a.example/720", 720, s720),
                                                                     variant("https://a.example/2160", 2160, s2160),
                                                                     variant("https://a.example/1080", 1080, s1080)}});
    // The key now differs from the id, so the call below can succeed only by matching the key.
    keyed.key = "anime-artemis";
    auto s = selector({keyed});
    const auto best = finish(s->bestVariantFor("anime-artemis"));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->url, "https://a.example/1080");
    EXPECT_EQ(best->sessionId, s1080);
    // The chosen variant keeps its session for the caller; the other two are closed although no
    // race took place.
    EXPECT_EQ(engine->openSessions(), QStringList{s1080});
    EXPECT_TRUE(engine->selections.isEmpty());
    // The source's id matches too.
    PlaybackSource plain = makeSource(app, {"artemis", "Artemis", 0, {variant("https://a.example/480", 480)}});
    plain.key = "anime-artemis";
    // A lone variant below the preferred height is accepted rather than refused.
    EXPECT_EQ(finish(selector({plain})->bestVariantFor("artemis"))->url, "https://a.example/480");
    EXPECT_FALSE(finish(s->bestVariantFor("dezo")));
}

TEST(FakeStreamSelectorTest, AnswersWhatWasScriptedAndEndsAHeldRaceOnCancel) {
    FakeApp app;
    auto fake = std::make_shared<testing::FakeStreamSelector>(app.container, StreamSelectorOptions{});
    StreamSelectionOutcome outcome{variant("https://a.example/"), false, 1, {}};
    fake->raceOutcome = outcome;
    // Without the hold the race could end inside select(), and the test could not look at it while
    // it runs.
    fake->holdRace = true;
    QList<StreamSelectionProgress> seen;
    fake->raceProgress = {StreamSelectionProgress{}};
    CancelToken token;
    auto out = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
    auto runner = testing::captureInto(fake->select(token, [&](const auto &p) { seen.append(p); }), out);
    // The scripted report arrives during the call itself, before the race is let go.
    EXPECT_EQ(seen.size(), 1);
    EXPECT_FALSE(out->done);
    fake->finishRace();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->get(), outcome);

    // The second race reuses the token, which is not cancelled yet, and passes no progress
    // callback.
    fake->holdRace = true;
    auto cancelled = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
    auto second = testing::captureInto(fake->select(token, {}), cancelled);
    EXPECT_EQ(fake->runningRaces(), 1);
    token.cancel();
    // Cancelling ends the held race at once, with no clock step in between.
    ASSERT_TRUE(cancelled->done);
    EXPECT_FALSE(cancelled->get());
    EXPECT_TRUE(fake->raceCancelled);
    EXPECT_EQ(fake->calls, (QStringList{"select", "select"}));
}

} // namespace
} // namespace tavro::app
