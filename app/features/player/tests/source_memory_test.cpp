// The player's source memories and its recovery decision: the stream-source cache key, the session memory
// per media category, demoting failing sources, one stored failure per source key and start-up, and the
// fall-back / retry / error sequence.

#include "core/stores/testing/store_fixture.h"
#include "features/player/playback/source_memory.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::run;

PlaybackSource source(const char *id, std::optional<QString> key = {}) {
    PlaybackSource s;
    s.id = QString::fromLatin1(id);
    s.key = std::move(key);
    return s;
}

TEST(SourceMemory, TheCacheKeyNamesTheTitleByItsFirstKnownId) {
    EXPECT_EQ(streamSourceCacheKey(0, "77", 31, "movie", 1001), "movie:1001:0");
    EXPECT_EQ(streamSourceCacheKey(4, "77", 31, "anime", std::nullopt), "anime:31:4");
    EXPECT_EQ(streamSourceCacheKey(2, "77", std::nullopt, "tv", std::nullopt), "tv:77:2");
    EXPECT_EQ(streamSourceCacheKey(0, std::nullopt, std::nullopt, "sports", std::nullopt), "sports:none:0");
}

TEST(SourceMemory, TheSessionMemoryKeepsOneKeyPerCategory) {
    SessionSourceMemory memory;
    memory.remember(MediaCategory::movie, "dezo");
    memory.remember(MediaCategory::movie, "vevara");
    memory.remember(MediaCategory::tv, "");
    memory.remember(std::nullopt, "x");
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "vevara");
    EXPECT_EQ(memory.remembered(MediaCategory::tv), std::nullopt);
    memory.forget(MediaCategory::movie);
    EXPECT_EQ(memory.remembered(MediaCategory::movie), std::nullopt);
    EXPECT_TRUE(sourceMatches(source("hd", "anubis"), "anubis"));
    EXPECT_TRUE(sourceMatches(source("hd", "anubis"), "hd"));
    EXPECT_FALSE(sourceMatches(source("hd", "anubis"), "sd"));
}

TEST(SourceMemory, SourcesWithTwoFailuresMoveToTheEndInTheirOrder) {
    const QHash<QString, int> failures{{"b", 2}, {"c", 1}, {"shared", 3}};
    const auto demoted = demoteFailingSources(
        {source("a"), source("b"), source("c"), source("d", "shared"), source("e")},
        [&](const QString &key) { return failures.value(key); });
    QStringList ids;
    for (const auto &s : demoted) ids.append(s.id);
    EXPECT_EQ(ids, (QStringList{"a", "c", "e", "b", "d"}));
}

TEST(SourceMemory, OneFailureIsRecordedPerKeyAndStartUp) {
    auto attempt = std::make_shared<QSet<QString>>();
    QStringList recorded;
    auto record = [&recorded](QString key) -> QCoro::Task<> {
        recorded.append(key);
        co_return;
    };
    run(recordFailureOncePerEvent(attempt, source("hd", "anubis"), record));
    run(recordFailureOncePerEvent(attempt, source("sd", "anubis"), record));
    run(recordFailureOncePerEvent(attempt, source("other"), record));
    EXPECT_EQ(recorded, (QStringList{"anubis", "other"}));
}

TEST(SourceMemory, AfterAFailureOneFallbackThenOneRetryThenTheError) {
    PlaybackRecoveryTracker tracker;
    EXPECT_EQ(tracker.decide(true), PlaybackRecovery::fallbackSource);
    EXPECT_EQ(tracker.decide(true), PlaybackRecovery::retrySource);
    EXPECT_EQ(tracker.decide(true), PlaybackRecovery::surfaceError);
    EXPECT_EQ(tracker.decide(false), PlaybackRecovery::surfaceError);
    tracker.reset();
    EXPECT_EQ(tracker.decide(false), PlaybackRecovery::retrySource);
    tracker.reset();
    tracker.markFallbackUsed();
    EXPECT_EQ(tracker.decide(true), PlaybackRecovery::retrySource);
    EXPECT_EQ(textForm(PlaybackRecovery::surfaceError), "PlaybackRecovery.surfaceError");
}

class ForgetSource : public testing::StoreFixture {};

TEST_F(ForgetSource, ASourceIsForgottenAsRememberedAndPreferredOnlyWhenItIsThem) {
    start();
    SessionSourceMemory memory;
    memory.remember(MediaCategory::tv, "vevara");
    run(service->setPreferredStreamSource("tv:5:0", "vevara"));
    forgetRememberedSourceIfMatched("tv:5:0", "tv", memory, *service, source("dezo"), app.container.log());
    EXPECT_EQ(memory.remembered(MediaCategory::tv), "vevara");
    forgetRememberedSourceIfMatched("tv:5:0", "trailer", memory, *service, source("vevara"), app.container.log());
    EXPECT_EQ(memory.remembered(MediaCategory::tv), "vevara");  // no category: nothing
    forgetRememberedSourceIfMatched("tv:5:0", "tv", memory, *service, source("vevara"), app.container.log());
    EXPECT_EQ(memory.remembered(MediaCategory::tv), std::nullopt);
    for (int i = 0; i < 100 && service->getPreferredStreamSource("tv:5:0"); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(service->getPreferredStreamSource("tv:5:0"), std::nullopt);
}

} // namespace
} // namespace tavro::app
