/*
 * Checks a family of shared entries made on demand, one per key, and how long each stays. Watching
 * a key returns a handle that holds its entry; once the last handle goes, the entry is dropped at
 * once or after a keep-alive time. The fake clock drives that time by hand, and a serial number
 * from the factory shows whether a watcher got an old entry or a new one.
 */
#include "core/provider_family.h"
#include "core/testing/fake_time.h"

#include <gtest/gtest.h>

#include <QString>

#include <compare>

namespace tavro::app {
namespace {

struct TitleKey {
    QString mediaType;
    int id = 0;
    // QString has < and == but no <=>: naming the result type lets the compiler build it from those.
    std::weak_ordering operator<=>(const TitleKey &) const = default;
    bool operator==(const TitleKey &) const = default;
};

struct Details {
    TitleKey key;
    int serial;
};

class ProviderFamilyTest : public ::testing::Test {
protected:
    using Family = ProviderFamily<TitleKey, Details>;
    // Each call raises m_created, so the first entry made in a test has serial 1, the next serial
    // 2, whatever its key.
    Family::Factory factory() {
        return [this](const TitleKey &key) { return std::make_shared<Details>(Details{key, ++m_created}); };
    }
    testing::FakeTime m_time;
    int m_created = 0;
    // Both keys use id 42, so only the media type keeps their entries apart.
    const TitleKey movie{QStringLiteral("movie"), 42};
    const TitleKey show{QStringLiteral("tv"), 42};
};

TEST_F(ProviderFamilyTest, EntriesAreSharedPerKeyAndReleasedWithTheLastWatcher) {
    Family family(m_time, factory());
    {
        auto a = family.watch(movie);
        auto b = family.watch(movie);
        auto c = family.watch(show);
        EXPECT_EQ(a.entry(), b.entry());
        EXPECT_NE(a.entry(), c.entry());
        EXPECT_EQ(a->key, movie);
        // Three watches but two keys, so the factory ran twice.
        EXPECT_EQ(m_created, 2);
        a = Family::Handle();  // one of two watchers gone: the entry stays
        EXPECT_EQ(family.peek(movie), b.entry());
    }
    EXPECT_EQ(family.size(), 0);
    EXPECT_EQ(family.watch(movie)->serial, 3);  // a fresh one
}

TEST_F(ProviderFamilyTest, KeepAliveHoldsAnUnwatchedEntryForItsTime) {
    Family family(m_time, factory(), Family::KeepAlive{300});
    { auto held = family.watch(movie); }
    m_time.advance(299);
    {
        auto again = family.watch(movie);  // back in time: same entry, timer stopped
        EXPECT_EQ(again->serial, 1);
        m_time.advance(1000);
        EXPECT_EQ(family.size(), 1);
    }
    // The wait began anew when the second watcher left: 299 ms later the entry is still there, and
    // 1 ms more completes the 300.
    m_time.advance(299);
    EXPECT_NE(family.peek(movie), nullptr);
    m_time.advance(1);
    EXPECT_EQ(family.peek(movie), nullptr);

    Family forever(m_time, factory(), Family::kForever);
    { auto held = forever.watch(show); }
    m_time.advance(24 * 3600 * 1000);
    EXPECT_NE(forever.peek(show), nullptr);
}

TEST_F(ProviderFamilyTest, InvalidateGivesNewWatchersAFreshEntryAndOldHandlesKeepTheirs) {
    Family family(m_time, factory(), Family::KeepAlive{300});
    auto old = family.watch(movie);
    family.invalidate(movie);
    auto fresh = family.watch(movie);
    EXPECT_EQ(old->serial, 1);
    EXPECT_EQ(fresh->serial, 2);
    // The old handle shares its key with the fresh entry but no longer belongs to it. Were its
    // release counted against the key, the 1000 ms below would outlast the 300 ms keep-alive and
    // remove the fresh entry.
    old = Family::Handle();  // must not release the fresh entry
    m_time.advance(1000);
    EXPECT_EQ(family.peek(movie), fresh.entry());
    family.invalidateAll();
    EXPECT_EQ(family.size(), 0);
    EXPECT_EQ(fresh->serial, 2);  // still usable by its holder
}

TEST_F(ProviderFamilyTest, HandlesMayOutliveTheFamily) {
    Family::Handle survivor;
    {
        Family family(m_time, factory(), Family::KeepAlive{300});
        survivor = family.watch(movie);
    }
    EXPECT_EQ(survivor->serial, 1);
    // This release comes after the family is gone, so it must neither reach into the family nor
    // leave a timer that fires during the advance below.
    survivor = Family::Handle();
    m_time.advance(1000);
}

} // namespace
} // namespace tavro::app
