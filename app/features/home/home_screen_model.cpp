/*
 * Turns the home feed, the history, the AniList titles, the settings and the language into the
 * objects the home screen draws, and sends its actions on to navigation or back to the feed. The
 * constructor subscribes to everything but the feed, which attach() creates later; until then the
 * status is Loading and feed actions do nothing. Each feed change passes through onFeed, which
 * updates the rows, texts, billboard and status and then hands a fresh snapshot to the themed
 * stage, if there is one. Focusing a card takes the same path: it changes the feed's billboard
 * title, and the billboard follows from there.
 */
#include "features/home/home_screen_model.h"

#include "content/iptv_service.h"
#include "features/home/stages/home_stages.h"

namespace tavro::app {

// ------------------------------------------------------------------------------------------------ rows

HomeRow::HomeRow(QString rowId, bool isTop10, QObject *parent)
    : QObject(parent), m_rowId(std::move(rowId)), m_isTop10(isTop10), m_titles(new MediaItemListModel(this)) {}

// Both texts share one signal, so they are compared and stored together and a call that changes
// neither stays silent.
void HomeRow::setTexts(const QString &title, const QString &errorMessage) {
    if (title == m_title && errorMessage == m_errorMessage) return;
    m_title = title;
    m_errorMessage = errorMessage;
    Q_EMIT changed();
}

// --------------------------------------------------------------------------------------------- billboard

HomeBillboardModel::HomeBillboardModel(FavoritesNotifier &favorites, Open open, const Logger &log, QObject *parent)
    : QObject(parent), m_favorites(favorites), m_open(std::move(open)), m_log(log) {
    m_favoritesWatch = m_favorites.states().listen([this](const auto &, const auto &) { updateInMyList(); });
}

void HomeBillboardModel::setItem(std::optional<MediaItem> item) {
    if (item == m_item) return;
    m_item = std::move(item);
    // The QML view of the title is built before itemChanged is emitted, because handlers read it
    // through item() during the signal.
    m_view = m_item ? mediaItemView(*m_item) : QVariantMap{};
    Q_EMIT itemChanged();
    // A new title can change the list mark even though the favourites stayed the same.
    updateInMyList();
}

void HomeBillboardModel::updateInMyList() {
    // By id alone: a favourite of another media type with the same id counts.
    bool in = false;
    if (m_item) {
        for (const MediaItem &favourite : m_favorites.state()) {
            if (favourite.id == m_item->id) {
                in = true;
                break;
            }
        }
    }
    if (in == m_inMyList) return;
    m_inMyList = in;
    Q_EMIT inMyListChanged();
}

void HomeBillboardModel::play() {
    if (m_item) m_open(*m_item);
}

void HomeBillboardModel::moreInfo() {
    if (m_item) m_open(*m_item);
}

void HomeBillboardModel::toggleMyList() {
    if (!m_item) return;
    // m_inMyList is not touched here: the mark changes when the favourites report their new state
    // to the listener set in the constructor.
    fireAndForget(m_favorites.toggle(*m_item), m_log, QStringLiteral("[home] my list"));
}

// ----------------------------------------------------------------------------------------------- screen

namespace {

// The classic home's section rows, top to bottom (nowPlaying has none).
constexpr struct {
    // The position in this table is also the index into m_rows, so the two must keep the same
    // order. "trending" and "top10" name the same section and differ only in the top10 flag, which
    // selects the feed's separate top10 list.
    const char *id;
    HomeFeedSection section;
    bool top10;
} kRowSpecs[] = {
    {"trending", HomeFeedSection::trending, false},
    {"top10", HomeFeedSection::trending, true},
    {"popularMovies", HomeFeedSection::popularMovies, false},
    {"topRated", HomeFeedSection::topRated, false},
    {"popularTv", HomeFeedSection::popularTv, false},
    {"asianDrama", HomeFeedSection::asianDrama, false},
    {"actionMovies", HomeFeedSection::actionMovies, false},
    {"sciFiMovies", HomeFeedSection::sciFiMovies, false},
    {"comedyMovies", HomeFeedSection::comedyMovies, false},
    {"anime", HomeFeedSection::anime, false},
};

// These two rows are not in kRowSpecs, so row() and itemAt() look for their ids separately.
const QString kContinueRow = QStringLiteral("continue");
const QString kAnilistRow = QStringLiteral("anilist");

} // namespace

// m_anilist is built from m_deps, so m_deps has to stay declared before it in the class. The child
// objects are given this as parent and are deleted by QObject.
TvHomeScreenModel::TvHomeScreenModel(AppContainer &container, HomeScreenDeps deps, QObject *parent)
    : QObject(parent),
      m_container(container),
      m_deps(std::move(deps)),
      m_anilist(m_deps.anilist),
      m_billboard(new HomeBillboardModel(
          m_deps.favorites, [this](const MediaItem &item) { openDetail(item); }, container.log(), this)),
      m_continueWatching(new MediaItemListModel(this)),
      m_anilistRow(new HomeRow(kAnilistRow, false, this)) {
    for (const auto &spec : kRowSpecs) {
        auto *row = new HomeRow(QString::fromLatin1(spec.id), spec.top10, this);
        m_rows.push_back(row);
        m_rowObjects.push_back(row);
    }

    // Continue watching: the whole history, with bars that follow the playback store.
    HiveStorageService &storage = m_deps.storage;
    // Set before the history listener below, whose immediate first call fills the list, so the
    // first cards already have their progress bars.
    m_continueWatching->setProgress([&storage](const MediaItem &item) { return savedWatchFraction(item, storage); });
    m_historyWatch = m_deps.history.states().listen(
        [this](const auto &, const QList<MediaItem> &next) {
            m_continueWatching->setItems(next);
            pushStageInputs();
        },
        true);
    m_recentWatch = m_deps.recentChannels.states().listen([this](const auto &, const auto &) { pushStageInputs(); });
    // The playback store may have no box to listen to; the bars then get no refresh from playback
    // changes.
    if (Box *playback = storage.playbackListenable())
        m_playbackWatch = playback->listen([this] { m_continueWatching->refreshProgress(); });

    m_anilistWatch = m_anilist.items().listen(
        [this](const auto &, const QList<MediaItem> &next) { m_anilistRow->titles().setItems(next); }, true);
    // Only a change of uiTheme gets through the selector. The stage is replaced before
    // presetChanged is emitted, so handlers of that signal find the new stage in place.
    m_settingsWatch = m_deps.settings.listenSelected([](const AppSettings &s) { return s.uiTheme; },
                                                     [this](const auto &, const auto &) {
                                                         updateStage();
                                                         Q_EMIT presetChanged();
                                                     });
    m_l10nWatch = connect(&m_deps.l10n, &ui::LocalizationState::changed, this, [this] { updateTexts(); });
    updateTexts();
    updateStage();
}

// The language connection and the feed subscription are cut first, so neither can call back into a
// model that is being taken apart.
TvHomeScreenModel::~TvHomeScreenModel() {
    disconnect(m_l10nWatch);
    m_feedWatch.reset();
    m_stageLiveWatch.reset();
    // Deleted here and not left to QObject, which deletes its children only after this class's
    // members are gone; the stage's actions capture this and use those members.
    delete m_stage;
}

HomeStageInputs TvHomeScreenModel::stageInputs() const {
    HomeStageInputs inputs;
    // Before attach() there is no feed, and a stage gets the feed's initial state instead.
    inputs.feed = m_feed ? m_feed->state() : HomeFeedState::initial();
    inputs.historyItems = m_deps.history.state();
    if (m_stageLive) inputs.liveEvents = m_stageLive->events().value();
    inputs.recentChannels = m_deps.recentChannels.state();
    return inputs;
}

void TvHomeScreenModel::pushStageInputs() {
    if (m_stage) m_stage->setInputs(stageInputs());
}

void TvHomeScreenModel::updateStage() {
    const auto preset = ui::AppThemePreset(int(m_deps.settings.value().uiTheme));
    const QString name = homeStageName(preset);
    // Compares stage names and not presets, so two presets that share a stage keep the one already
    // built. m_stageKnown lets the first call through even for "classic", which stageName() also
    // reports while there is no stage.
    if (m_stageKnown && name == stageName()) return;
    m_stageKnown = true;
    // The old stage goes after the view has let go of it; the feed stays as it is (nothing reloads).
    HomeStageModel *old = std::exchange(m_stage, nullptr);
    HomeStageActions actions{
        .openDetail = [this](const MediaItem &item) { openDetail(item); },
        .openSportsEvent = [this](const SportsEvent &event) { openSportsEvent(event); },
        .openChannel = [this](const IptvChannel &channel) { openIptvChannel(channel); },
        .retrySection =
            [this](HomeFeedSection section) {
                if (m_feed) fireAndForget(m_feed->retrySection(section), m_container.log(), QStringLiteral("[home] retry"));
            },
    };
    m_stage = createHomeStage(preset,
                              HomeStageServices{.container = m_container,
                                                .l10n = m_deps.l10n,
                                                .storage = m_deps.storage,
                                                .favorites = m_deps.favorites,
                                                .palette = m_deps.palette},
                              std::move(actions), this);
    if (m_stage) {
        // Live events are held while a stage shows them.
        if (!m_stageLive) {
            // Reached only when no events are held yet. Going from one themed stage to another
            // keeps the same object, so nothing is fetched again.
            m_stageLive = liveSports();
            m_stageLiveWatch = m_stageLive->events().listen([this](const auto &, const auto &) { pushStageInputs(); });
        }
        m_stage->setInputs(stageInputs());
    } else {
        // The subscription is dropped before the object it listens to. Once the last holder lets
        // go, the next themed stage fetches the events anew.
        m_stageLiveWatch.reset();
        m_stageLive.reset();
    }
    m_container.log().debug(QStringLiteral("[home] stage: ") + stageName());
    Q_EMIT stageChanged();
    if (old) old->deleteLater();
}

void TvHomeScreenModel::attach() {
    // A screen that attaches again finds the feed already there and starts no second load.
    if (m_feed) return;
    m_feed = std::make_unique<HomeFeedNotifier>(m_container, m_deps.sources, m_deps.cache);
    m_feedWatch = m_feed->states().listen(
        [this](const HomeFeedState &previous, const HomeFeedState &next) { onFeed(previous, next, false); });
    // The state the feed already has was set before the listener existed, so it is applied by
    // hand. The same state is passed as previous and next, and without force the comparisons would
    // find no difference and leave the rows empty.
    onFeed(m_feed->state(), m_feed->state(), true);
}

// Returns null for an unknown id, and for "continue" too, whose titles are held by a plain list
// model and not by a HomeRow.
HomeRow *TvHomeScreenModel::row(const QString &rowId) const {
    if (rowId == kAnilistRow) return m_anilistRow;
    for (HomeRow *row : m_rows)
        if (row->rowId() == rowId) return row;
    return nullptr;
}

// When focus moves the billboard, say, the lists and errors compare equal, so no row or text is
// touched; the billboard takes the new title, the status stays silent and the stage gets new
// inputs. With force every list is set whatever the comparison says.
void TvHomeScreenModel::onFeed(const HomeFeedState &previous, const HomeFeedState &next, bool force) {
    // Each row follows its own list: a change elsewhere (the billboard moving with focus) leaves it alone.
    for (int i = 0; i < m_rows.size(); ++i) {
        const auto &spec = kRowSpecs[i];
        const QList<MediaItem> &before = spec.top10 ? previous.top10 : previous.items(spec.section);
        const QList<MediaItem> &after = spec.top10 ? next.top10 : next.items(spec.section);
        if (force || !(before == after)) m_rows[i]->titles().setItems(after);
    }
    if (force || !(previous.sectionErrors == next.sectionErrors) || previous.hasContent() != next.hasContent()) updateTexts();
    updateBillboard();
    updateStatus();
    pushStageInputs();
}

void TvHomeScreenModel::updateTexts() {
    const ui::AppLocalizations &l10n = m_deps.l10n.current();
    const QString failed = l10n.homeFailedToLoadTitles();
    for (int i = 0; i < m_rows.size(); ++i) {
        const auto &spec = kRowSpecs[i];
        if (spec.top10) {
            m_rows[i]->setTexts(l10n.homeTop10Today(), {});  // no error state of its own
            continue;
        }
        QString error;
        if (m_feed) {
            const HomeFeedState &state = m_feed->state();
            // No error comes back as an empty optional, which becomes the empty string that stands
            // for "no error" in the row.
            error = sectionFeedError(state.sectionErrors, spec.section, state.items(spec.section), failed).value_or(QString());
        }
        m_rows[i]->setTexts(homeSectionTitle(spec.section, l10n), error);
    }
    m_anilistRow->setTexts(l10n.homeAnilistWatching(), {});
}

void TvHomeScreenModel::updateBillboard() {
    if (!m_feed) return;
    const HomeFeedState &state = m_feed->state();
    std::optional<MediaItem> item = state.billboardItem;
    if (!item && !state.trending.isEmpty()) item = state.trending.first();
    // With neither a billboard title nor a trending one the optional is empty, which clears the
    // billboard.
    m_billboard->setItem(std::move(item));
}

// Titles already present win over both other states: a reload or a failure with cached titles on
// screen stays Content. Loading needs isLoading and no content; Error needs a finished load, an
// error and no content. A finished load with neither error nor titles is Content as well.
void TvHomeScreenModel::updateStatus() {
    Status status = Status::Content;
    if (m_feed) {
        const HomeFeedState &state = m_feed->state();
        if (state.isLoading && !state.hasContent())
            status = Status::Loading;
        else if (!state.isLoading && state.error && !state.hasContent())
            status = Status::Error;
    } else {
        status = Status::Loading;
    }
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

// Gives null for an unknown row. The pointer comes from the row's list model, which later updates
// change, so callers use it at once and do not keep it.
const MediaItem *TvHomeScreenModel::itemAt(const QString &rowId, int index) const {
    if (rowId == kContinueRow) return m_continueWatching->at(index);
    const HomeRow *r = row(rowId);
    return r ? r->titles().at(index) : nullptr;
}

void TvHomeScreenModel::openItem(const QString &rowId, int index) {
    if (const MediaItem *item = itemAt(rowId, index)) openDetail(*item);
}

void TvHomeScreenModel::focusItem(const QString &rowId, int index) {
    const MediaItem *item = itemAt(rowId, index);
    // The billboard is not set directly: the feed stores the title, and its state change brings it
    // back through onFeed.
    if (item && m_feed) m_feed->setBillboardItem(*item);
}

void TvHomeScreenModel::retryRow(const QString &rowId) {
    if (!m_feed) return;
    for (const auto &spec : kRowSpecs) {
        // "top10" is skipped because it shares its section with "trending" and shows no error of
        // its own. "continue" and "anilist" match no entry, so a retry on them does nothing.
        if (rowId == QLatin1String(spec.id) && !spec.top10) {
            // homeSectionRetry returns a callable for this section, and the empty parentheses
            // after it run that callable straight away.
            homeSectionRetry(
                [this](HomeFeedSection section) {
                    fireAndForget(m_feed->retrySection(section), m_container.log(), QStringLiteral("[home] retry"));
                },
                spec.section)();
            return;
        }
    }
}

void TvHomeScreenModel::reload() {
    if (m_feed) fireAndForget(m_feed->loadHomeData(), m_container.log(), QStringLiteral("[home] reload"));
}

std::shared_ptr<HomeLiveSports> TvHomeScreenModel::liveSports() {
    // The model keeps only a weak pointer, so the object lives as long as its holders do. While
    // one of them remains, every caller shares the same events and the same single fetch.
    if (auto held = m_liveSports.lock()) return held;
    auto created = std::make_shared<HomeLiveSports>(m_container, m_deps.sportsEvents);
    m_liveSports = created;
    return created;
}

void TvHomeScreenModel::openDetail(const MediaItem &item) { m_deps.navigation.openDetail(item); }

void TvHomeScreenModel::openSportsEvent(const SportsEvent &event) {
    // An event that is not live has nothing to play yet or any more, so the sports page opens in
    // its place.
    if (!event.isLive()) {
        m_deps.navigation.openSportsScreen();
        return;
    }
    // Without a sportsSources function the list is empty, which launchLive answers with the "no
    // streams" message passed below.
    QList<PlaybackSource> sources = m_deps.sportsSources ? m_deps.sportsSources(event) : QList<PlaybackSource>{};
    m_deps.navigation.launchLive(std::move(sources), event.name, event.league, m_deps.l10n.current().homeNoStreams());
}

void TvHomeScreenModel::openIptvChannel(const IptvChannel &channel) {
    // Playback goes ahead whether or not the channel could be recorded as recent.
    fireAndForget(m_deps.recentChannels.record(channel), m_container.log(), QStringLiteral("[home] recent channel"));
    // Unlike a sports event, a channel is launched without a message for the case that it has no
    // sources.
    m_deps.navigation.launchLive(IptvService::buildPlaybackSources(channel), channel.name, channel.group, std::nullopt);
}

} // namespace tavro::app
