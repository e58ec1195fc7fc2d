#pragma once
// The view models of the live screens, read by their QML views (module `Tavro.Live`):
//  - TvIptvScreenModel: the channel grid of the IPTV playlist with its group chips and search text; a
//    tile press records the channel among the recent channels (not awaited) and launches it;
//  - TvSportsScreenModel: one category's events with the league chips and live-only; a press on a live
//    event launches it, on any other event does nothing.
// Both launch through the live launcher (the player route with the media type "sports"). Each owns its
// notifier, so the notifier lives exactly as long as its screen.
//
// LiveScreens makes them for the run: the shell's Sports and Live TV hubs (and the Live hub's tabs) create
// theirs from QML, parented to the screen item; the home pushes the sports page with one of its own.

#include "content/playback_source.h"
#include "core/app_container.h"
#include "features/player/playback/playback_context.h"
#include "core/navigation/navigator.h"
#include "core/stores/library_notifiers.h"
#include "features/live/live_notifiers.h"
#include "ui/l10n/localization_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tavro::app {

// What the live screens read and act through; everything must outlive the models.
struct LiveScreenDeps {
    AppContainer &container;
    ui::LocalizationState &l10n;
    RecentIptvChannelsNotifier &recentChannels;
    IptvNotifier::Fetch iptvChannels;
    std::function<QList<PlaybackSource>(const IptvChannel &)> iptvSources;
    SportsNotifier::Fetch sportsEvents;
    std::function<QList<PlaybackSource>(const SportsEvent &)> sportsSources;
    // The run's playback context: the player routes it prepares play (without it they are pushed bare).
    PlaybackContextPtr playback = nullptr;
};

// The grid's channels (IptvState::filteredChannels), reset whenever they change.
class IptvChannelListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, GroupRole, LogoUrlRole, NumberRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_channels.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_channels.size()); }
    const QList<IptvChannel> &channels() const { return m_channels; }
    void setChannels(QList<IptvChannel> channels);
Q_SIGNALS:
    void countChanged();

private:
    QList<IptvChannel> m_channels;
};

class TvIptvScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *channels READ channels CONSTANT)
    // The chips' values: "All", then the groups; told only when they change, so the chips keep their focus.
    Q_PROPERTY(QStringList chipValues READ chipValues NOTIFY groupsChanged)
    Q_PROPERTY(QString selectedGroup READ selectedGroup NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
public:
    // What fills the space under the chips, the first that holds.
    enum class Body { Loading, Error, Empty, Grid };
    Q_ENUM(Body)

    explicit TvIptvScreenModel(LiveScreenDeps deps, QObject *parent = nullptr);
    ~TvIptvScreenModel() override;

    IptvNotifier &notifier() { return *m_notifier; }
    IptvChannelListModel *channelList() { return &m_channels; }
    QObject *channels() { return &m_channels; }
    QStringList groups() const { return m_notifier->value().groups; }
    QStringList chipValues() const { return QStringList{kAllGroups} + m_groups; }
    QString selectedGroup() const { return m_notifier->value().selectedGroup; }
    QString searchQuery() const { return m_notifier->value().searchQuery; }
    bool loading() const { return m_notifier->value().isLoading; }
    QString error() const { return m_notifier->value().error.value_or(QString()); }
    Body body() const;

    Q_INVOKABLE void selectGroup(const QString &group);
    Q_INVOKABLE void setSearchQuery(const QString &text);
    // Refresh and Retry: a forced load.
    Q_INVOKABLE void refresh();
    // A tile press: records the channel (not awaited) and launches it.
    Q_INVOKABLE void openChannel(int row);
    Q_INVOKABLE static int columnsFor(double windowWidth) { return iptvGridColumns(windowWidth); }

Q_SIGNALS:
    void changed();
    void groupsChanged();

private:
    void publish();

    LiveScreenDeps m_deps;
    std::unique_ptr<IptvNotifier> m_notifier;
    IptvChannelListModel m_channels;
    QStringList m_groups;
    Subscription m_watch;
};

// The grid's events (SportsState::filteredEvents), reset whenever they change.
class SportsEventListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, LeagueRole, ThumbnailRole, LiveRole, ViewersRole, KickoffRole, SourceCountRole };
    SportsEventListModel(const Clock &clock, QObject *parent = nullptr) : QAbstractListModel(parent), m_clock(clock) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_events.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_events.size()); }
    const QList<SportsEvent> &events() const { return m_events; }
    void setEvents(QList<SportsEvent> events);
Q_SIGNALS:
    void countChanged();

private:
    const Clock &m_clock;
    QList<SportsEvent> m_events;
};

class TvSportsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY changed)
    // The league chips' values: "all", then the leagues (none without leagues); told only when they change.
    Q_PROPERTY(QStringList leagueValues READ leagueValues NOTIFY leaguesChanged)
    Q_PROPERTY(QString selectedLeague READ selectedLeague NOTIFY changed)
    Q_PROPERTY(bool liveOnly READ liveOnly NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QObject *events READ events CONSTANT)
public:
    enum class Body { Loading, Error, Empty, Grid };
    Q_ENUM(Body)

    explicit TvSportsScreenModel(LiveScreenDeps deps, QObject *parent = nullptr);
    ~TvSportsScreenModel() override;

    SportsNotifier &notifier() { return *m_notifier; }
    SportsEventListModel *eventList() { return &m_events; }
    QObject *events() { return &m_events; }
    // [{key, labelKey, icon}] in chip order.
    QVariantList categories() const;
    QString selectedCategory() const { return m_notifier->value().selectedCategory; }
    QStringList leagues() const { return m_leagues; }
    QStringList leagueValues() const { return m_leagues.isEmpty() ? QStringList() : QStringList{kAllLeagues} + m_leagues; }
    QString selectedLeague() const { return m_notifier->value().selectedLeague; }
    bool liveOnly() const { return m_notifier->value().liveOnly; }
    bool loading() const { return m_notifier->value().isLoading; }
    QString error() const { return m_notifier->value().error.value_or(QString()); }
    Body body() const;

    Q_INVOKABLE void selectCategory(const QString &key);
    Q_INVOKABLE void selectLeague(const QString &league);
    Q_INVOKABLE void toggleLiveOnly();
    Q_INVOKABLE void refresh();
    // A card press: a live event is launched (or its "No streams available" shown); any other, nothing.
    Q_INVOKABLE void openEvent(int row);
    Q_INVOKABLE static int columnsFor(double availableWidth) { return sportsGridColumns(availableWidth); }
    Q_INVOKABLE static double cardWidthFor(double availableWidth) { return sportsCardWidth(availableWidth); }

Q_SIGNALS:
    void changed();
    void leaguesChanged();

private:
    void publish();

    LiveScreenDeps m_deps;
    std::unique_ptr<SportsNotifier> m_notifier;
    SportsEventListModel m_events;
    QStringList m_leagues;
    Subscription m_watch;
};

// The live screens' models for the run (see the top of this file).
class LiveScreens final : public QObject {
    Q_OBJECT
public:
    static inline const QUrl kSportsScreen = QUrl(QStringLiteral("qrc:/tavro/live/TvSportsScreen.qml"));

    explicit LiveScreens(LiveScreenDeps deps, QObject *parent = nullptr) : QObject(parent), m_deps(std::move(deps)) {}

    // A screen's model, deleted with `owner` (the screen item).
    Q_INVOKABLE QObject *createIptvModel(QObject *owner);
    Q_INVOKABLE QObject *createSportsModel(QObject *owner);
    // The sports screen as a page of its own (opened from the home for an event that is not live): its
    // first category takes the focus, and Back closes it.
    PageRoute sportsPage();

private:
    LiveScreenDeps m_deps;
};

} // namespace tavro::app
