#include "features/home/stages/ambient_glow_item.h"
#include "features/home/stages/ambient_stage.h"
#include "features/home/stages/tests/stage_fixture.h"
#include "ui/palette/artwork_palette_service.h"

#include <QCoroFuture>
#include <QPainter>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <map>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using C = AmbientCategory;
using namespace testing;

// Artwork the test answers by hand: each request waits until the test gives its colour (or fails it).
struct ManualArtwork {
    std::map<QString, std::vector<std::shared_ptr<QPromise<QImage>>>> waiting;
    QStringList asked;

    ArtworkPaletteService::ImageLoader loader() {
        return [this](QString url, QSize size, CancelToken) { return load(std::move(url), size); };
    }
    QCoro::Task<QImage> load(QString url, QSize) {
        asked << url;
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        waiting[url].push_back(promise);
        QFuture<QImage> future = promise->future();
        QImage image = co_await future;
        if (image.isNull()) throw std::runtime_error("no artwork");
        co_return image;
    }
    bool answer(const QString &url, const QColor &colour) {
        auto &queue = waiting[url];
        if (queue.empty()) return false;
        QImage image(48, 48, QImage::Format_RGBA8888);
        image.fill(colour);
        auto promise = queue.front();
        queue.erase(queue.begin());
        promise->addResult(image);
        promise->finish();
        return true;
    }
};

struct Ambient : StageFixture {
    explicit Ambient(bool withPalette = true)
        : palette(app.container, artwork.loader()), model(services(withPalette ? &palette : nullptr), actions()) {}
    void set(HomeFeedState feed, QList<MediaItem> history = {}, QList<SportsEvent> live = {}, QList<IptvChannel> channels = {}) {
        model.setInputs({std::move(feed), std::move(history), std::move(live), std::move(channels)});
    }
    QString activeKey() { return model.activeItem() ? stageTitleKey(*model.activeItem()) : QString(); }
    QStringList categories() {
        QStringList out;
        for (C c : model.availableCategories()) out << TvHomeAmbientStageModel::categoryName(c);
        return out;
    }
    ManualArtwork artwork;
    ArtworkPaletteService palette;
    TvHomeAmbientStageModel model;
};

TEST(AmbientStage, CategoriesSpotlightAndTheFirstActiveTitle) {
    Ambient s;
    s.set(loadedFeed({{S::popularMovies, stageTitles(10, 2)}, {S::popularTv, stageTitles(20, 2, "tv")}}));
    EXPECT_EQ(s.categories(), (QStringList{"spotlight", "movies", "tvShows", "anime", "asianDrama"}));
    // Spotlight: trending, else popular movies, else top rated, else popular TV.
    EXPECT_EQ(s.model.spotlightItems().first().id, 10);
    EXPECT_EQ(s.activeKey(), "movie_10");
    s.set(loadedFeed({{S::popularTv, stageTitles(20, 2, "tv")}}), {stageTitle(9)}, {}, {stageChannel("c")});
    EXPECT_EQ(s.model.spotlightItems().first().id, 20);
    EXPECT_EQ(s.categories(), (QStringList{"spotlight", "continueWatching", "movies", "tvShows", "anime", "asianDrama", "live"}));

    // The billboard wins; without any title, the history.
    Ambient b;
    HomeFeedState feed = loadedFeed({{S::trending, stageTitles(1, 3)}}).withBillboardItem(stageTitle(3));
    b.set(feed);
    EXPECT_EQ(b.activeKey(), "movie_3");
    Ambient h;
    h.set(loadedFeed({}), {stageTitle(9, "tv")});
    EXPECT_EQ(h.activeKey(), "tv_9");

    // Pill labels: two fixed English words, the rest localised.
    QStringList labels;
    for (const QVariant &pill : s.model.categoriesView()) labels << pill.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Spotlight", "Continue", "Movies", "TV Shows", "Anime", "Asian Drama", "Live"}));
    s.l10n.setLocaleCode("vi");
    labels.clear();
    for (const QVariant &pill : s.model.categoriesView()) labels << pill.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Spotlight", "Continue", "Phim", "Chương trình TV", "Anime", "Phim châu Á", "Trực tiếp"}));
}

TEST(AmbientStage, SelectingCategoriesAndFocusingCards) {
    Ambient s;
    const QList<SportsEvent> events{stageEvent("e1", "NBA")};
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}, {S::popularTv, stageTitles(20, 2, "tv")}}), {stageTitle(9)}, events,
          {stageChannel("c1", "5")});
    s.model.selectCategory(C::tvShows);
    EXPECT_EQ(s.activeKey(), "tv_20");
    EXPECT_EQ(s.model.shelf().count(), 2);
    // An empty category keeps the title in the preview and says so; its section did not fail.
    s.model.selectCategory(C::anime);
    EXPECT_EQ(s.activeKey(), "tv_20");
    EXPECT_EQ(s.model.shelfState(), "empty");
    // Live: the first live item; focusing a card makes it the active one, the title stays behind it.
    s.model.selectCategory(C::live);
    ASSERT_TRUE(s.model.activeLiveItem());
    EXPECT_EQ(s.model.preview().value("title").toString(), "Event e1");
    EXPECT_EQ(s.model.liveCards().size(), 2);
    s.model.focusLiveCard(1);
    EXPECT_EQ(s.model.preview().value("eyebrow").toString(), "News · #5");
    EXPECT_EQ(s.model.preview().value("description").toString(), "Live TV Dial");
    s.model.watchLive();
    EXPECT_EQ(s.channels.size(), 1);
    s.model.openLiveCard(0);
    EXPECT_EQ(s.events.size(), 1);
    // Back to a media category: the live item goes.
    s.model.selectCategory(C::spotlight);
    EXPECT_FALSE(s.model.activeLiveItem());
    EXPECT_EQ(s.activeKey(), "movie_1");
    s.model.focusShelfItem(2);
    EXPECT_EQ(s.activeKey(), "movie_3");
    EXPECT_EQ(s.model.activeKey(), "movie_3");
    s.model.playPreview();
    s.model.openShelfItem(0);
    ASSERT_EQ(s.details.size(), 2);
    EXPECT_EQ(s.details[0].id, 3);
    EXPECT_EQ(s.details[1].id, 1);

    // The history empties while Continue is selected: back to the spotlight and its first title.
    s.model.selectCategory(C::continueWatching);
    EXPECT_EQ(s.activeKey(), "movie_9");
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}, {S::popularTv, stageTitles(20, 2, "tv")}}), {}, events, {});
    EXPECT_EQ(s.model.activeCategory(), C::spotlight);
    EXPECT_EQ(s.activeKey(), "movie_1");
}

TEST(AmbientStage, EachMediaCategoryKeepsOneShelfThatFollowsTheFeed) {
    Ambient s;
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}, {S::popularTv, stageTitles(20, 2, "tv")}}), {stageTitle(9)});
    auto *tv = qobject_cast<MediaItemListModel *>(s.model.shelfFor("tvShows"));
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(s.model.shelfFor("tvShows"), tv);  // the same shelf every time, whatever is selected
    s.model.selectCategory(C::tvShows);
    s.model.selectCategory(C::spotlight);
    EXPECT_EQ(s.model.shelfFor("tvShows"), tv);
    EXPECT_EQ(tv->count(), 2);
    ASSERT_NE(tv->at(1), nullptr);
    EXPECT_EQ(tv->at(1)->id, 21);
    auto *history = qobject_cast<MediaItemListModel *>(s.model.shelfFor("continueWatching"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->count(), 1);
    // A new feed updates the kept shelves, selected or not.
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}, {S::popularTv, stageTitles(30, 3, "tv")}}), {stageTitle(9), stageTitle(8)});
    EXPECT_EQ(s.model.shelfFor("tvShows"), tv);
    ASSERT_EQ(tv->count(), 3);
    EXPECT_EQ(tv->at(0)->id, 30);
    EXPECT_EQ(history->count(), 2);
    // Live has no shelf of titles; unknown names have none.
    EXPECT_EQ(s.model.shelfFor("live"), nullptr);
    EXPECT_EQ(s.model.shelfFor("nonsense"), nullptr);
}

TEST(AmbientGlow, TheBlendMatchesTheRadialGradientOverTheBackground) {
    const QSize size(320, 180);
    const QColor background(9, 10, 14), accent(230, 90, 40);
    for (bool dark : {true, false}) {
        // The reference: the gradient painted over the background.
        QImage reference(size, QImage::Format_RGB32);
        reference.fill(background);
        {
            QPainter painter(&reference);
            const AmbientGlowGeometry g = ambientGlowGeometry(size.width(), size.height(), accent, background, dark);
            QRadialGradient gradient(g.centre, g.radius);
            for (const auto &[at, colour] : g.stops) gradient.setColorAt(at, colour);
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), gradient);
        }
        const QImage weights = ambientGlowWeights(size, dark);
        QImage glow;
        composeAmbientGlow(weights, accent, background, glow);
        ASSERT_EQ(glow.size(), size);
        int worst = 0;
        for (int y = 0; y < size.height(); y += 7)
            for (int x = 0; x < size.width(); x += 7) {
                const QRgb a = glow.pixel(x, y), b = reference.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 3) << "dark " << dark;
        // Strongest at the top right of the middle, the plain background at the far bottom left.
        EXPECT_GT(qRed(glow.pixel(232, 0)), qRed(glow.pixel(0, 179)));
        EXPECT_EQ(glow.pixel(0, 179), background.rgb());
        // A new accent reuses the image.
        const uchar *bits = glow.constBits();
        composeAmbientGlow(weights, QColor(40, 200, 90), background, glow);
        EXPECT_EQ(glow.constBits(), bits);
        EXPECT_GT(qGreen(glow.pixel(232, 0)), qGreen(background.rgb()) + 20);
    }
}

TEST(AmbientStage, PreviewTextsAndTheFailedShelf) {
    Ambient s;
    const struct {
        MediaItem item;
        QString meta;
    } cases[] = {
        {stageTitle(1, "tv", "2019-04-01", 7.25), "Series · 2019 · ★ 7.3"},
        {stageTitle(2, "anilist", "2020-01-01"), "Film · 2020"},
        {stageTitle(3, "asian_drama"), "Film"},
    };
    for (const auto &c : cases) EXPECT_EQ(s.model.metaLine(c.item), c.meta);

    SportsEvent teams = stageEvent("e1", {}, "football");
    teams.team1Name = "Hawks";
    teams.team2Name = "Lights";
    SportsEvent half = stageEvent("e2", "Premier");
    half.team1Name = "Hawks";
    s.set(loadedFeed({{S::popularMovies, stageTitles(10, 2)}}).withSectionErrors(HomeFeedSectionErrors{}.with(S::anime, "x")), {},
          {teams, half});
    s.model.selectCategory(C::live);
    EXPECT_EQ(s.model.preview().value("eyebrow").toString(), "football · LIVE");
    EXPECT_EQ(s.model.preview().value("description").toString(), "Hawks vs Lights");
    s.model.focusLiveCard(1);
    EXPECT_EQ(s.model.preview().value("description").toString(), "On Air Now");
    EXPECT_EQ(s.model.liveCards()[1].toMap().value("caption").toString(), "Premier · LIVE");

    // A failed, empty category offers Retry for its section; Spotlight retries trending.
    s.model.selectCategory(C::anime);
    EXPECT_EQ(s.model.shelfState(), "failed");
    s.model.retryShelf();
    s.model.selectCategory(C::spotlight);
    s.model.retryShelf();
    EXPECT_EQ(s.retried, (QList<S>{S::anime, S::trending}));
}

TEST(AmbientStage, TheGlowFollowsTheActiveArtworkAndDropsStaleAnswers) {
    Ambient s;
    const QList<MediaItem> titles = stageTitles(1, 3);
    s.set(loadedFeed({{S::trending, titles}}));
    EXPECT_TRUE(s.artwork.asked.isEmpty());  // nothing before the skin's accent is known
    s.model.setSkinAccent(QColor("#3b82f6"));
    const QString first = stageArtworkUrl(titles[0]);
    ASSERT_EQ(s.artwork.asked, QStringList{first});
    EXPECT_EQ(s.model.paletteUrl(), first);

    // Two focus steps before the first answer: the first answer arrives for artwork no longer active.
    s.model.focusShelfItem(1);
    s.model.focusShelfItem(2);
    ASSERT_TRUE(s.artwork.answer(first, QColor(200, 30, 30)));
    s.settle();
    EXPECT_FALSE(s.model.paletteAccent());
    const QString third = stageArtworkUrl(titles[2]);
    ASSERT_TRUE(s.artwork.answer(third, QColor(30, 40, 210)));
    s.settle();
    ASSERT_TRUE(s.model.paletteAccent());
    const QColor blue = *s.model.paletteAccent();

    // The same card again asks nothing.
    const int requests = s.model.paletteRequests();
    s.model.focusShelfItem(2);
    EXPECT_EQ(s.model.paletteRequests(), requests);

    // A cached accent applies at once, without clearing the glow first.
    ASSERT_TRUE(s.artwork.answer(stageArtworkUrl(titles[1]), QColor(30, 200, 40)));
    s.settle();
    s.model.focusShelfItem(1);  // cached meanwhile? it was answered after it stopped being active: cached
    QSignalSpy changes(&s.model, &TvHomeAmbientStageModel::paletteChanged);
    s.model.focusShelfItem(2);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(s.model.paletteAccent(), blue);
    EXPECT_EQ(s.model.paletteRequests(), requests);

    // Artwork that cannot be had: the skin's accent as a set value.
    MediaItem bare = stageTitle(50);
    bare.backdropPath.reset();
    bare.posterPath.reset();
    s.set(loadedFeed({{S::trending, {titles[0], titles[1], titles[2], bare}}}));
    s.model.focusShelfItem(3);
    EXPECT_FALSE(s.model.paletteAccent());  // no artwork: the skin's accent
    EXPECT_EQ(s.model.paletteUrl(), "");
}

TEST(AmbientStage, AnAnswerAfterTheStageHasGoneIsDropped) {
    ManualArtwork artwork;
    StageFixture f;
    ArtworkPaletteService palette(f.app.container, artwork.loader());
    auto model = std::make_unique<TvHomeAmbientStageModel>(f.services(&palette), f.actions());
    model->setInputs({loadedFeed({{S::trending, stageTitles(1, 2)}}), {}, {}, {}});
    model->setSkinAccent(QColor("#3b82f6"));
    ASSERT_EQ(artwork.asked.size(), 1);
    model.reset();
    ASSERT_TRUE(artwork.answer(artwork.asked[0], QColor(200, 30, 30)));
    f.settle();  // nothing touches the stage that went
    EXPECT_EQ(palette.cacheSize(), 1);
}

} // namespace
} // namespace tavro::app
