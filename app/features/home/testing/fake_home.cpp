/*
 * Builds the same home feed on every run: each title's id comes from its section and position, and
 * its name, rating and date are then worked out from that id.
 */
#include "features/home/testing/fake_home.h"

namespace tavro::app::testing {

std::map<HomeFeedSection, ScriptedHomeFeedSources::Answer> fixtureHomeFeed(const FixtureImageServer &images,
                                                                           int perSection) {
    static const char *const kWords[] = {"Harbour", "Ember", "Northern", "Silent", "Glass", "Orbit", "Velvet",
                                         "Paper",   "Crimson", "Echo",   "Midnight", "Lantern"};
    static const char *const kNouns[] = {"Lights", "City", "Garden", "Signal", "Tide", "Frontier", "Letters",
                                         "Machine", "Summer", "Run"};
    std::map<HomeFeedSection, ScriptedHomeFeedSources::Answer> out;
    for (HomeFeedSection section : kHomeFeedSections) {
        // Ids stay unique across sections up to 1000 titles each.
        const int base = 1000 * (int(section) + 1);
        QString type = QStringLiteral("movie");
        if (section == HomeFeedSection::popularTv) type = QStringLiteral("tv");
        if (section == HomeFeedSection::anime) type = QStringLiteral("anilist");
        if (section == HomeFeedSection::trending) type = QString();  // mixed below
        QList<MediaItem> items;
        for (int i = 0; i < perSection; ++i) {
            const qint64 id = base + i + 1;
            // The pair repeats only after 60 ids, so 20 titles in a section all differ; id 5001
            // gives words 3 and 3, "Silent Signal".
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(kWords[(id * 7) % 12]),
                                                               QLatin1String(kNouns[(id * 3) % 10]));
            const QString itemType = type.isEmpty() ? (i % 3 == 1 ? QStringLiteral("tv") : QStringLiteral("movie")) : type;
            // Every fifth title has rating 0; the others fall between 6.0 and 9.4.
            const double rating = (i % 5 == 4) ? 0 : 6.0 + double((id * 13) % 35) / 10.0;
            // Month stays within 1 to 9 and day within 10 to 18, so the fixed digits always form a
            // valid date: 5001 gives 2016-07-16.
            const QString date = QStringLiteral("%1-0%2-1%3").arg(1995 + int(id % 30)).arg(1 + int(id % 9)).arg(int(id % 9));
            items.push_back(fixtureTitle(images, id, name, itemType, rating, date));
        }
        out[section] = {items, std::nullopt};
    }
    return out;
}

} // namespace tavro::app::testing
