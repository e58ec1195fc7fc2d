#pragma once
// The ambient stage (preset ambientStage): one large preview of the active title or live item, a row of
// category pills, and one docked shelf with the active category's cards, all over a soft radial glow whose
// colour comes from the active artwork. Focusing a pill selects its category; focusing a card makes it the
// active entry, and the glow follows it.
//
// The glow's accent comes from the artwork palette. A cached accent applies at once; otherwise the glow
// shows the skin's accent while the artwork's is worked out, and an answer for artwork that is no longer
// active (or for a stage that has gone) is dropped.

#include "features/common/media_item_model.h"
#include "features/home/stages/home_stage.h"

#include <QColor>
#include <QPointer>

#include <utility>
#include <variant>
#include <vector>

namespace tavro::app {

enum class AmbientCategory { spotlight, continueWatching, movies, tvShows, anime, asianDrama, live };

// One entry of the live category: an event or a channel.
using AmbientLiveItem = std::variant<SportsEvent, IptvChannel>;

class TvHomeAmbientStageModel final : public HomeStageModel {
    Q_OBJECT
    // The pills' categories by member name; it changes only when a category comes or goes, so the pills
    // keep their delegates (and the focus) while the stage follows the focus.
    Q_PROPERTY(QStringList categories READ categoryNames NOTIFY categoriesChanged)
    // The pill texts by member name.
    Q_PROPERTY(QVariantMap categoryLabels READ categoryLabels NOTIFY changed)
    Q_PROPERTY(QString activeCategory READ activeCategoryName NOTIFY changed)
    // What the preview shows: {kind "media"|"live"|"none", key, title, metaLine, overview, artwork, poster,
    // eyebrow, description, image}.
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY changed)
    Q_PROPERTY(bool inMyList READ inMyListCached NOTIFY myListChanged)
    // The shelf: "items", "live", "failed" (empty, its section failed: Retry) or "empty".
    Q_PROPERTY(QString shelfState READ shelfState NOTIFY changed)
    Q_PROPERTY(QObject *shelf READ shelfObject CONSTANT)
    // The live cards; changes only with the live inputs (or the language).
    Q_PROPERTY(QVariantList liveCards READ liveCardsCached NOTIFY liveCardsChanged)
    // The key of the active card ("" while a live item is active).
    Q_PROPERTY(QString activeKey READ activeKey NOTIFY changed)
    // The glow's accent taken from the artwork; invalid: the skin's accent.
    Q_PROPERTY(QColor paletteAccent READ paletteAccentColor NOTIFY paletteChanged)
    Q_PROPERTY(bool hasPaletteAccent READ hasPaletteAccent NOTIFY paletteChanged)

public:
    TvHomeAmbientStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent = nullptr);
    ~TvHomeAmbientStageModel() override;

    static QString categoryName(AmbientCategory category);
    QString categoryLabel(AmbientCategory category) const;

    QList<MediaItem> spotlightItems() const;
    std::optional<MediaItem> initialSpotlightItem() const;
    QList<AmbientCategory> availableCategories() const;
    QList<MediaItem> itemsForMediaCategory(AmbientCategory category) const;
    static std::optional<HomeFeedSection> sectionForCategory(AmbientCategory category);
    QList<AmbientLiveItem> liveItems() const;

    AmbientCategory activeCategory() const { return m_activeCategory; }
    QString activeCategoryName() const { return categoryName(m_activeCategory); }
    const std::optional<MediaItem> &activeItem() const { return m_activeItem; }
    const std::optional<AmbientLiveItem> &activeLiveItem() const { return m_activeLiveItem; }
    const std::optional<QColor> &paletteAccent() const { return m_paletteAccent; }
    QColor paletteAccentColor() const { return m_paletteAccent.value_or(QColor()); }
    bool hasPaletteAccent() const { return m_paletteAccent.has_value() && m_paletteAccent->isValid(); }
    QString paletteUrl() const { return m_paletteUrl; }
    // Palette requests started (a cache hit starts none).
    int paletteRequests() const { return m_paletteRequests; }

    QVariantList categoriesView() const;
    QStringList categoryNames() const { return m_categoryNames; }
    QVariantMap categoryLabels() const;
    QVariantList liveCardsCached() const { return m_liveCards; }
    QVariantMap preview() const;
    QString metaLine(const MediaItem &item) const;
    bool inMyList() const;
    bool inMyListCached() const { return m_inMyList; }
    QString shelfState() const;
    MediaItemListModel &shelf() { return *m_shelf; }
    QObject *shelfObject() { return m_shelf; }
    // The cards of one media category (by member name), kept for the stage's life and updated with the feed,
    // so each category's shelf is built once and a pill's focus only swaps which shelf shows. Null for
    // "live" and unknown names.
    Q_INVOKABLE QObject *shelfFor(const QString &category);
    QVariantList liveCards() const;
    QString activeKey() const;

    void selectCategory(AmbientCategory category);
    Q_INVOKABLE void selectCategoryNamed(const QString &name);
    // A card of the shelf gained focus (media or live).
    Q_INVOKABLE void focusShelfItem(int index);
    Q_INVOKABLE void focusLiveCard(int index);
    Q_INVOKABLE void openShelfItem(int index);
    Q_INVOKABLE void openLiveCard(int index);
    // The preview's buttons.
    Q_INVOKABLE void playPreview();
    Q_INVOKABLE void toggleMyList();
    Q_INVOKABLE void watchLive();
    // The shelf's Retry (only while its section failed and it is empty).
    Q_INVOKABLE void retryShelf();
    // The skin's accent (at the first build and after every theme change).
    Q_INVOKABLE void setSkinAccent(const QColor &accent);

Q_SIGNALS:
    void paletteChanged();
    void myListChanged();
    void categoriesChanged();
    void liveCardsChanged();

protected:
    void inputsChanged(const HomeStageInputs &previous, bool first) override;
    void textsChanged() override;

private:
    void focusMediaItem(const MediaItem &item);
    void refreshShelf();
    void updateMyList();
    void updateLists();
    QString paletteUrlForActive() const;
    void syncAmbientPalette(const QColor &fallback);
    void resolvePaletteUrl(const QString &url, const QColor &fallback);
    QCoro::Task<> resolveAccent(QString url, QColor fallback);
    void setPaletteAccent(std::optional<QColor> accent);

    AmbientCategory m_activeCategory = AmbientCategory::spotlight;
    std::optional<MediaItem> m_activeItem;
    std::optional<AmbientLiveItem> m_activeLiveItem;
    std::optional<QColor> m_paletteAccent;
    QString m_paletteUrl;
    std::optional<QColor> m_skinAccent;
    int m_paletteRequests = 0;
    MediaItemListModel *m_shelf;
    std::vector<std::pair<AmbientCategory, MediaItemListModel *>> m_categoryShelves;
    Subscription m_favoritesWatch;
    bool m_inMyList = false;
    QStringList m_categoryNames;
    QVariantList m_liveCards;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavro::app
