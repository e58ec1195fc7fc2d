/*
 * Orders a person's credits by a text code and lists the codes with their labels. sortCredits()
 * picks a key and a comparison for the code and passes both to one shared helper, which sorts keys
 * paired with positions and then copies the credits out in that order. The input list stays
 * unchanged.
 */
#include "features/detail/person_credit_sort.h"

#include <algorithm>
#include <optional>

namespace tavro::app {

namespace {

// The release year as a number; none without a date or when the year is not a number.
std::optional<int> creditYear(const MediaItem &item) {
    bool ok = false;
    // An empty or non-numeric year leaves ok false, and each sort order then chooses its own
    // substitute.
    const int year = item.year().toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

template <typename Key, typename Less>
QList<MediaItem> sortedBy(const QList<MediaItem> &credits, Key key, Less less) {
    // The key once per credit, not once per comparison.
    std::vector<std::pair<decltype(key(credits.front())), qsizetype>> keyed;
    keyed.reserve(std::size_t(credits.size()));
    for (qsizetype i = 0; i < credits.size(); ++i) keyed.emplace_back(key(credits[i]), i);
    // Stable, so credits with equal keys stay in the order they arrived.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    QList<MediaItem> out;
    out.reserve(credits.size());
    for (const auto &entry : keyed) out.append(credits[entry.second]);
    return out;
}

} // namespace

QList<MediaItem> sortCredits(const QList<MediaItem> &credits, const QString &code) {
    if (credits.isEmpty()) return credits;
    if (code == QLatin1String("newest")) {
        // A missing year counts as 0, which descending order puts last.
        return sortedBy(credits, [](const MediaItem &m) { return creditYear(m).value_or(0); }, std::greater<int>());
    }
    if (code == QLatin1String("oldest")) {
        // Here the substitute is 9999, which ascending order puts last: 1995, 2020, none.
        return sortedBy(credits, [](const MediaItem &m) { return creditYear(m).value_or(9999); }, std::less<int>());
    }
    if (code == QLatin1String("rating")) {
        return sortedBy(credits, [](const MediaItem &m) { return m.voteAverage; }, std::greater<double>());
    }
    if (code == QLatin1String("title")) {
        // Character codes of the lower-cased titles, as the comparison of the list's texts.
        return sortedBy(credits, [](const MediaItem &m) { return m.title.toLower(); },
                        [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    }
    return credits;
}

QList<PersonSortOption> personSortOptions(const ui::AppLocalizations &l10n) {
    using ui::TextKey;
    // Each code except "default" must match a literal in sortCredits(), or choosing it leaves the
    // order unchanged.
    return {{QStringLiteral("default"), l10n.text(TextKey::personSortDefault)},
            {QStringLiteral("newest"), l10n.text(TextKey::personSortNewest)},
            {QStringLiteral("oldest"), l10n.text(TextKey::personSortOldest)},
            {QStringLiteral("rating"), l10n.text(TextKey::personSortRating)},
            {QStringLiteral("title"), l10n.text(TextKey::personSortTitle)}};
}

} // namespace tavro::app
