#pragma once
// The cinema stage (preset cinemaProgram): a printed programme. A spread with one featured title (framed
// still, meta line, title, overview, Watch and View Details), beside it — when there is anything to show —
// a program rail with 01 (the title to resume) and 02 (on air now: live events and recent channels); below,
// the numbered stills row 03 (trending), whose focus picks the featured title, and five poster shelves.
//
// The featured title survives feed reloads as long as some section or the history still holds it.

#include "features/common/media_item_model.h"
#include "features/home/home_screen_model.h"
#include "features/home/stages/home_stage.h"

namespace tavro::app {

class TvHomeCinemaStageModel final : public HomeStageModel {
    Q_OBJECT
    Q_PROPERTY(bool hasFeatured READ hasFeatured NOTIFY changed)
    // The featured title (stageItemView) with "metaLine" and "featuredKey".
    Q_PROPERTY(QVariantMap featured READ featuredView NOTIFY changed)
    // The spread splits into spread and program rail when the history, the live events or the channels
    // hold anything.
    Q_PROPERTY(bool split READ split NOTIFY changed)
    Q_PROPERTY(bool hasResume READ hasResume NOTIFY changed)
    // The first history title with "kindLine" and "progress" (the watched fraction, -1 when none).
    Q_PROPERTY(QVariantMap resume READ resumeView NOTIFY changed)
    // The on-air rows: {kind "sports"|"channel", index, name, label, upIsBack}.
    // Changes only with the live inputs, so the rows keep their delegates (and the focus) meanwhile.
    Q_PROPERTY(QVariantList onAirRows READ onAirRowsCached NOTIFY onAirChanged)
    Q_PROPERTY(QObject *stills READ stillsObject CONSTANT)
    // Trending is empty and failed: its retry strip stands in place of the stills row.
    Q_PROPERTY(bool trendingFailed READ trendingFailed NOTIFY changed)
    // The five shelves (HomeRow: rowId = section name, title, errorMessage, titles).
    Q_PROPERTY(QList<QObject *> shelves READ shelves CONSTANT)

public:
    TvHomeCinemaStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent = nullptr);

    bool hasFeatured() const { return featured().has_value(); }
    // The title in the spread: the one picked, else the default.
    std::optional<MediaItem> featured() const;
    QVariantMap featuredView() const;
    bool split() const;
    bool hasResume() const { return !inputs().historyItems.isEmpty(); }
    QVariantMap resumeView() const;
    QVariantList onAirRows() const;
    QVariantList onAirRowsCached() const { return m_onAirRows; }
    MediaItemListModel &stills() { return *m_stills; }
    QObject *stillsObject() { return m_stills; }
    bool trendingFailed() const;
    QList<QObject *> shelves() const { return m_shelfObjects; }
    HomeRow *shelf(HomeFeedSection section) const;

    // The default featured title: the first title of trending, popular movies, popular TV, Asian drama,
    // anime, top rated (the first list that has one), else the first history title.
    std::optional<MediaItem> resolveDefaultFeatured() const;
    // Whether one of those six lists holds a title with the key of `item`.
    static bool containsItem(const HomeFeedState &feed, const MediaItem &item);
    // "FILM · 2024 · ACTION / DRAMA": kind, year, the first two genres, upper-cased.
    QString featuredMetaLine(const MediaItem &item) const;
    QString mediaKindLabel(const MediaItem &item) const;

    // A still gained focus: its title becomes the featured one.
    Q_INVOKABLE void selectStill(int index);
    Q_INVOKABLE void openFeatured();
    Q_INVOKABLE void openResume();
    Q_INVOKABLE void openStill(int index);
    Q_INVOKABLE void openOnAir(const QString &kind, int index);
    Q_INVOKABLE void openShelfItem(const QString &sectionName, int index);

Q_SIGNALS:
    void onAirChanged();

protected:
    void inputsChanged(const HomeStageInputs &previous, bool first) override;
    void textsChanged() override;

private:
    void selectFeatured(const MediaItem &item);
    void updateShelves(bool force, const HomeStageInputs &previous);

    std::optional<MediaItem> m_featured;
    MediaItemListModel *m_stills;
    QList<HomeRow *> m_shelves;
    QList<QObject *> m_shelfObjects;
    Subscription m_playbackWatch;
    QVariantList m_onAirRows;
};

} // namespace tavro::app
