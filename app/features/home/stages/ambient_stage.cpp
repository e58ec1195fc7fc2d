/*
 * Keeps the stage's selection, which is a category plus an active title or live entry, and derives
 * the preview, shelves, live cards and accent colour from it. New inputs and user choices both
 * change the selection first, then refresh the shelf models, then signal, and last look for the
 * accent of the active artwork. A set live entry takes precedence over the title, which is kept
 * underneath it. Accent lookups can finish late, so each one is checked against the artwork URL
 * wanted at that time.
 */
#include "features/home/stages/ambient_stage.h"

#include "core/async.h"
#include "ui/palette/artwork_palette_service.h"

#include <QJSEngine>

#include <algorithm>

namespace tavro::app {

namespace {

using S = HomeFeedSection;
using C = AmbientCategory;

// Maps each category to the language-independent name used outside the class, in both directions.
// A category without a row would get an empty name, no label in categoryLabels, and could not be
// selected by name.
constexpr struct {
    C category;
    const char *name;
} kCategoryNames[] = {{C::spotlight, "spotlight"}, {C::continueWatching, "continueWatching"}, {C::movies, "movies"},
                      {C::tvShows, "tvShows"},     {C::anime, "anime"},                   {C::asianDrama, "asianDrama"},
                      {C::live, "live"}};

// A missing string and an empty one count the same.
bool filled(const std::optional<QString> &s) { return s && !s->isEmpty(); }

// These return a pointer into the variant, or null when it holds the other kind. The pointer is
// valid only while the item itself lives.
const SportsEvent *asEvent(const AmbientLiveItem &item) { return std::get_if<SportsEvent>(&item); }
const IptvChannel *asChannel(const AmbientLiveItem &item) { return std::get_if<IptvChannel>(&item); }

} // namespace

// Membership in My List can change for two reasons, and both lead to updateMyList: the favourites
// change, or `changed` reports that another title may be active.
TvHomeAmbientStageModel::TvHomeAmbientStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent)
    : HomeStageModel(QStringLiteral("ambient"), services, std::move(actions), parent), m_shelf(new MediaItemListModel(this)) {
    // Only the active title's membership is watched: the My List button follows the favourites.
    m_favoritesWatch = this->services().favorites.states().listen([this](const auto &, const auto &) { updateMyList(); });
    connect(this, &HomeStageModel::changed, this, &TvHomeAmbientStageModel::updateMyList);
}

// A waiting resolveAccent holds its own reference to this flag and reads it before it touches the
// model again.
TvHomeAmbientStageModel::~TvHomeAmbientStageModel() { *m_alive = false; }

QString TvHomeAmbientStageModel::categoryName(AmbientCategory category) {
    for (const auto &row : kCategoryNames)
        if (row.category == category) return QString::fromLatin1(row.name);
    return {};
}

QString TvHomeAmbientStageModel::categoryLabel(AmbientCategory category) const {
    switch (category) {
    // These two are the same English words in every language.
    case C::spotlight: return QStringLiteral("Spotlight");
    case C::continueWatching: return QStringLiteral("Continue");
    case C::movies: return l10n().navMovies();
    case C::tvShows: return l10n().navTvShows();
    case C::anime: return l10n().navAnime();
    case C::asianDrama: return l10n().navAsianDrama();
    case C::live: return l10n().navLive();
    }
    return {};
}

// The first non-empty list wins. With trending empty and popular movies loaded, the spotlight
// shows the movies. The last choice, popular TV, is returned even when it is empty.
QList<MediaItem> TvHomeAmbientStageModel::spotlightItems() const {
    const HomeFeedState &feed = inputs().feed;
    for (S section : {S::trending, S::popularMovies, S::topRated})
        if (!feed.items(section).isEmpty()) return feed.items(section);
    return feed.popularTv;
}

// The title shown when none has been chosen. The billboard comes first, then the spotlight list,
// and the watch history helps only when the feed has nothing to offer.
std::optional<MediaItem> TvHomeAmbientStageModel::initialSpotlightItem() const {
    if (inputs().feed.billboardItem) return inputs().feed.billboardItem;
    const QList<MediaItem> spotlight = spotlightItems();
    if (!spotlight.isEmpty()) return spotlight.first();
    if (!inputs().historyItems.isEmpty()) return inputs().historyItems.first();
    return std::nullopt;
}

// The feed categories are listed even while empty, so their loading or failed state can be shown.
// Only continue watching and live depend on content, so only these two can disappear while active.
QList<AmbientCategory> TvHomeAmbientStageModel::availableCategories() const {
    QList<C> out{C::spotlight};
    if (!inputs().historyItems.isEmpty()) out << C::continueWatching;
    out << C::movies << C::tvShows << C::anime << C::asianDrama;
    if (!inputs().liveEvents.isEmpty() || !inputs().recentChannels.isEmpty()) out << C::live;
    return out;
}

QList<MediaItem> TvHomeAmbientStageModel::itemsForMediaCategory(AmbientCategory category) const {
    const HomeFeedState &feed = inputs().feed;
    switch (category) {
    case C::spotlight: return spotlightItems();
    case C::continueWatching: return inputs().historyItems;
    case C::movies: return feed.popularMovies;
    case C::tvShows: return feed.popularTv;
    case C::anime: return feed.anime;
    case C::asianDrama: return feed.asianDrama;
    // Live entries are not MediaItems; liveItems provides them.
    case C::live: return {};
    }
    return {};
}

// Names the feed section whose failure and retry stand for a category. Continue watching and live
// do not come from the feed, so they have none. The spotlight maps to trending even while it shows
// one of its substitute lists.
std::optional<HomeFeedSection> TvHomeAmbientStageModel::sectionForCategory(AmbientCategory category) {
    switch (category) {
    case C::spotlight: return S::trending;
    case C::movies: return S::popularMovies;
    case C::tvShows: return S::popularTv;
    case C::anime: return S::anime;
    case C::asianDrama: return S::asianDrama;
    case C::continueWatching:
    case C::live: return std::nullopt;
    }
    return std::nullopt;
}

// Events come first, then channels. Card indexes from the view point into this order, so liveCards
// has to be built from the same list.
QList<AmbientLiveItem> TvHomeAmbientStageModel::liveItems() const {
    QList<AmbientLiveItem> out;
    for (const SportsEvent &event : inputs().liveEvents) out.push_back(event);
    for (const IptvChannel &channel : inputs().recentChannels) out.push_back(channel);
    return out;
}

// ------------------------------------------------------------------------------------------- inputs

void TvHomeAmbientStageModel::inputsChanged(const HomeStageInputs &, bool first) {
    // The first inputs choose the opening title. Later ones leave an existing choice alone, even
    // if that title is no longer in the new lists, so a feed refresh does not move the preview
    // away from it.
    if (first) {
        m_activeItem = initialSpotlightItem();
    } else if (availableCategories().contains(m_activeCategory)) {
        // No title could be found earlier, for instance because the feed was still empty, so the
        // first one that arrives is taken.
        if (m_activeCategory != C::live && !m_activeItem) {
            const QList<MediaItem> items = itemsForMediaCategory(m_activeCategory);
            if (!items.isEmpty()) m_activeItem = items.first();
        }
    } else {
        // The category went away (the history emptied, the live entries vanished): back to the spotlight.
        m_activeCategory = C::spotlight;
        m_activeLiveItem.reset();
        m_activeItem = initialSpotlightItem();
    }
    // The models are filled before the signal, so handlers that read shelfState see the new
    // counts.
    refreshShelf();
    updateLists();
    Q_EMIT changed();
    // Before the first theme reading there is no fallback yet; the skin's accent starts the first sync.
    if (m_skinAccent) syncAmbientPalette(*m_skinAccent);
}

// Besides the active shelf, the per-category models handed out by shelfFor are refilled, since
// they stay in use whichever category is active.
void TvHomeAmbientStageModel::refreshShelf() {
    m_shelf->setItems(itemsForMediaCategory(m_activeCategory));
    for (auto &[category, shelf] : m_categoryShelves) shelf->setItems(itemsForMediaCategory(category));
}

// Creates a category's model on the first request and returns the same object afterwards. Unknown
// names and the live category give null.
QObject *TvHomeAmbientStageModel::shelfFor(const QString &name) {
    for (const auto &row : kCategoryNames) {
        if (name != QLatin1String(row.name) || row.category == C::live) continue;
        for (const auto &[category, shelf] : m_categoryShelves)
            if (category == row.category) return shelf;
        auto *shelf = new MediaItemListModel(this);
        // Without this, the JavaScript engine could take ownership of an object returned to QML
        // and delete it while m_categoryShelves still points to it.
        QJSEngine::setObjectOwnership(shelf, QJSEngine::CppOwnership);
        // Filled right away, because refreshShelf reaches this model only at the next change.
        shelf->setItems(itemsForMediaCategory(row.category));
        m_categoryShelves.emplace_back(row.category, shelf);
        return shelf;
    }
    return nullptr;
}

// Both lists are compared with the last ones, so views are not rebuilt when new inputs leave them
// equal. The new value is stored before its signal is sent.
void TvHomeAmbientStageModel::updateLists() {
    QStringList names;
    for (C category : availableCategories()) names << categoryName(category);
    if (names != m_categoryNames) {
        m_categoryNames = names;
        Q_EMIT categoriesChanged();
    }
    const QVariantList cards = liveCards();
    if (cards != m_liveCards) {
        m_liveCards = cards;
        Q_EMIT liveCardsChanged();
    }
}

void TvHomeAmbientStageModel::textsChanged() {
    // The cards contain translated captions and may differ now. Category names do not depend on
    // the language, so the labels rely on the `changed` signal below.
    updateLists();
    Q_EMIT changed();
}

QVariantMap TvHomeAmbientStageModel::categoryLabels() const {
    QVariantMap labels;
    // Covers the whole table, including categories that are not available at the moment.
    for (const auto &row : kCategoryNames) labels.insert(QString::fromLatin1(row.name), categoryLabel(row.category));
    return labels;
}

// Runs on every `changed` and every favourites update, and signals only when the answer flips.
void TvHomeAmbientStageModel::updateMyList() {
    const bool now = inMyList();
    if (now == m_inMyList) return;
    m_inMyList = now;
    Q_EMIT myListChanged();
}

// ------------------------------------------------------------------------------------------ choices

void TvHomeAmbientStageModel::selectCategory(AmbientCategory category) {
    if (category == m_activeCategory) return;
    m_activeCategory = category;
    // Entering live leaves m_activeItem in place, so the My List functions still refer to that
    // title.
    if (category == C::live) {
        const QList<AmbientLiveItem> live = liveItems();
        // Without live entries nothing live becomes active, and the preview goes on showing the
        // media title.
        m_activeLiveItem = live.isEmpty() ? std::nullopt : std::optional<AmbientLiveItem>(live.first());
    } else {
        m_activeLiveItem.reset();
        const QList<MediaItem> items = itemsForMediaCategory(category);
        // An empty category keeps the previous title in the preview.
        if (!items.isEmpty()) m_activeItem = items.first();
    }
    refreshShelf();
    Q_EMIT changed();
    // Until the skin's accent is known, the fallback is an invalid colour, which resolveAccent
    // treats as no accent.
    syncAmbientPalette(m_skinAccent.value_or(QColor()));
}

// A name that matches no row changes nothing.
void TvHomeAmbientStageModel::selectCategoryNamed(const QString &name) {
    for (const auto &row : kCategoryNames)
        if (name == QLatin1String(row.name)) selectCategory(row.category);
}

void TvHomeAmbientStageModel::focusMediaItem(const MediaItem &item) {
    // Focusing the same title again does nothing, unless a live entry is active: then the title
    // has to take the preview back.
    if (!m_activeLiveItem && m_activeItem && stageTitleKey(*m_activeItem) == stageTitleKey(item)) return;
    m_activeLiveItem.reset();
    m_activeItem = item;
    Q_EMIT changed();
    syncAmbientPalette(m_skinAccent.value_or(QColor()));
}

void TvHomeAmbientStageModel::focusShelfItem(int index) {
    if (const MediaItem *item = m_shelf->at(index)) focusMediaItem(*item);
}

void TvHomeAmbientStageModel::focusLiveCard(int index) {
    const QList<AmbientLiveItem> live = liveItems();
    // The list is built anew on each call, so an index from an older set of cards may lie past its
    // end.
    if (index < 0 || index >= live.size()) return;
    m_activeLiveItem = live[index];
    Q_EMIT changed();
    syncAmbientPalette(m_skinAccent.value_or(QColor()));
}

void TvHomeAmbientStageModel::openShelfItem(int index) {
    if (const MediaItem *item = m_shelf->at(index)) openDetail(*item);
}

// Opens the entry without making it active. The pointers below refer into `live`, which lasts
// until the function returns, and only one of them can be non-null.
void TvHomeAmbientStageModel::openLiveCard(int index) {
    const QList<AmbientLiveItem> live = liveItems();
    if (index < 0 || index >= live.size()) return;
    if (const SportsEvent *event = asEvent(live[index])) openSportsEvent(*event);
    if (const IptvChannel *channel = asChannel(live[index])) openChannel(*channel);
}

// Uses the same substitute as preview, so the title that opens is the one on show even when none
// was chosen.
void TvHomeAmbientStageModel::playPreview() {
    const std::optional<MediaItem> item = m_activeItem ? m_activeItem : initialSpotlightItem();
    if (item) openDetail(*item);
}

// Works on the title that inMyList tests. The button's state follows later, through the favourites
// listener.
void TvHomeAmbientStageModel::toggleMyList() {
    const std::optional<MediaItem> item = m_activeItem ? m_activeItem : initialSpotlightItem();
    if (item) fireAndForget(services().favorites.toggle(*item), services().container.log(), QStringLiteral("[home] my list"));
}

void TvHomeAmbientStageModel::watchLive() {
    if (!m_activeLiveItem) return;
    if (const SportsEvent *event = asEvent(*m_activeLiveItem)) openSportsEvent(*event);
    if (const IptvChannel *channel = asChannel(*m_activeLiveItem)) openChannel(*channel);
}

// Categories without a feed section have nothing to retry.
void TvHomeAmbientStageModel::retryShelf() {
    if (const auto section = sectionForCategory(m_activeCategory)) retrySection(homeFeedSectionName(*section));
}

// ----------------------------------------------------------------------------------------- views

QVariantList TvHomeAmbientStageModel::categoriesView() const {
    QVariantList out;
    for (C category : availableCategories())
        out.push_back(QVariantMap{{QStringLiteral("category"), categoryName(category)},
                                  {QStringLiteral("label"), categoryLabel(category)},
                                  {QStringLiteral("active"), category == m_activeCategory},
                                  {QStringLiteral("live"), category == C::live}});
    return out;
}

// Unknown parts are left out together with their separator: a TV title from 2021 with a zero vote
// gives "Series · 2021".
QString TvHomeAmbientStageModel::metaLine(const MediaItem &item) const {
    QStringList parts{item.mediaType == QLatin1String("tv") ? QStringLiteral("Series") : QStringLiteral("Film")};
    if (!item.year().isEmpty()) parts << item.year();
    if (item.voteAverage > 0) parts << QStringLiteral("★ ") + item.formattedRating();
    return parts.join(QStringLiteral(" · "));
}

// The `kind` entry tells the view which other entries to expect: "live", "media", or "none" when
// no title can be found at all.
QVariantMap TvHomeAmbientStageModel::preview() const {
    if (m_activeLiveItem) {
        QVariantMap view{{QStringLiteral("kind"), QStringLiteral("live")}};
        if (const SportsEvent *event = asEvent(*m_activeLiveItem)) {
            const QString league = event->league.value_or(QString());
            // Both team names are needed for the "vs" line; with one missing, the on-air text is
            // used.
            const bool teams = filled(event->team1Name) && filled(event->team2Name);
            // The prefix keeps the two kinds apart: an event and a channel that share the id 7
            // become "sports_7" and "iptv_7".
            view.insert(QStringLiteral("key"), QStringLiteral("sports_") + event->id);
            view.insert(QStringLiteral("eyebrow"), (league.isEmpty() ? event->category : league) + QStringLiteral(" · ") + l10n().stageLive());
            view.insert(QStringLiteral("title"), event->name);
            view.insert(QStringLiteral("description"), teams ? *event->team1Name + QStringLiteral(" vs ") + *event->team2Name
                                                             : l10n().stageOnAirNow());
            view.insert(QStringLiteral("image"), event->thumbnailUrl.value_or(QString()));
        } else if (const IptvChannel *channel = asChannel(*m_activeLiveItem)) {
            const QString number = channel->channelNumber.value_or(QString());
            view.insert(QStringLiteral("key"), QStringLiteral("iptv_") + channel->id);
            // Group "News" with number "12" reads "News · #12"; without a number only the group
            // remains.
            view.insert(QStringLiteral("eyebrow"), channel->group + (number.isEmpty() ? QString() : QStringLiteral(" · #") + number));
            view.insert(QStringLiteral("title"), channel->name);
            view.insert(QStringLiteral("description"), l10n().stageLiveTvDial());
            view.insert(QStringLiteral("image"), channel->logoUrl.value_or(QString()));
        }
        return view;
    }
    const std::optional<MediaItem> item = m_activeItem ? m_activeItem : initialSpotlightItem();
    if (!item) return {{QStringLiteral("kind"), QStringLiteral("none")}};
    QVariantMap view = stageItemView(*item);
    view.insert(QStringLiteral("kind"), QStringLiteral("media"));
    view.insert(QStringLiteral("metaLine"), metaLine(*item));
    // The backdrop first; when it fails, the poster (when there is one) stands in.
    view.insert(QStringLiteral("poster"), filled(item->posterPath) ? item->posterUrl() : QString());
    return view;
}

// Titles are matched by key rather than as whole items, so a favourite stored with other details
// still counts.
bool TvHomeAmbientStageModel::inMyList() const {
    const std::optional<MediaItem> item = m_activeItem ? m_activeItem : initialSpotlightItem();
    if (!item) return false;
    const QString key = stageTitleKey(*item);
    const QList<MediaItem> &favourites = services().favorites.state();
    return std::any_of(favourites.begin(), favourites.end(), [&](const MediaItem &f) { return stageTitleKey(f) == key; });
}

// Items outrank errors: a section that failed but still has titles shows them. "failed" therefore
// means an empty shelf whose section has an error; history has no section and can only be "empty".
QString TvHomeAmbientStageModel::shelfState() const {
    if (m_activeCategory == C::live) return QStringLiteral("live");
    if (m_shelf->count() > 0) return QStringLiteral("items");
    const auto section = sectionForCategory(m_activeCategory);
    return section && inputs().feed.sectionErrors.contains(*section) ? QStringLiteral("failed") : QStringLiteral("empty");
}

// Adds one card per live entry in the order of liveItems, which focusLiveCard and openLiveCard
// rely on.
QVariantList TvHomeAmbientStageModel::liveCards() const {
    QVariantList out;
    for (const AmbientLiveItem &item : liveItems()) {
        if (const SportsEvent *event = asEvent(item)) {
            QVariantMap view = sportsEventView(*event);
            const QString league = event->league.value_or(QString());
            view.insert(QStringLiteral("caption"), (league.isEmpty() ? event->category : league) + QStringLiteral(" · ") + l10n().stageLive());
            view.insert(QStringLiteral("image"), event->thumbnailUrl.value_or(QString()));
            out.push_back(view);
        } else if (const IptvChannel *channel = asChannel(item)) {
            QVariantMap view = channelView(*channel);
            view.insert(QStringLiteral("caption"), channel->group);
            view.insert(QStringLiteral("image"), channel->logoUrl.value_or(QString()));
            out.push_back(view);
        }
    }
    return out;
}

// Empty while a live entry is active or no title is set. Unlike preview, it does not substitute
// the opening title.
QString TvHomeAmbientStageModel::activeKey() const {
    return !m_activeLiveItem && m_activeItem ? stageTitleKey(*m_activeItem) : QString();
}

// ------------------------------------------------------------------------------------------ palette

void TvHomeAmbientStageModel::setSkinAccent(const QColor &accent) {
    // The first reading passes even if it is an invalid colour, because the optional is still
    // empty.
    if (m_skinAccent && *m_skinAccent == accent) return;
    m_skinAccent = accent;
    syncAmbientPalette(accent);
}

// A live entry without a picture gives an empty URL, and so the skin's accent; the title kept
// underneath is not used.
QString TvHomeAmbientStageModel::paletteUrlForActive() const {
    if (m_activeLiveItem) {
        if (const SportsEvent *event = asEvent(*m_activeLiveItem)) return event->thumbnailUrl.value_or(QString());
        if (const IptvChannel *channel = asChannel(*m_activeLiveItem)) return channel->logoUrl.value_or(QString());
        return {};
    }
    const std::optional<MediaItem> item = m_activeItem ? m_activeItem : initialSpotlightItem();
    return item ? stageArtworkUrl(*item) : QString();
}

void TvHomeAmbientStageModel::syncAmbientPalette(const QColor &fallback) {
    resolvePaletteUrl(paletteUrlForActive(), fallback);
}

void TvHomeAmbientStageModel::setPaletteAccent(std::optional<QColor> accent) {
    // The active artwork changes often while its accent stays the same, or stays unset; neither
    // case signals.
    if (accent == m_paletteAccent) return;
    m_paletteAccent = std::move(accent);
    Q_EMIT paletteChanged();
}

void TvHomeAmbientStageModel::resolvePaletteUrl(const QString &url, const QColor &fallback) {
    // An accent already set for this URL ends the work here. While it is unset, the same URL goes
    // on, so a colour cached since then can be applied.
    if (url == m_paletteUrl && m_paletteAccent) return;
    // Recorded before any return below, because it also marks older lookups as outdated. If focus
    // moves from A to B, or to a title without artwork, the answer for A no longer matches and is
    // dropped.
    m_paletteUrl = url;
    if (url.isEmpty()) {
        setPaletteAccent(std::nullopt);  // back to the skin's accent
        return;
    }
    ArtworkPaletteService *palette = services().palette;
    // resolveAccent uses the service without a check of its own, so it may be started only past
    // this point.
    if (!palette) {
        setPaletteAccent(std::nullopt);
        return;
    }
    // A cached accent applies at once, without clearing the glow first.
    if (const std::optional<QColor> cached = palette->cachedColor(url)) {
        setPaletteAccent(cached);
        return;
    }
    setPaletteAccent(std::nullopt);  // the skin's accent while the new colour is worked out
    fireAndForget(resolveAccent(url, fallback), services().container.log(), QStringLiteral("[home] ambient accent"));
}

// URL and fallback are taken by value, since the caller's references may be gone when the
// coroutine resumes.
QCoro::Task<> TvHomeAmbientStageModel::resolveAccent(QString url, QColor fallback) {
    ++m_paletteRequests;
    // The copy lives in the coroutine frame, so the flag can be read even after the model is
    // destroyed. It has to be tested before m_paletteUrl, which is a member of that model.
    std::shared_ptr<bool> alive = m_alive;
    ArtworkPaletteService *palette = services().palette;
    auto resolving = palette->resolveAccentColor(fallback, url);
    const QColor colour = co_await std::move(resolving);
    // Dropped when the stage has gone or another artwork became active meanwhile.
    if (!*alive || url != m_paletteUrl) co_return;
    // A resolution without an accent gives the fallback (the skin's accent), held as a set value.
    setPaletteAccent(colour.isValid() ? std::optional<QColor>(colour) : std::nullopt);
}

} // namespace tavro::app
