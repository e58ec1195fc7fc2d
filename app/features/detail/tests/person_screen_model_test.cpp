// The person page's view model: loading with the card's name and picture, content with badges and the
// count, the sort chips (opening on "newest", sorting once per change), nobody found, and a credit opening
// its title page.

#include "features/detail/testing/detail_world.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::DetailWorld;
using testing::FakeApp;

MediaItem credit(qint64 id, const char *title, std::optional<QString> date, double rating) {
    MediaItem m = testing::detailItem(id, "movie", title);
    m.releaseDate = std::move(date);
    m.voteAverage = rating;
    return m;
}

// Works on the view model alone, without a screen; the pages are opened through the same call the
// app's pages service offers.
class PersonModelTest : public ::testing::Test {
protected:
    // Returns the model on top of the navigator. If the source has a delay, the page is still
    // loading at this point, because settling does not move the clock that far.
    TvPersonScreenModel *open(qint64 id) {
        world.pages->openPerson(id, "Card Name", "https://img.example/p.png");
        world.settle();
        return app.navigator->topViewModel<TvPersonScreenModel>();
    }
    static QList<qint64> ids(const TvPersonScreenModel &page) {
        QList<qint64> out;
        for (const MediaItem &m : page.creditModel().items()) out.append(m.id);
        return out;
    }

    // The world is built from the app and the localization state, so both must be declared before
    // it.
    FakeApp app;
    ui::LocalizationState l10n;
    DetailWorld world{app, l10n};
};

TEST_F(PersonModelTest, LoadingContentSortsAndCounts) {
    // The delay holds the page in its loading phase, where the name and picture given by the card
    // stand in until the person's own data arrives.
    world.sources.delayMs = 400;
    world.sources.onPerson = [](qint64) {
        PersonDetails p;
        p.name = "Ada";
        p.knownForDepartment = "Acting";
        p.birthday = "1984-03-09";
        p.credits = {credit(1, "Batman", QString("2021-05-01"), 6.1), credit(2, "alien", QString("1999"), 8.4),
                     credit(3, "Zed", std::nullopt, 7.0)};
        return std::optional<PersonDetails>(p);
    };
    auto *page = open(31);
    EXPECT_EQ(page->phase(), "loading");
    EXPECT_EQ(page->name(), "Card Name");
    EXPECT_EQ(page->profileUrl(), "https://img.example/p.png");
    app.time->advance(400);
    EXPECT_EQ(page->phase(), "content");
    EXPECT_EQ(page->name(), "Ada");
    EXPECT_EQ(page->sortCode(), "newest");
    // Newest first, with the undated credit 3 at the end.
    EXPECT_EQ(ids(*page), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(page->countText(), "3 Titles");
    QStringList badges;
    for (const QVariant &b : page->badges()) badges.append(b.toMap().value("text").toString());
    EXPECT_EQ(badges, (QStringList{"Acting", "Born 1984-03-09"}));  // no place of birth, no empty chip

    // Loading has already sorted, so the later checks count from here: four changes of the code
    // make four more sorts.
    const int sorts = page->sortRuns();
    page->setSortCode("oldest");
    EXPECT_EQ(ids(*page), (QList<qint64>{2, 1, 3}));
    page->setSortCode("rating");
    EXPECT_EQ(ids(*page), (QList<qint64>{2, 3, 1}));
    page->setSortCode("default");
    EXPECT_EQ(ids(*page), (QList<qint64>{1, 2, 3}));
    page->setSortCode("title");
    EXPECT_EQ(ids(*page), (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(page->sortRuns(), sorts + 4);
    // Neither choosing the current code again nor switching the language sorts anew, though the
    // language does change the texts.
    page->setSortCode("title");
    l10n.setLocaleCode("vi");
    EXPECT_EQ(page->sortRuns(), sorts + 4);  // rebuilds reuse the sort
    EXPECT_EQ(page->countText(), QString::fromUtf8("3 nội dung"));
    EXPECT_EQ(page->sortOptions()[4].toMap().value("label").toString(), QString::fromUtf8("A đến Z"));

    // The index refers to the sorted list. By title the first card is "alien" with id 2, not the
    // first credit of the person.
    page->openCredit(0);
    EXPECT_EQ(app.navigator->topName(), "detail");
    EXPECT_EQ(app.navigator->topViewModel<TvDetailScreenModel>()->screenItem().id, 2);
}

TEST_F(PersonModelTest, OneCreditNoCreditsAndNobody) {
    world.sources.onPerson = [](qint64 id) {
        // Nobody found is an empty optional; id 2 gets a person whose fields and credits are all
        // empty.
        if (id == 404) return std::optional<PersonDetails>();
        PersonDetails p;
        if (id == 1) p.credits = {credit(9, "Only", QString("2020"), 5)};
        return std::optional<PersonDetails>(p);
    };
    auto *one = open(1);
    EXPECT_EQ(one->countText(), "1 Title");
    EXPECT_TRUE(one->hasCredits());
    auto *none = open(2);
    // Zero takes the plural form, only one takes the singular.
    EXPECT_EQ(none->countText(), "0 Titles");
    EXPECT_FALSE(none->hasCredits());
    EXPECT_TRUE(none->badges().isEmpty());
    auto *nobody = open(404);
    EXPECT_EQ(nobody->phase(), "error");
    EXPECT_EQ(nobody->errorText(), "Person not found");
    nobody->close();
    // Each call to open stacks a page, so closing the last one uncovers the page of id 2.
    EXPECT_EQ(app.navigator->topViewModel<TvPersonScreenModel>(), none);
}

} // namespace
} // namespace tavro::app
