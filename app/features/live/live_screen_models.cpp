/*
 * Connects the live notifiers to QML and to the player. Each screen model owns its notifier, whose
 * construction starts the first load; every state change runs publish(), which refills the row
 * model with the filtered list and then signals. Opening a row copies its entry and hands
 * launchPlayback a function that builds the sources. LiveScreens makes the models, either for a
 * given owner or inside a page route.
 */
#include "features/live/live_screen_models.h"

#include "core/async.h"
#include "features/player/playback/launch_plans.h"
#include "features/player/player_route.h"

#include <QQmlEngine>

namespace tavro::app {

namespace {

// The live launcher over the application's navigator.
void launchLive(const LiveScreenDeps &deps, std::function<QList<PlaybackSource>()> sources, const QString &title,
                const std::optional<QString> &subtitle, const std::optional<QString> &emptySourcesMessage) {
    // Without a shared playback context, a minimal one is made that carries just the log and the
    // navigator.
    PlaybackContextPtr context = deps.playback;
    if (!context) {
        auto bare = std::make_shared<PlaybackContext>();
        bare->log = deps.container.log();
        bare->navigator = &deps.container.navigator();
        context = std::move(bare);
    }
    launchPlayback(context, sources, livePlayerRoute, title, subtitle, emptySourcesMessage);
}

} // namespace

// --- live TV ---------------------------------------------------------------------------------------------

QVariant IptvChannelListModel::data(const QModelIndex &index, int role) const {
    // A valid index has a row of at least 0, so only the upper end needs a test.
    if (!index.isValid() || index.row() >= m_channels.size()) return {};
    const IptvChannel &channel = m_channels[index.row()];
    switch (role) {
    case NameRole: return channel.name;
    case GroupRole: return channel.group;
    case LogoUrlRole: return channel.logoUrl.value_or(QString());
    case NumberRole: return channel.channelNumber.value_or(QString());
    default: return {};
    }
}

QHash<int, QByteArray> IptvChannelListModel::roleNames() const {
    return {{NameRole, "name"}, {GroupRole, "group"}, {LogoUrlRole, "logoUrl"}, {NumberRole, "channelNumber"}};
}

void IptvChannelListModel::setChannels(QList<IptvChannel> channels) {
    // The size test must come first: std::equal with three iterators reads as many old rows as
    // there are new ones, which could run past the end of a shorter list.
    const bool same = channels.size() == m_channels.size() &&
                      std::equal(channels.begin(), channels.end(), m_channels.begin(),
                                 [](const IptvChannel &a, const IptvChannel &b) { return a.sameFields(b); });
    // A state change that leaves the rows alike, such as the loading flag, causes no model reset,
    // which would make the views rebuild their delegates.
    if (same) return;
    const int before = count();
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
}

TvIptvScreenModel::TvIptvScreenModel(LiveScreenDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_notifier(std::make_unique<IptvNotifier>(m_deps.iptvChannels, m_deps.container.log())) {
    m_watch = m_notifier->state().listen([this](const IptvState &, const IptvState &) { publish(); });
    // The notifier set its loading state while being constructed, before the listener existed, so
    // the first state is published by hand.
    publish();
}

TvIptvScreenModel::~TvIptvScreenModel() = default;

void TvIptvScreenModel::publish() {
    // The rows are replaced before changed() goes out, because body() decides between Empty and
    // Grid by the row count.
    m_channels.setChannels(m_notifier->value().filteredChannels());
    // Compared before the copy is overwritten, so typing a search does not announce groups that
    // stayed the same.
    const bool groupsMoved = m_groups != m_notifier->value().groups;
    m_groups = m_notifier->value().groups;
    Q_EMIT changed();
    if (groupsMoved) Q_EMIT groupsChanged();
}

TvIptvScreenModel::Body TvIptvScreenModel::body() const {
    const IptvState &state = m_notifier->value();
    // Loading comes first, so a refresh shows the loading body even while earlier channels are
    // still held. Empty covers both an empty playlist and a filter that matches nothing.
    if (state.isLoading) return Body::Loading;
    if (state.error) return Body::Error;
    return m_channels.count() == 0 ? Body::Empty : Body::Grid;
}

void TvIptvScreenModel::selectGroup(const QString &group) { m_notifier->selectGroup(group); }

void TvIptvScreenModel::setSearchQuery(const QString &text) { m_notifier->setSearchQuery(text); }

void TvIptvScreenModel::refresh() {
    fireAndForget(m_notifier->loadChannels(true), m_deps.container.log(), QStringLiteral("[iptv] refresh"));
}

void TvIptvScreenModel::openChannel(int row) {
    if (row < 0 || row >= m_channels.count()) return;
    // A copy, not a reference: the row's list can be replaced by a later publish() while the
    // recording and the source builder still need the channel.
    const IptvChannel channel = m_channels.channels()[row];
    // Playback goes ahead whether or not the channel could be recorded.
    fireAndForget(m_deps.recentChannels.record(channel), m_deps.container.log(), QStringLiteral("[iptv] recent channel"));
    // Captures the builder and the channel by value, so the function can be called without this
    // model. An unset builder yields no sources.
    auto sources = [build = m_deps.iptvSources, channel] { return build ? build(channel) : QList<PlaybackSource>(); };
    launchLive(m_deps, sources, channel.name, channel.group, std::nullopt);
}

// --- sports ----------------------------------------------------------------------------------------------

QVariant SportsEventListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_events.size()) return {};
    const SportsEvent &event = m_events[index.row()];
    switch (role) {
    case NameRole: return event.name;
    // Trimmed like the league comparison in SportsNotifier::loadEvents, so the row and the filter
    // agree on the name.
    case LeagueRole: return event.league.value_or(QString()).trimmed();
    case ThumbnailRole: return event.thumbnailUrl.value_or(QString());
    case LiveRole: return event.isLive();
    case ViewersRole: return event.viewers.value_or(0);
    // A timestamp of 0 or less gives an empty text. The others are formatted against the clock at
    // the moment the view asks, so the text is not refreshed by time passing alone.
    case KickoffRole: return event.matchTimestamp > 0 ? formatKickoff(event.matchTimestamp, m_clock.nowMs()) : QString();
    case SourceCountRole: return int(event.sources.size());
    default: return {};
    }
}

QHash<int, QByteArray> SportsEventListModel::roleNames() const {
    return {{NameRole, "name"},       {LeagueRole, "league"},   {ThumbnailRole, "thumbnailUrl"},
            {LiveRole, "live"},       {ViewersRole, "viewers"}, {KickoffRole, "kickoff"},
            {SourceCountRole, "sourceCount"}};
}

void SportsEventListModel::setEvents(QList<SportsEvent> events) {
    // The comparison includes order, so the same events in a new order do reset the model.
    if (events == m_events) return;
    const int before = count();
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
}

TvSportsScreenModel::TvSportsScreenModel(LiveScreenDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_notifier(std::make_unique<SportsNotifier>(m_deps.sportsEvents, m_deps.container.log())),
      m_events(m_deps.container.clock()) {
    m_watch = m_notifier->state().listen([this](const SportsState &, const SportsState &) { publish(); });
    // Covers the loading state that the notifier entered before the listener was attached.
    publish();
}

TvSportsScreenModel::~TvSportsScreenModel() = default;

void TvSportsScreenModel::publish() {
    const SportsState &state = m_notifier->value();
    // The leagues are derived from the state on each publish and compared with the last ones, so
    // leaguesChanged fires only when the choices differ.
    QStringList leagues = state.availableLeagues();
    const bool leaguesMoved = leagues != m_leagues;
    m_leagues = std::move(leagues);
    m_events.setEvents(state.filteredEvents());
    Q_EMIT changed();
    if (leaguesMoved) Q_EMIT leaguesChanged();
}

QVariantList TvSportsScreenModel::categories() const {
    QVariantList out;
    // The label travels as a text key rather than a finished text, leaving the wording to the QML
    // side.
    for (const SportsCategory &c : sportsCategories())
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(c.key)},
                               {QStringLiteral("labelKey"), QString::fromLatin1(c.labelKey)},
                               {QStringLiteral("icon"), QString::fromLatin1(c.icon)}});
    return out;
}

TvSportsScreenModel::Body TvSportsScreenModel::body() const {
    const SportsState &state = m_notifier->value();
    // Same precedence as the channel screen: loading, then error, then the count of filtered rows,
    // which publish() has already updated.
    if (state.isLoading) return Body::Loading;
    if (state.error) return Body::Error;
    return m_events.count() == 0 ? Body::Empty : Body::Grid;
}

void TvSportsScreenModel::selectCategory(const QString &key) { m_notifier->selectCategory(key); }

void TvSportsScreenModel::selectLeague(const QString &league) { m_notifier->selectLeague(league); }

void TvSportsScreenModel::toggleLiveOnly() { m_notifier->toggleLiveOnly(); }

void TvSportsScreenModel::refresh() {
    fireAndForget(m_notifier->refresh(), m_deps.container.log(), QStringLiteral("[sports] refresh"));
}

void TvSportsScreenModel::openEvent(int row) {
    if (row < 0 || row >= m_events.count()) return;
    const SportsEvent event = m_events.events()[row];
    // Events that are not live stay in the grid, but pressing one does nothing.
    if (!event.isLive()) return;
    auto sources = [build = m_deps.sportsSources, event] { return build ? build(event) : QList<PlaybackSource>(); };
    // An absent or empty league becomes no subtitle at all instead of a blank one.
    const std::optional<QString> league =
        event.league && !event.league->isEmpty() ? event.league : std::nullopt;
    // The message for an empty source list is taken in the language current at the press.
    launchLive(m_deps, sources, event.name, league, m_deps.l10n.current().sportsNoStreamsAvailable());
}

// --- the run's factory -----------------------------------------------------------------------------------

QObject *LiveScreens::createIptvModel(QObject *owner) {
    auto *model = new TvIptvScreenModel(m_deps, owner);
    // The owner deletes the model as its QObject parent; explicit C++ ownership keeps the QML
    // engine's garbage collector from deleting it too.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QObject *LiveScreens::createSportsModel(QObject *owner) {
    auto *model = new TvSportsScreenModel(m_deps, owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

PageRoute LiveScreens::sportsPage() {
    PageRoute route;
    route.name = QStringLiteral("sports");
    route.component = kSportsScreen;
    // No QObject parent here: the shared pointer held by the route governs the model's lifetime,
    // and a parent would delete it a second time. Its first load starts now, before the page is
    // shown.
    route.viewModel = std::make_shared<TvSportsScreenModel>(m_deps);
    // The page has no onBack of its own: Back pops it like any page.
    route.properties = {{QStringLiteral("autofocus"), true}};
    return route;
}

} // namespace tavro::app
