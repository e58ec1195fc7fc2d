#pragma once
// The home hub's view model: the classic home (billboard, continue watching, the AniList row and the
// section rows) over the home feed, and the actions that leave the home (a title's detail page, a sports
// event, an IPTV channel). The QML screen (TvHomeScreen.qml) draws what this says and forwards focus and
// OK; every decision lives here.
//
// Performance: the rows follow only their own sections (each row's list model updates in place), the
// billboard follows only the feed's billboard and the favourites, and the continue-watching row follows
// the history and the playback store; so focusing a card (which moves the billboard) rebuilds the
// billboard alone.

#include "content/playback_source.h"
#include "content/sports_models.h"
#include "core/app_container.h"
#include "core/models/app_settings.h"
#include "core/models/iptv_channel.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/library_notifiers.h"
#include "features/common/media_item_model.h"
#include "features/home/home_feed.h"
#include "features/home/home_live_rows.h"
#include "features/home/stages/home_stage.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// Where the home's actions lead. The real one pushes pages on the application's navigator.
class HomeNavigation {
public:
    virtual ~HomeNavigation() = default;
    // Pushes the title's detail page; the home neither waits for it nor reads its result.
    virtual void openDetail(const MediaItem &item) = 0;
    // Pushes the sports page (for an event that is not live), its first category focused.
    virtual void openSportsScreen() = 0;
    // Live playback (media type "sports"): the player with `sources`; with no source and an
    // `emptySourcesMessage`, that message shows for 2 s and nothing is pushed.
    virtual void launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString> subtitle,
                            std::optional<QString> emptySourcesMessage) = 0;
};

// What the home reads and acts through; everything must outlive the model.
struct HomeScreenDeps {
    HomeFeedSources &sources;
    HomeFeedCache &cache;
    StateHolder<AppSettings> &settings;
    ui::LocalizationState &l10n;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    RecentIptvChannelsNotifier &recentChannels;
    HiveStorageService &storage;
    StateHolder<AnilistWatchingInput> &anilist;
    // The sports service's events of a category, and the playback sources of an event, read at the moment
    // they are needed.
    SportsCategoryFetch sportsEvents;
    std::function<QList<PlaybackSource>(const SportsEvent &)> sportsSources;
    HomeNavigation &navigation;
    // The artwork palette the ambient stage tints its glow with; absent: the skin's accent.
    ArtworkPaletteService *palette = nullptr;
};

// One titled row of the classic home.
class HomeRow final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rowId READ rowId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isTop10 READ isTop10 CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QObject *titles READ titlesObject CONSTANT)

public:
    HomeRow(QString rowId, bool isTop10, QObject *parent);
    QString rowId() const { return m_rowId; }
    QString title() const { return m_title; }
    bool isTop10() const { return m_isTop10; }
    QString errorMessage() const { return m_errorMessage; }
    MediaItemListModel &titles() { return *m_titles; }
    const MediaItemListModel &titles() const { return *m_titles; }
    QObject *titlesObject() { return m_titles; }
    void setTexts(const QString &title, const QString &errorMessage);

Q_SIGNALS:
    void changed();

private:
    QString m_rowId;
    bool m_isTop10;
    QString m_title;
    QString m_errorMessage;
    MediaItemListModel *m_titles;
};

// The hero billboard: the feed's billboard title (else the first trending title), whether it is in the
// user's list, and its three controls.
class HomeBillboardModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY itemChanged)
    Q_PROPERTY(QVariantMap item READ item NOTIFY itemChanged)
    Q_PROPERTY(bool inMyList READ inMyList NOTIFY inMyListChanged)

public:
    using Open = std::function<void(const MediaItem &)>;
    HomeBillboardModel(FavoritesNotifier &favorites, Open open, const Logger &log, QObject *parent);

    bool hasItem() const { return m_item.has_value(); }
    QVariantMap item() const { return m_view; }
    bool inMyList() const { return m_inMyList; }
    const std::optional<MediaItem> &current() const { return m_item; }
    void setItem(std::optional<MediaItem> item);

    // Play and More Info both open the title's detail page; My List adds or removes it.
    Q_INVOKABLE void play();
    Q_INVOKABLE void moreInfo();
    Q_INVOKABLE void toggleMyList();

Q_SIGNALS:
    void itemChanged();
    void inMyListChanged();

private:
    void updateInMyList();

    FavoritesNotifier &m_favorites;
    Open m_open;
    Logger m_log;
    std::optional<MediaItem> m_item;
    QVariantMap m_view;
    bool m_inMyList = false;
    Subscription m_favoritesWatch;
};

class TvHomeScreenModel final : public QObject {
    Q_OBJECT
    // What the hub shows: the loading screen, the error screen or the home itself.
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The theme preset (AppThemePreset as int).
    Q_PROPERTY(int preset READ preset NOTIFY presetChanged)
    // The design the home shows: "classic", "cinema", "deck", "ambient" or "kinetic" (the preset's stage).
    Q_PROPERTY(QString stageName READ stageName NOTIFY stageChanged)
    // The stage's view model (a HomeStageModel), or null for the classic layout.
    Q_PROPERTY(QObject *stage READ stageObject NOTIFY stageChanged)
    Q_PROPERTY(QObject *billboard READ billboardObject CONSTANT)
    Q_PROPERTY(QObject *continueWatching READ continueWatchingObject CONSTANT)
    Q_PROPERTY(QObject *anilistRow READ anilistRowObject CONSTANT)
    Q_PROPERTY(QList<QObject *> rows READ rows CONSTANT)

public:
    enum class Status { Content, Loading, Error };
    Q_ENUM(Status)

    TvHomeScreenModel(AppContainer &container, HomeScreenDeps deps, QObject *parent = nullptr);
    ~TvHomeScreenModel() override;

    // The screen's life: the feed is created (from the cache, then loading every section) when the screen
    // first attaches, and kept until the model goes.
    Q_INVOKABLE void attach();

    Status status() const { return m_status; }
    int preset() const { return int(m_deps.settings.value().uiTheme); }
    QString stageName() const { return m_stage ? m_stage->stageName() : QStringLiteral("classic"); }
    HomeStageModel *stage() const { return m_stage; }
    QObject *stageObject() const { return m_stage; }
    // What the stages are given (the feed, the history, the live events held for them, the recent channels).
    HomeStageInputs stageInputs() const;
    HomeBillboardModel &billboard() { return *m_billboard; }
    QObject *billboardObject() { return m_billboard; }
    MediaItemListModel &continueWatching() { return *m_continueWatching; }
    QObject *continueWatchingObject() { return m_continueWatching; }
    HomeRow &anilistRow() { return *m_anilistRow; }
    QObject *anilistRowObject() { return m_anilistRow; }
    QList<QObject *> rows() const { return m_rowObjects; }
    HomeRow *row(const QString &rowId) const;
    HomeFeedNotifier *feed() { return m_feed.get(); }

    // A card of a row ("continue" and "anilist" included) was pressed or gained focus.
    Q_INVOKABLE void openItem(const QString &rowId, int index);
    Q_INVOKABLE void focusItem(const QString &rowId, int index);
    // The retry of a row's error block, and the error screen's retry (every section).
    Q_INVOKABLE void retryRow(const QString &rowId);
    Q_INVOKABLE void reload();

    // The live sports events the themed homes show: fetched when first asked for, shared while held, and
    // fetched anew once nobody holds them any more.
    std::shared_ptr<HomeLiveSports> liveSports();

    // The themed homes' actions.
    void openDetail(const MediaItem &item);
    void openSportsEvent(const SportsEvent &event);
    void openIptvChannel(const IptvChannel &channel);

Q_SIGNALS:
    void statusChanged();
    void presetChanged();
    void stageChanged();

private:
    const MediaItem *itemAt(const QString &rowId, int index) const;
    void onFeed(const HomeFeedState &previous, const HomeFeedState &next, bool force);
    void updateTexts();
    void updateStatus();
    void updateBillboard();
    // Builds the stage of the preset in force (none for classic) and holds the live events while it shows.
    void updateStage();
    void pushStageInputs();

    AppContainer &m_container;
    HomeScreenDeps m_deps;
    std::unique_ptr<HomeFeedNotifier> m_feed;
    AnilistWatchingHome m_anilist;
    HomeBillboardModel *m_billboard;
    MediaItemListModel *m_continueWatching;
    HomeRow *m_anilistRow;
    QList<HomeRow *> m_rows;
    QList<QObject *> m_rowObjects;
    Status m_status = Status::Loading;
    std::weak_ptr<HomeLiveSports> m_liveSports;
    HomeStageModel *m_stage = nullptr;
    bool m_stageKnown = false;
    std::shared_ptr<HomeLiveSports> m_stageLive;
    Subscription m_stageLiveWatch;
    Subscription m_recentWatch;
    Subscription m_feedWatch;
    Subscription m_historyWatch;
    Subscription m_playbackWatch;
    Subscription m_anilistWatch;
    Subscription m_settingsWatch;
    QMetaObject::Connection m_l10nWatch;
};

} // namespace tavro::app
