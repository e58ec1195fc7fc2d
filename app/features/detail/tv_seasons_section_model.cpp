/*
 * Drives the seasons and episodes part of a title page, and the two dialogs opened from it. The
 * episodes come either from the config or, in season mode, from a provider handle for the selected
 * season. Inputs such as the season's state, the source index, AniList progress and drama matches
 * lead to rebuild(), which works out status, page and rows afresh. Handles must therefore be up to
 * date before rebuild() runs, which is why watchSeason() is called ahead of it. Playing an episode
 * runs as a coroutine that may outlive the section, and ends by focusing the episode that was
 * played.
 */
#include "features/detail/tv_seasons_section_model.h"

#include "core/async.h"
#include "features/detail/episode_paging.h"

#include <QUrl>

namespace tavro::app {

using ui::TextKey;

namespace {

const QString kDialogRoute = QStringLiteral("qrc:/tavro/detail/%1.qml");

bool isAnilist(const MediaItem &item) { return item.mediaType == QLatin1String("anilist"); }

} // namespace

// A name of blanks only counts as missing and gives the numbered text; any other name is returned
// as it is, untrimmed.
QString seasonDisplayName(const TvSeasonInfo &season, const ui::AppLocalizations &texts) {
    if (!season.name.trimmed().isEmpty()) return season.name;
    return texts.text(TextKey::seasonsSeasonNumber, {QString::number(season.seasonNumber)});
}

TvSeasonsSectionModel::TvSeasonsSectionModel(AppContainer &container, SeasonsSectionServices services,
                                             SeasonsSectionConfig config, QObject *parent)
    : QObject(parent), m_container(container), m_services(services), m_config(std::move(config)) {
    // The season of the stored progress, when it is one of the title's; the page stays the first.
    const MediaItem &item = m_config.details.item;
    // Progress for AniList titles is looked up under "anime", not under the item's own media type
    // "anilist"; other types are used unchanged.
    const QString progressType = isAnilist(item) ? QStringLiteral("anime") : item.mediaType;
    const auto progress = m_services.detail.storage().getSeriesProgress(progressType, item.id);
    if (const auto season = resolveInitialSeasonNumber(progress ? std::optional<int>(progress->seasonNumber) : std::nullopt,
                                                       m_config.details.seasons)) {
        m_selectedSeason = *season;
    }
    connect(&m_services.l10n, &ui::LocalizationState::changed, this, [this] {
        rebuildSeasonTabs();
        rebuild();
    });
    // The selected season is settled by now, so watchSeason() asks for the right one, and the
    // first rebuild() finds its handles in place.
    watchInputs();
    watchSeason();
    rebuildSeasonTabs();
    rebuild();
}

// Tells a runEpisode() still waiting for the player that its `this` is gone.
TvSeasonsSectionModel::~TvSeasonsSectionModel() { *m_alive = false; }

// Both comparisons need the old config, so they come before the move. watchSeason() runs on every
// update, because it returns early when its key has not changed.
void TvSeasonsSectionModel::update(SeasonsSectionConfig config) {
    const bool tabsChange = config.details.seasons != m_config.details.seasons;
    const bool signalChanges = config.focusSignal != m_config.focusSignal || config.sourceIndex != m_config.sourceIndex;
    m_config = std::move(config);
    if (signalChanges) watchInputs();
    watchSeason();
    if (tabsChange) rebuildSeasonTabs();
    rebuild();
}

void TvSeasonsSectionModel::watchInputs() {
    const MediaItem &item = m_config.details.item;
    // An emptied signal also arrives here and is ignored; only a signal with a value moves the
    // focus.
    m_focusWatch = m_config.focusSignal ? m_config.focusSignal->listen([this](const auto &, const EpisodeFocusSignal &next) {
        if (next) focusEpisode(next->episodeIndex, next->seasonNumber);
    })
                                        : Subscription();
    m_sourceIndexWatch = m_config.sourceIndex ? m_config.sourceIndex->listen([this](int, int) { rebuild(); }) : Subscription();
    if (isAnilist(item)) {
        // The handle is kept while the id is the same, so a call made only for new signals does
        // not ask again. Otherwise the subscription goes first, then the handle it belongs to.
        if (!m_entry || m_entry->mediaId() != item.id) {
            m_entryWatch.reset();
            m_entry = m_services.anilistEntry.watch(item.id);
            m_entryWatch = m_entry->state().listen([this](const auto &, const auto &) { rebuild(); });
        }
        // Just one of the two inputs is held at a time: the AniList entry for AniList titles, the
        // drama matches for the rest.
        m_matchesWatch.reset();
        m_matches = {};
    } else {
        if (!m_matches || m_matches->tmdbId() != item.id) {
            m_matchesWatch.reset();
            m_matches = m_services.dramaMatches.watch(item.id);
            m_matchesWatch = m_matches->state().listen([this](const auto &, const auto &) { rebuild(); });
        }
        m_entryWatch.reset();
        m_entry = {};
    }
}

// Holds a season's handle only when the section needs one; in the other cases handle, subscription
// and key are cleared together, so that currentList() cannot show an old season.
void TvSeasonsSectionModel::watchSeason() {
    if (!seasonMode() || m_config.details.seasons.isEmpty()) {
        m_seasonWatch.reset();
        m_season = {};
        m_seasonKey.reset();
        return;
    }
    const SeasonKey key{m_selectedSeason, m_config.details.item.id};
    // With the same season and title the handle stays, so repeated updates neither subscribe again
    // nor replace a loaded list.
    if (m_season && m_seasonKey == key) return;
    m_seasonWatch.reset();
    m_season = m_services.detail.seasonEpisodes(key);
    m_seasonKey = key;
    m_seasonWatch = m_season->state().listen([this](const auto &, const auto &) { rebuild(); });
}

QList<TvEpisode> TvSeasonsSectionModel::currentList(bool *loading, std::optional<QString> *error) const {
    *loading = false;
    error->reset();
    if (!seasonMode()) return *m_config.episodes;
    if (!m_season) return {};
    const SeasonEpisodesValue &value = m_season->state().value();
    if (value.loading) {
        *loading = true;
        return {};
    }
    if (value.error) {
        *error = value.error;
        return {};
    }
    return value.value.value_or(QList<TvEpisode>{});
}

bool TvSeasonsSectionModel::shown() const { return !seasonMode() || !m_config.details.seasons.isEmpty(); }

QString TvSeasonsSectionModel::heading() const {
    return texts().text(seasonMode() ? TextKey::seasonsTitle : TextKey::seasonsEpisodes);
}

QString TvSeasonsSectionModel::allSeasonsLabel() const {
    return texts().text(TextKey::seasonsAllSeasons, {QString::number(m_config.details.seasons.size())});
}

QString TvSeasonsSectionModel::orderLabel() const {
    return m_ascending ? QStringLiteral("1 \u2192 N") : QStringLiteral("N \u2192 1");
}

// An index outside the labels shows the first one without changing the stored index, so the choice
// returns if the list grows again. cycleSource() reads the index the same way.
QString TvSeasonsSectionModel::sourceLabel() const {
    if (m_sourceLabels.isEmpty()) return {};
    const int index = m_config.sourceIndex ? m_config.sourceIndex->value() : 0;
    return m_sourceLabels.value(index >= 0 && index < m_sourceLabels.size() ? index : 0);
}

QString TvSeasonsSectionModel::watchedText() const { return texts().text(TextKey::seasonsWatched); }

// Turns the absolute episode index into a row of the visible page. With m_chunkStart 0,
// m_chunkLength 12 and pending index 3, the row is 3 in ascending order and 12 - 3 - 1 = 8 in
// descending order. It is -1 when the episode is on another page or the list has not loaded; the
// request itself stays.
int TvSeasonsSectionModel::pendingFocusPosition() const {
    if (!m_pendingFocus) return -1;
    const int p = *m_pendingFocus - m_chunkStart;
    if (p < 0 || p >= m_chunkLength) return -1;
    return m_ascending ? p : m_chunkLength - p - 1;
}

void TvSeasonsSectionModel::rebuildSeasonTabs() {
    QVariantList tabs;
    for (const TvSeasonInfo &season : m_config.details.seasons) {
        QString label = seasonDisplayName(season, texts());
        if (season.episodeCount > 0)
            label += QLatin1Char(' ') + texts().text(TextKey::seasonsTabEpisodeCount, {QString::number(season.episodeCount)});
        tabs.append(QVariantMap{{QStringLiteral("number"), season.seasonNumber}, {QStringLiteral("label"), label}});
    }
    // Equal tabs send no signal, so an update that changes nothing here leaves the tab row alone.
    if (tabs == m_seasonTabs) return;
    m_seasonTabs = std::move(tabs);
    Q_EMIT seasonTabsChanged();
}

// Recomputes everything the section shows from the current inputs and replaces the rows. Safe to
// repeat, since it does not alter the requested season, page or order.
void TvSeasonsSectionModel::rebuild() {
    const MediaItem &item = m_config.details.item;
    // The selector's labels: an anime's own sources, else the built-in identities.
    if (isAnilist(item)) {
        m_sourceLabels.clear();
        if (m_config.sources)
            for (const PlaybackSource &source : *m_config.sources) m_sourceLabels.append(source.label);
    } else {
        const bool hasMatches = m_matches && !m_matches->state().value().shows.isEmpty();
        m_sourceLabels = m_services.playback.seriesSourceLabels(hasMatches);
    }

    bool loading = false;
    std::optional<QString> error;
    const QList<TvEpisode> list = currentList(&loading, &error);
    QList<EpisodeRow> rows;
    const int total = int(list.size());
    // The order matters: a loading or failed list is empty too, and would otherwise be reported as
    // "empty".
    if (loading) {
        m_status = QStringLiteral("loading");
        m_statusText.clear();
    } else if (error) {
        m_status = QStringLiteral("error");
        m_statusText = texts().text(TextKey::seasonsLoadFailed, {*error});
    } else if (list.isEmpty()) {
        m_status = QStringLiteral("empty");
        m_statusText = texts().text(TextKey::seasonsNoEpisodes);
    } else {
        m_status = QStringLiteral("ready");
        m_statusText.clear();
    }

    m_paged = isEpisodeListPaged(total);
    const int pageCount = episodePageCount(total);
    // m_chunk keeps the page that was asked for and m_page the one that exists. While a season
    // loads the total is 0, so writing the clamped page back to m_chunk would lose the page
    // focusEpisode() asked for.
    m_page = clampEpisodeChunk(m_chunk, pageCount);
    const int start = m_paged ? m_page * kEpisodePageSize : 0;
    const int end = m_paged ? episodeChunkEndOffset(m_page, total) : total;
    m_chunkStart = start;
    m_chunkLength = std::max(0, end - start);

    QStringList pages;
    if (m_paged) {
        // Each label gives the first and last episode position of a page; the last page ends at
        // the total instead of a full page size.
        for (int i = 0; i < pageCount; ++i)
            pages.append(QString::number(episodeChunkStartNumber(i)) + QChar(0x2013) +
                         QString::number(std::min(i * kEpisodePageSize + kEpisodePageSize, total)));
    }
    if (pages != m_pageLabels) {
        m_pageLabels = pages;
        Q_EMIT pageLabelsChanged();
    }

    // Watched marks come from the AniList list, for AniList titles only.
    int progress = 0;
    if (isAnilist(item) && m_entry) {
        if (const auto &entry = m_entry->state().value().entry) progress = entry->progress.value_or(0);
    }
    const QString noOverview = texts().text(TextKey::seasonsNoOverview);
    for (int k = 0; k < m_chunkLength; ++k) {
        // Descending order reverses the rows within the page, not the pages themselves. With start
        // 0 and length 12, k = 0 gives index 11 and k = 11 gives index 0.
        const int absolute = m_ascending ? start + k : start + (m_chunkLength - k - 1);
        const TvEpisode &episode = list[absolute];
        // The row carries the absolute index, so playEpisode() works whatever the order or page.
        // With a progress of 5, episodes 1 to 5 are marked watched and 6 is not; number 0 is never
        // marked.
        rows.append(EpisodeRow{absolute, episode.id, episode.episodeNumber,
                               QString::number(episode.episodeNumber) + QStringLiteral(". ") + episode.name,
                               episode.overview.isEmpty() ? noOverview : episode.overview, episode.stillUrl(),
                               episode.formattedRuntime(),
                               isAnilist(item) && episode.episodeNumber > 0 && episode.episodeNumber <= progress});
    }
    m_rows.setRows(std::move(rows));
    Q_EMIT changed();
    // The pending row depends on page, order and loaded list, all of which may just have changed,
    // so it is announced again after the new rows are in.
    if (m_pendingFocus) Q_EMIT pendingFocusChanged();
}

// The page goes back to the first, as the old one belonged to another season. The new handle must
// be in place before rebuild(), or the previous season's episodes would be listed under the new
// selection.
void TvSeasonsSectionModel::selectSeason(int seasonNumber) {
    m_selectedSeason = seasonNumber;
    m_chunk = 0;
    watchSeason();
    rebuild();
}

// The page is stored unchecked; rebuild() clamps it.
void TvSeasonsSectionModel::selectPage(int page) {
    m_chunk = page;
    rebuild();
}

void TvSeasonsSectionModel::toggleOrder() {
    m_ascending = !m_ascending;
    rebuild();
}

void TvSeasonsSectionModel::toggleView() {
    m_gridView = !m_gridView;
    rebuild();
}

void TvSeasonsSectionModel::cycleSource() {
    if (m_sourceLabels.isEmpty()) return;
    const int current = m_config.sourceIndex ? m_config.sourceIndex->value() : 0;
    const int shown = current >= 0 && current < m_sourceLabels.size() ? current : 0;
    // Wraps round: with three labels, 2 is followed by 0. An index out of range counts as the
    // shown first label, so the next one is 1.
    const int next = (shown + 1) % int(m_sourceLabels.size());
    if (m_config.sourceIndex) m_config.sourceIndex->set(next);
    if (m_config.onSourceChanged) m_config.onSourceChanged(next);
    rebuild();
}

// Turns to the page that holds the target, but sets no pending focus of its own.
void TvSeasonsSectionModel::jumpToTarget(int target) {
    m_chunk = episodeChunkOfTarget(target);
    rebuild();
}

void TvSeasonsSectionModel::playEpisode(int absoluteIndex) {
    bool loading = false;
    std::optional<QString> error;
    const QList<TvEpisode> list = currentList(&loading, &error);
    // The list is read afresh, so an index from an earlier, longer list is dropped, as is any
    // index while the season loads or after it failed.
    if (absoluteIndex < 0 || absoluteIndex >= list.size() || m_launching) return;
    fireAndForget(runEpisode(absoluteIndex, list), m_container.log(), QStringLiteral("[detail] episode playback"));
}

// Opens the player for one episode and waits until playback ends. The list is taken by value, so a
// season change in the meantime does not affect the request.
QCoro::Task<> TvSeasonsSectionModel::runEpisode(int absoluteIndex, QList<TvEpisode> fullList) {
    // A second OK while the player is being opened opens nothing more.
    m_launching = true;
    // A copy of the shared flag outlives the section. After the co_await no member may be touched
    // until the flag has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    // Taken before the wait, because update() may replace m_config while the player is open.
    const qint64 mediaId = m_config.details.item.id;
    EpisodeLaunchRequest request;
    request.details = m_config.details;
    request.episodes = std::move(fullList);
    request.episodeIndex = absoluteIndex;
    request.sources = m_config.sources;
    request.resolver = m_config.resolver;
    request.sourceIndex = m_config.sourceIndex ? m_config.sourceIndex->value() : 0;
    // The callback may run after the section has gone, so it checks the flag as well.
    request.onNoSources = [this, alive] {
        if (*alive) m_services.navigation.showMessage(texts().text(TextKey::detailNoPlaybackSources), kNoSourcesMessageMs);
    };
    try {
        auto playing = m_services.playback.playEpisode(std::move(request));
        co_await std::move(playing);
    } catch (...) {
        if (*alive) m_launching = false;
        throw;
    }
    if (!*alive) co_return;
    m_launching = false;
    // The focus follows the recorded episode, which need not be the one started here. The id check
    // ignores a record left by another title.
    const PlayedEpisodeState played = m_services.playedEpisode.value();
    if (played && played->mediaId == mediaId) focusEpisode(played->episodeIndex, played->seasonNumber);
}

// Season, page and pending index are set before the rebuild, so all three agree. The index is
// zero-based, and whole division by the page size gives its page. If the season still has to load,
// the request waits: the rebuild after loading announces it again, now with a valid row.
void TvSeasonsSectionModel::focusEpisode(int episodeIndex, int seasonNumber) {
    m_selectedSeason = seasonNumber;
    m_chunk = episodeIndex / kEpisodePageSize;
    m_pendingFocus = episodeIndex;
    watchSeason();
    rebuild();
    Q_EMIT pendingFocusChanged();
}

void TvSeasonsSectionModel::setPendingFocus(std::optional<int> index) {
    if (m_pendingFocus == index) return;
    m_pendingFocus = index;
    Q_EMIT pendingFocusChanged();
}

// Called once the focus has landed. Clearing the request keeps later rebuilds from pulling the
// focus back to this episode.
void TvSeasonsSectionModel::focusApplied() {
    if (m_pendingFocus)
        m_container.log().debug(QStringLiteral("[detail] episode %1 of season %2 has the focus")
                                    .arg(*m_pendingFocus + 1)
                                    .arg(m_selectedSeason));
    setPendingFocus(std::nullopt);
}

void TvSeasonsSectionModel::openJumpDialog() {
    bool loading = false;
    std::optional<QString> error;
    // The total is a snapshot for the dialog, and 0 while the season is loading or has failed.
    const int total = int(currentList(&loading, &error).size());
    PageRoute route;
    route.name = QStringLiteral("jumpToEpisode");
    route.component = QUrl(kDialogRoute.arg(QStringLiteral("JumpToEpisodeDialog")));
    route.kind = RouteKind::overlay;
    route.viewModel = std::make_shared<JumpToEpisodeModel>(m_container, *this, episodeJumpInitialTarget(m_chunk, total),
                                                           total, texts());
    fireAndForget(m_container.navigator().push(std::move(route)), m_container.log(), QStringLiteral("[detail] jump dialog"));
}

void TvSeasonsSectionModel::openAllSeasonsDialog() {
    PageRoute route;
    route.name = QStringLiteral("allSeasons");
    route.component = QUrl(kDialogRoute.arg(QStringLiteral("AllSeasonsDialog")));
    route.kind = RouteKind::overlay;
    // The dialog gets the seasons, the selection and the language as they are now; it builds its
    // entries once and does not follow later changes.
    route.viewModel = std::make_shared<AllSeasonsModel>(m_container, *this, m_config.details.seasons, m_selectedSeason, texts());
    fireAndForget(m_container.navigator().push(std::move(route)), m_container.log(), QStringLiteral("[detail] seasons dialog"));
}

// ---- the jump dialog ----

JumpToEpisodeModel::JumpToEpisodeModel(AppContainer &container, TvSeasonsSectionModel &section, int initialTarget,
                                       int total, const ui::AppLocalizations &texts, QObject *parent)
    : QObject(parent), m_container(container), m_section(&section), m_target(initialTarget), m_total(total),
      m_title(texts.text(TextKey::seasonsJumpTitle)), m_targetPattern(texts.text(TextKey::seasonsJumpTarget)),
      m_cancel(texts.text(TextKey::seasonsCancel)), m_go(texts.text(TextKey::seasonsGo)) {}

// Both numbers go in with one arg() call, which fills the placeholders in a single pass.
QString JumpToEpisodeModel::targetText() const {
    return m_targetPattern.arg(QString::number(m_target), QString::number(m_total));
}

void JumpToEpisodeModel::adjust(int delta) {
    const int next = episodeJumpAdjustTarget(m_target, delta, m_total);
    // A step that leaves the target where it was, such as one at a limit, sends no signal.
    if (next == m_target) return;
    m_target = next;
    Q_EMIT changed();
}

void JumpToEpisodeModel::go() {
    // Target and section are copied first, because closing the page may destroy this model. The
    // QPointer is null if the section has gone, and then nothing is left to turn.
    const int target = m_target;
    QPointer<TvSeasonsSectionModel> section = m_section;
    m_container.navigator().closePage(this);
    if (section) section->jumpToTarget(target);
}

void JumpToEpisodeModel::cancel() { m_container.navigator().closePage(this); }

// ---- the all-seasons dialog ----

AllSeasonsModel::AllSeasonsModel(AppContainer &container, TvSeasonsSectionModel &section,
                                 const QList<TvSeasonInfo> &seasons, int selected, const ui::AppLocalizations &texts,
                                 QObject *parent)
    : QObject(parent), m_container(container), m_section(&section),
      m_title(texts.text(TextKey::seasonsSelectSeason, {QString::number(seasons.size())})) {
    // A season without a known episode count gets an empty count text instead of a zero.
    for (const TvSeasonInfo &season : seasons) {
        m_seasons.append(QVariantMap{
            {QStringLiteral("number"), season.seasonNumber},
            {QStringLiteral("label"), seasonDisplayName(season, texts)},
            {QStringLiteral("count"), season.episodeCount > 0
                                          ? texts.text(TextKey::seasonsEpisodeCount, {QString::number(season.episodeCount)})
                                          : QString()},
            {QStringLiteral("selected"), season.seasonNumber == selected}});
    }
}

void AllSeasonsModel::choose(int seasonNumber) {
    // As in the jump dialog, the section pointer is copied before closing, since m_section may no
    // longer exist afterwards.
    QPointer<TvSeasonsSectionModel> section = m_section;
    m_container.navigator().closePage(this);
    if (section) section->selectSeason(seasonNumber);
}

void AllSeasonsModel::cancel() { m_container.navigator().closePage(this); }

} // namespace tavro::app
