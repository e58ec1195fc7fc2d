// The person screen's credit orders.

#include "features/detail/person_credit_sort.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// The date stays optional so that a credit with no date differs from one whose date cannot be
// read, such as "soon".
MediaItem credit(qint64 id, const char *title, std::optional<QString> date, double rating = 0) {
    MediaItem m;
    m.id = id;
    m.title = QString::fromUtf8(title);
    m.releaseDate = std::move(date);
    m.voteAverage = rating;
    return m;
}

QList<qint64> ids(const QList<MediaItem> &items) {
    QList<qint64> out;
    for (const auto &m : items) out.append(m.id);
    return out;
}

// The four credits cover a full date, a bare year, no date and an unreadable one, with titles in
// mixed case and ratings that match neither order.
TEST(PersonCreditSort, Orders) {
    const QList<MediaItem> credits{credit(1, "Batman", QString("2021-05-01"), 6.1), credit(2, "alien", QString("1999"), 8.4),
                                   credit(3, "Zed", std::nullopt, 7.0), credit(4, "mystery", QString("soon"), 5.0)};
    // Only the two dated credits are compared in order; the order of the other two among
    // themselves is left open.
    EXPECT_EQ(ids(sortCredits(credits, "newest")).mid(0, 2), (QList<qint64>{1, 2}));
    EXPECT_EQ(ids(sortCredits(credits, "oldest")).mid(0, 2), (QList<qint64>{2, 1}));
    // Undated and unreadable years go last both ways.
    for (const char *code : {"newest", "oldest"}) {
        const auto tail = ids(sortCredits(credits, code)).mid(2);
        EXPECT_TRUE(tail.contains(3) && tail.contains(4)) << code;
    }
    EXPECT_EQ(ids(sortCredits(credits, "rating")), (QList<qint64>{2, 3, 1, 4}));
    // Case is ignored: alien, Batman, mystery, Zed. Comparing raw characters would put both
    // capitalised titles first.
    EXPECT_EQ(ids(sortCredits(credits, "title")), (QList<qint64>{2, 1, 4, 3}));
    EXPECT_EQ(ids(sortCredits(credits, "default")), (QList<qint64>{1, 2, 3, 4}));
    // A code that is not known leaves the credits as they were given, like "default".
    EXPECT_EQ(ids(sortCredits(credits, "unknown")), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_TRUE(sortCredits({}, "newest").isEmpty());
}

// The position matters as well as the code, since the translated labels are looked up by index, 4
// for the title order and 1 for the newest.
TEST(PersonCreditSort, OptionsInScreenOrder) {
    const auto en = personSortOptions(ui::AppLocalizations(ui::Language::en));
    QStringList codes, labels;
    for (const auto &o : en) {
        codes.append(o.code);
        labels.append(o.label);
    }
    EXPECT_EQ(codes, (QStringList{"default", "newest", "oldest", "rating", "title"}));
    EXPECT_EQ(labels, (QStringList{"Default", "Newest", "Oldest", "Rating", "A-Z"}));
    EXPECT_EQ(personSortOptions(ui::AppLocalizations(ui::Language::vi))[4].label, QString::fromUtf8("A đến Z"));
    EXPECT_EQ(personSortOptions(ui::AppLocalizations(ui::Language::zh))[1].label, QString::fromUtf8("最新"));
}

} // namespace
} // namespace tavro::app
