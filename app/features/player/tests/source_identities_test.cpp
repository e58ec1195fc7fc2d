// The names servers are shown under and the playback preference helpers: the identity table, which
// identities a title offers, the stored-server alias, the sports labels, the preference readers, media
// categories and the race's enumeration concurrency.

#include "content/common/sports_labels.h"
#include "features/player/playback/source_identities.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

SourceDto engineSource(const char *id, qint64 priority, QStringList mediaTypes = {"movie", "tv"}, bool enabled = true,
                       const char *kind = "video", std::optional<QString> decoder = {}) {
    SourceDto s;
    s.id = QString::fromLatin1(id);
    s.kind = QString::fromLatin1(kind);
    s.displayName = QStringLiteral("Engine ") + s.id;
    s.mediaTypes = std::move(mediaTypes);
    s.priority = priority;
    s.enabled = enabled;
    s.requiredDecoder = std::move(decoder);
    return s;
}

QStringList idsOf(const QList<SourceIdentity> &identities) {
    QStringList ids;
    for (const auto &identity : identities) ids.append(identity.id);
    return ids;
}

TEST(SourceIdentities, TheTableHas34GodsInOrderWithCapitalisedLabels) {
    const auto table = sourceIdentityTable();
    ASSERT_EQ(table.size(), 34u);
    EXPECT_EQ(table[0], (SourceIdentity{"rerezo", "Rerezo"}));
    EXPECT_EQ(table[1], (SourceIdentity{"dezo", "Dezo"}));
    EXPECT_EQ(table[12], (SourceIdentity{"olympian", "Olympian"}));
    EXPECT_EQ(table[29], (SourceIdentity{"qebui", "Qebui"}));
    EXPECT_EQ(table[33], (SourceIdentity{"nut", "Nut"}));
    EXPECT_EQ(tableIdentity("artemis"), (SourceIdentity{"artemis", "Artemis"}));
    EXPECT_FALSE(tableIdentity("Artemis"));  // ids compare exactly
    EXPECT_FALSE(tableIdentity("razidere"));  // a fall-back identity without a row
}

TEST(SourceIdentities, OfferedIdentitiesFollowTheEnginesEnabledVideoSourcesByPriority) {
    const QList<SourceDto> engine = {
        engineSource("vevara", 5),
        engineSource("hades", 1),                                      // not in the table: the engine's name
        engineSource("dezo", 5),                                       // ties keep the engine's order
        engineSource("ra", 0, {"movie"}, false),                        // disabled
        engineSource("thoth", 0, {"movie"}, true, "html"),              // a catalogue source
        engineSource("ptah", 0, {"anime"}),                             // another media type
        engineSource("rerezo", 2),
        engineSource("osiris", 3, {"movie", "tv"}, true, "video", QStringLiteral("vault")),
    };
    struct Case {
        const char *what;
        bool includeRerezo;
        QList<SourceDto> sources;
        QString mediaType;
        DecoderTest decoders;
        QStringList ids;
    };
    const DecoderTest none = [](const QString &) { return false; };
    const Case cases[] = {
        {"engine, with drama matches", true, engine, "movie", {}, {"hades", "rerezo", "osiris", "vevara", "dezo"}},
        {"engine, no drama matches", false, engine, "tv", {}, {"hades", "osiris", "vevara", "dezo"}},
        {"a decoder the engine cannot run", false, engine, "movie", none, {"hades", "vevara", "dezo"}},
        {"no engine, with drama matches", true, {}, "movie", {}, {"rerezo", "dezo", "vevara", "razidere"}},
        {"no engine, no drama matches", false, {}, "tv", {}, {"dezo", "vevara", "razidere"}},
        {"nothing passes: the fall-back", false, {engineSource("ra", 0, {"movie"}, false)}, "movie", {},
         {"dezo", "vevara", "razidere"}},
        {"only rerezo passes and no match: empty", false, {engineSource("rerezo", 0)}, "movie", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto identities = availableSourceIdentities(c.includeRerezo, c.sources, c.mediaType, c.decoders);
        EXPECT_EQ(idsOf(identities), c.ids);
        for (const auto &identity : identities) {
            if (identity.id == QLatin1String("hades")) {
                EXPECT_EQ(identity.label, QStringLiteral("Engine hades"));
            }
            if (identity.id == QLatin1String("razidere")) {
                EXPECT_EQ(identity.label, QStringLiteral("Razidere"));
            }
        }
    }
}

TEST(SourceIdentities, AnimeTitlesOfferTheirOwnSourcesOrTheAnimeFallBack) {
    const QStringList fallback{"artemis", "demeter", "hestia", "dionysus"};
    EXPECT_EQ(idsOf(availableAnimeSourceIdentities({}, {})), fallback);
    EXPECT_EQ(idsOf(availableAnimeSourceIdentities({}, {engineSource("dezo", 0)})), fallback);  // no anime source
    const QList<SourceDto> engine = {engineSource("demeter", 4, {"anime"}), engineSource("rerezo", 1, {"anime"}),
                                     engineSource("hades", 2, {"anime"}, true, "video", QStringLiteral("vault"))};
    EXPECT_EQ(idsOf(availableAnimeSourceIdentities({}, engine)), (QStringList{"rerezo", "hades", "demeter"}));
    EXPECT_EQ(idsOf(availableAnimeSourceIdentities([](const QString &) { return false; }, engine)),
              (QStringList{"rerezo", "demeter"}));
}

TEST(SourceIdentities, StoredServerNamesAndSportsLabels) {
    const std::pair<std::optional<QString>, const char *> servers[] = {
        {QStringLiteral("Server 2"), "Server 2"}, {QStringLiteral("Jill"), "Rerezo"},  {QStringLiteral("Sherry"), "Razidere"},
        {QStringLiteral("Leon"), "Dionysus"},     {QStringLiteral("Ethan"), "Thoth"},   {QStringLiteral("leon"), "Olympian"},
        {QStringLiteral(""), "Olympian"},         {std::nullopt, "Olympian"},
    };
    for (const auto &[stored, alias] : servers) EXPECT_EQ(vidaruServerAlias(stored), QString::fromLatin1(alias));

    const std::pair<const char *, const char *> providers[] = {
        {"Watch on DaddyLive HD", "Anubis"}, {"bintv-1", "Ra"},      {"NTV sports", "Anhur"},
        {"score-808", "Ptah"},               {"Tim-Streams", "Thoth"}, {"", "Olympian"},
        {"someone else", "Olympian"},
    };
    for (const auto &[label, alias] : providers) EXPECT_EQ(sportsProviderAlias(label), QString::fromLatin1(alias)) << label;
    const std::pair<const char *, const char *> qualities[] = {
        {"  1080p ", "1080p"}, {"FHD", "FHD"}, {"4K", "4K"}, {"1080i", "HD"}, {"", "HD"}, {"hd\n", "hd"}};
    for (const auto &[quality, label] : qualities) EXPECT_EQ(sportsQualityLabel(quality), QString::fromLatin1(label)) << quality;
}

TEST(PlaybackPreferences, ReadersCategoriesAndConcurrency) {
    EXPECT_EQ(streamSelectionSpeedFromStorage(QStringLiteral("thorough")), StreamSelectionSpeed::thorough);
    EXPECT_EQ(streamSelectionSpeedFromStorage(QStringLiteral("Fast")), StreamSelectionSpeed::balanced);  // exact names
    EXPECT_EQ(streamSelectionSpeedFromStorage(std::nullopt), StreamSelectionSpeed::balanced);
    EXPECT_EQ(searchScopeFromStorage(QStringLiteral("anime")), SearchScope::anime);
    EXPECT_EQ(searchScopeFromStorage(QStringLiteral("Anime")), SearchScope::moviesAndTv);
    EXPECT_EQ(textForm(SearchScope::moviesAndTv), QStringLiteral("SearchScope.moviesAndTv"));
    for (const auto &[stored, height] : {std::pair<std::optional<qint64>, int>{2160, 2160}, {480, 480}, {1440, 1080},
                                         {0, 1080}, {std::nullopt, 1080}})
        EXPECT_EQ(normalizePreferredResolution(stored), height);

    const std::pair<const char *, std::optional<MediaCategory>> categories[] = {
        {"movie", MediaCategory::movie}, {"tv", MediaCategory::tv},         {"anime", MediaCategory::anime},
        {"sports", MediaCategory::sports}, {"asian_drama", MediaCategory::asianDrama}, {"anilist", std::nullopt},
        {"Movie", std::nullopt}};
    for (const auto &[type, category] : categories) EXPECT_EQ(mediaCategoryFor(type), category) << type;
    EXPECT_EQ(textForm(MediaCategory::asianDrama), QStringLiteral("MediaCategory.asianDrama"));

    using ui::DeviceTier;
    const std::tuple<int, DeviceTier, int> concurrency[] = {
        {8, DeviceTier::desktop, 16}, {24, DeviceTier::desktop, 24}, {64, DeviceTier::desktop, 48},
        {0, DeviceTier::desktop, 16}, {-3, DeviceTier::television, 6}, {4, DeviceTier::television, 6},
        {12, DeviceTier::television, 12}, {32, DeviceTier::television, 16}};
    for (const auto &[processors, tier, expected] : concurrency)
        EXPECT_EQ(enumerationConcurrencyFor(processors, tier), expected) << processors;
}

} // namespace
} // namespace tavro::app
