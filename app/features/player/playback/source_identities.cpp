/*
 * Turns the engine's source list into the id and label pairs shown to users, and holds a few small
 * stateless helpers for playback preferences. Both list functions send the sources through
 * offered(), which filters and sorts them, and then name each survivor through identityFor(),
 * which asks the fixed table first and the source itself second. When nothing passes the filter,
 * they build a fixed list from ids alone. The only shared state is the table, which is built on
 * first use and read-only afterwards.
 */
#include "features/player/playback/source_identities.h"

#include <algorithm>
#include <array>

namespace tavro::app {

namespace {

// The labels are derived from these ids and the lookup is an exact, case-sensitive comparison, so
// an entry must be spelled as the engine spells the source id. The size is written out: with fewer
// than 34 entries the remaining pointers would be null and would yield identities with an empty
// id.
constexpr std::array<const char16_t *, 34> kIdentityIds = {
    u"rerezo", u"dezo",   u"vevara", u"poseidon", u"artemis", u"demeter", u"hestia", u"dionysus", u"montu",
    u"thoth",  u"ptah",   u"horus",  u"olympian", u"anubis",  u"osiris",  u"ra",     u"sobek",    u"khonsu",
    u"sekhmet", u"bastet", u"isis",  u"geb",      u"shu",     u"anhur",   u"khepri", u"hathor",   u"neith",
    u"amun",   u"nephthys", u"qebui", u"serqet",  u"maat",    u"atum",    u"nut"};

// "artemis" becomes {"artemis", "Artemis"}. The empty check is needed because label[0] does not
// exist in an empty string.
SourceIdentity identityOf(const QString &id) {
    QString label = id;
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return {id, label};
}

const std::vector<SourceIdentity> &table() {
    // A local static is initialised once, even with concurrent first calls. The vector is never
    // changed afterwards, so the span handed out by sourceIdentityTable() stays valid.
    static const std::vector<SourceIdentity> identities = [] {
        std::vector<SourceIdentity> out;
        for (const char16_t *id : kIdentityIds) out.push_back(identityOf(QString::fromUtf16(id)));
        return out;
    }();
    return identities;
}

// "razidere" is a fall-back identity without a row of its own in the table.
QList<SourceIdentity> fallback(std::initializer_list<const char *> ids) {
    QList<SourceIdentity> out;
    for (const char *id : ids) out.append(identityOf(QString::fromLatin1(id)));
    return out;
}

// Enabled video sources of `mediaType` whose decoder passes, by ascending priority, ties in list order.
QList<SourceDto> offered(const QList<SourceDto> &sources, const QString &mediaType, const DecoderTest &decoderAvailable) {
    QList<SourceDto> passing;
    for (const SourceDto &source : sources) {
        if (!source.enabled || source.kind != QLatin1String("video") || !source.mediaTypes.contains(mediaType)) continue;
        // An empty std::function throws when called, so the test is checked before it is used. It
        // is asked only about sources that passed the line above.
        if (source.requiredDecoder && decoderAvailable && !decoderAvailable(*source.requiredDecoder)) continue;
        passing.append(source);
    }
    // The sort has to be stable to keep the engine's order within a priority: a, b, c with
    // priorities 2, 1, 2 become b, a, c.
    std::stable_sort(passing.begin(), passing.end(),
                     [](const SourceDto &a, const SourceDto &b) { return a.priority < b.priority; });
    return passing;
}

// The table wins over the engine's display name, so "dezo" reads "Dezo" whatever the engine calls
// it.
SourceIdentity identityFor(const SourceDto &source) {
    if (auto known = tableIdentity(source.id)) return *known;
    return {source.id, source.displayName};
}

} // namespace

std::span<const SourceIdentity> sourceIdentityTable() { return table(); }

std::optional<SourceIdentity> tableIdentity(const QString &id) {
    for (const SourceIdentity &identity : table())
        if (identity.id == id) return identity;
    return std::nullopt;
}

QList<SourceIdentity> availableSourceIdentities(bool includeRerezo, const QList<SourceDto> &sources,
                                                const QString &mediaType, const DecoderTest &decoderAvailable) {
    const QList<SourceDto> passing = offered(sources, mediaType, decoderAvailable);
    // Decided before the rerezo rule below is applied, so leaving out rerezo never brings in the
    // fall-back list.
    if (passing.isEmpty()) {
        return includeRerezo ? fallback({"rerezo", "dezo", "vevara", "razidere"}) : fallback({"dezo", "vevara", "razidere"});
    }
    QList<SourceIdentity> out;
    for (const SourceDto &source : passing) {
        if (source.id == QLatin1String("rerezo") && !includeRerezo) continue;
        out.append(identityFor(source));
    }
    return out;  // may be empty: only rerezo passed, and the title has no drama match
}

QList<SourceIdentity> availableAnimeSourceIdentities(const DecoderTest &decoderAvailable, const QList<SourceDto> &sources) {
    const QList<SourceDto> passing = offered(sources, QStringLiteral("anime"), decoderAvailable);
    if (passing.isEmpty()) return fallback({"artemis", "demeter", "hestia", "dionysus"});
    QList<SourceIdentity> out;
    for (const SourceDto &source : passing) out.append(identityFor(source));
    return out;
}

QString vidaruServerAlias(const std::optional<QString> &storedValue) {
    static constexpr std::pair<const char *, const char *> kOlderNames[] = {
        {"Jill", "Rerezo"},    {"Ada", "Dezo"},     {"Claire", "Vevara"}, {"Sherry", "Razidere"},
        {"Wesker", "Artemis"}, {"Grace", "Demeter"}, {"Ashley", "Hestia"}, {"Leon", "Dionysus"},
        {"Chris", "Montu"},    {"Ethan", "Thoth"}};
    if (!storedValue) return QStringLiteral("Olympian");
    const QString &value = *storedValue;
    if (value == QLatin1String("Server 1") || value == QLatin1String("Server 2") || value == QLatin1String("Server 3"))
        return value;
    // The comparison is exact: "Ada" gives "Dezo", while "ada" falls through to "Olympian".
    for (const auto &[older, label] : kOlderNames)
        if (value == QLatin1String(older)) return QString::fromLatin1(label);
    return QStringLiteral("Olympian");
}

std::optional<MediaCategory> mediaCategoryFor(const QString &mediaType) {
    static constexpr std::pair<const char *, MediaCategory> kCategories[] = {
        {"movie", MediaCategory::movie},   {"tv", MediaCategory::tv},
        {"anime", MediaCategory::anime},   {"sports", MediaCategory::sports},
        {"asian_drama", MediaCategory::asianDrama}};
    for (const auto &[type, category] : kCategories)
        if (mediaType == QLatin1String(type)) return category;
    return std::nullopt;
}

QString textForm(MediaCategory category) {
    // Indexed by the enum value, so the names must follow the declaration order of MediaCategory,
    // and a new member needs a new entry here. The last name is "asianDrama", not the media type
    // "asian_drama".
    static constexpr const char *kNames[] = {"movie", "tv", "anime", "sports", "asianDrama"};
    return QStringLiteral("MediaCategory.") + QLatin1String(kNames[int(category)]);
}

QString textForm(SearchScope scope) { return QStringLiteral("SearchScope.") + storageName(scope); }

int enumerationConcurrencyFor(int processorCount, ui::DeviceTier tier) {
    // These bounds hold for a tier that is neither television nor desktop. With 4 processors a
    // television gets 6, such a tier 8 and a desktop 16; with 64 they get 16, 24 and 48.
    int low = 8, high = 24;
    switch (tier) {
    case ui::DeviceTier::television:
        low = 6;
        high = 16;
        break;
    case ui::DeviceTier::desktop:
        low = 16;
        high = 48;
        break;
    }
    if (processorCount < 1) processorCount = low;
    return std::clamp(processorCount, low, high);
}

} // namespace tavro::app
