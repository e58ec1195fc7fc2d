/*
 * Turns the shared stage inputs into one featured title, a resume card, a short on-air list, a
 * stills row and five poster shelves, and routes their clicks to the open actions. New inputs
 * arrive in inputsChanged, which settles the featured title first, then refreshes the lists and
 * signals last, so a view that reads back on a signal finds finished state. The view methods
 * compute their maps from the current inputs on each read; just the on-air rows are cached. Titles
 * are compared by stageTitleKey throughout, so a reloaded copy with other details still counts as
 * the same title.
 */
#include "features/home/stages/cinema_stage.h"

#include <algorithm>

namespace tavro::app {

namespace {

using S = HomeFeedSection;

// Where the default featured title is looked for, in order.
constexpr S kFeaturedPool[] = {S::trending, S::popularMovies, S::popularTv, S::asianDrama, S::anime, S::topRated};
// The five poster shelves below the stills row.
constexpr S kShelves[] = {S::popularMovies, S::popularTv, S::asianDrama, S::anime, S::topRated};

// Upper bound for events in the on-air list; onAirRows derives the number of channel rows from how
// many of these are used.
constexpr int kOnAirSportsRows = 3;

} // namespace

// In the body the services parameter hides the method of the same name, which is why the accessor
// is called through this.
TvHomeCinemaStageModel::TvHomeCinemaStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent)
    : HomeStageModel(QStringLiteral("cinema"), services, std::move(actions), parent),
      m_stills(new MediaItemListModel(this)) {
    // Rows are created in the order of kShelves, and shelf() and updateShelves() depend on
    // m_shelves[i] belonging to kShelves[i]. Both lists hold the same rows; the second one exists
    // because the property needs plain QObject pointers.
    for (S section : kShelves) {
        auto *row = new HomeRow(homeFeedSectionName(section), false, this);
        m_shelves.push_back(row);
        m_shelfObjects.push_back(row);
    }
    // The resume card's bar follows the saved positions.
    if (Box *playback = this->services().storage.playbackListenable())
        m_playbackWatch = playback->listen([this] { Q_EMIT changed(); });
}

std::optional<MediaItem> TvHomeCinemaStageModel::resolveDefaultFeatured() const {
    const HomeStageInputs &in = inputs();
    for (S section : kFeaturedPool)
        if (!in.feed.items(section).isEmpty()) return in.feed.items(section).first();
    // History comes last, so it decides only when all six feed lists are empty.
    if (!in.historyItems.isEmpty()) return in.historyItems.first();
    return std::nullopt;
}

// Searches just the pool lists; the history is a separate check in inputsChanged.
bool TvHomeCinemaStageModel::containsItem(const HomeFeedState &feed, const MediaItem &item) {
    const QString key = stageTitleKey(item);
    for (S section : kFeaturedPool)
        for (const MediaItem &candidate : feed.items(section))
            if (stageTitleKey(candidate) == key) return true;
    return false;
}

// The fallback is worked out on each call and not stored, so reading the featured title leaves
// m_featured untouched.
std::optional<MediaItem> TvHomeCinemaStageModel::featured() const {
    return m_featured ? m_featured : resolveDefaultFeatured();
}

QString TvHomeCinemaStageModel::mediaKindLabel(const MediaItem &item) const {
    return item.mediaType == QLatin1String("tv") ? l10n().billboardSeries() : l10n().billboardFilm();
}

// Missing parts are left out together with their separator: a series without a year and with the
// genres Drama, Crime and Mystery gives the kind followed by "DRAMA / CRIME". Upper-casing runs on
// the joined line, so it covers the translated kind too.
QString TvHomeCinemaStageModel::featuredMetaLine(const MediaItem &item) const {
    QStringList parts{mediaKindLabel(item)};
    if (!item.year().isEmpty()) parts << item.year();
    if (!item.genreNames.isEmpty()) parts << QStringList(item.genreNames.mid(0, 2)).join(QStringLiteral(" / "));
    return parts.join(QStringLiteral(" · ")).toUpper();
}

QVariantMap TvHomeCinemaStageModel::featuredView() const {
    const std::optional<MediaItem> item = featured();
    if (!item) return {};
    QVariantMap view = stageItemView(*item);
    view.insert(QStringLiteral("metaLine"), featuredMetaLine(*item));
    return view;
}

bool TvHomeCinemaStageModel::split() const {
    const HomeStageInputs &in = inputs();
    return !in.historyItems.isEmpty() || !in.liveEvents.isEmpty() || !in.recentChannels.isEmpty();
}

QVariantMap TvHomeCinemaStageModel::resumeView() const {
    if (inputs().historyItems.isEmpty()) return {};
    const MediaItem &item = inputs().historyItems.first();
    QVariantMap view = stageItemView(item);
    QStringList kind{mediaKindLabel(item)};
    if (!item.year().isEmpty()) kind << item.year();
    // Unlike the featured meta line, this one keeps its case and has no genres.
    view.insert(QStringLiteral("kindLine"), kind.join(QStringLiteral(" · ")));
    // Read on every rebuild: the positions change while the stage shows.
    view.insert(QStringLiteral("progress"), savedWatchFraction(item, services().storage).value_or(-1.0));
    return view;
}

// Each row's index is its position in its own source list, not in the combined list, because
// openOnAir looks it up there. upIsBack is true for at most one row: the topmost one, and only
// when no resume card exists.
QVariantList TvHomeCinemaStageModel::onAirRows() const {
    const HomeStageInputs &in = inputs();
    QVariantList rows;
    const int sports = int(std::min<qsizetype>(in.liveEvents.size(), kOnAirSportsRows));
    for (int i = 0; i < sports; ++i) {
        const SportsEvent &event = in.liveEvents[i];
        const QString league = event.league.value_or(QString());
        rows.push_back(QVariantMap{{QStringLiteral("kind"), QStringLiteral("sports")},
                                   {QStringLiteral("index"), i},
                                   {QStringLiteral("name"), event.name},
                                   {QStringLiteral("label"), (league.isEmpty() ? event.category : league).toUpper()},
                                   {QStringLiteral("upIsBack"), i == 0 && !hasResume()}});
    }
    // The list holds at most four rows: three events leave room for one channel, while two, one or
    // no events allow two, since the clamp stops at 2 even when 4 - 0 leaves more room.
    const int channels = std::clamp(4 - sports, 0, 2);
    for (int i = 0; i < channels && i < in.recentChannels.size(); ++i) {
        const IptvChannel &channel = in.recentChannels[i];
        const QString number = channel.channelNumber.value_or(QString());
        rows.push_back(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("channel")},
            {QStringLiteral("index"), i},
            {QStringLiteral("name"), channel.name},
            {QStringLiteral("label"), number.isEmpty() ? channel.group.toUpper() : QStringLiteral("CH ") + number},
            {QStringLiteral("upIsBack"), i == 0 && !hasResume() && sports == 0}});
    }
    return rows;
}

bool TvHomeCinemaStageModel::trendingFailed() const {
    const HomeFeedState &feed = inputs().feed;
    return feed.trending.isEmpty() && feed.sectionErrors.contains(S::trending);
}

// Returns null for a section without a shelf, such as trending, which feeds the stills row
// instead.
HomeRow *TvHomeCinemaStageModel::shelf(HomeFeedSection section) const {
    for (int i = 0; i < m_shelves.size(); ++i)
        if (kShelves[i] == section) return m_shelves[i];
    return nullptr;
}

// The featured title is settled before anything is emitted. It is looked for while none is set,
// and an existing one is rechecked only when the feed differs; a change in the history alone
// leaves it in place.
void TvHomeCinemaStageModel::inputsChanged(const HomeStageInputs &previous, bool first) {
    const HomeStageInputs &in = inputs();
    if (first) {
        m_featured = resolveDefaultFeatured();
    } else if (!m_featured) {
        m_featured = resolveDefaultFeatured();
    } else if (!(previous.feed == in.feed)) {
        // A picked title stays while a section or the history still holds it, even in another place.
        const QString key = stageTitleKey(*m_featured);
        const bool inHistory = std::any_of(in.historyItems.begin(), in.historyItems.end(),
                                           [&](const MediaItem &h) { return stageTitleKey(h) == key; });
        // Replaced only when both the pool and the history have lost it, so a reload doesn't pull
        // the spread away from the title the user picked.
        if (!containsItem(in.feed, *m_featured) && !inHistory) m_featured = resolveDefaultFeatured();
    }
    // An equal list is not set again, so inputs that changed elsewhere leave the stills row alone.
    if (first || !(previous.feed.trending == in.feed.trending)) m_stills->setItems(in.feed.trending);
    updateShelves(first, previous);
    const QVariantList rows = onAirRows();
    // Comparing whole row lists keeps onAirChanged quiet when, for example, only the feed moved.
    // The cache must be replaced before the signal, because the property reads it.
    if (rows != m_onAirRows) {
        m_onAirRows = rows;
        Q_EMIT onAirChanged();
    }
    Q_EMIT changed();
}

// Titles are set only when they differ or force is true, but heading and error text are set every
// time, as the error depends on sectionErrors and the language as well as on the titles. No error
// becomes an empty string.
void TvHomeCinemaStageModel::updateShelves(bool force, const HomeStageInputs &previous) {
    const HomeFeedState &feed = inputs().feed;
    const QString failed = l10n().homeFailedToLoadTitles();
    for (int i = 0; i < m_shelves.size(); ++i) {
        const S section = kShelves[i];
        if (force || !(previous.feed.items(section) == feed.items(section))) m_shelves[i]->titles().setItems(feed.items(section));
        const QString error = sectionFeedError(feed.sectionErrors, section, feed.items(section), failed).value_or(QString());
        m_shelves[i]->setTexts(homeSectionTitle(section, l10n()), error);
    }
}

void TvHomeCinemaStageModel::textsChanged() {
    // Passing the current inputs as the previous ones makes the title lists compare equal, so only
    // the texts are renewed.
    updateShelves(false, inputs());
    Q_EMIT changed();
}

// The comparison uses featured(), so focusing the title already shown, even a default one, emits
// nothing.
void TvHomeCinemaStageModel::selectFeatured(const MediaItem &item) {
    const std::optional<MediaItem> current = featured();
    if (current && stageTitleKey(*current) == stageTitleKey(item)) return;
    m_featured = item;
    Q_EMIT changed();
}

// Focus only changes the spread; openStill is the one that leaves for the title's page. An index
// without an item is ignored in both.
void TvHomeCinemaStageModel::selectStill(int index) {
    if (const MediaItem *item = m_stills->at(index)) selectFeatured(*item);
}

void TvHomeCinemaStageModel::openFeatured() {
    if (const std::optional<MediaItem> item = featured()) openDetail(*item);
}

void TvHomeCinemaStageModel::openResume() {
    if (!inputs().historyItems.isEmpty()) openDetail(inputs().historyItems.first());
}

void TvHomeCinemaStageModel::openStill(int index) {
    if (const MediaItem *item = m_stills->at(index)) openDetail(*item);
}

// The kind picks the source list and the bounds are checked against its present size, so an index
// left over from a longer list does nothing.
void TvHomeCinemaStageModel::openOnAir(const QString &kind, int index) {
    const HomeStageInputs &in = inputs();
    if (kind == QLatin1String("sports") && index >= 0 && index < in.liveEvents.size())
        openSportsEvent(in.liveEvents[index]);
    else if (kind == QLatin1String("channel") && index >= 0 && index < in.recentChannels.size())
        openChannel(in.recentChannels[index]);
}

// The name must be the one homeFeedSectionName gave the row in the constructor; an unknown name
// matches no row and nothing opens.
void TvHomeCinemaStageModel::openShelfItem(const QString &sectionName, int index) {
    for (HomeRow *row : m_shelves)
        if (row->rowId() == sectionName)
            if (const MediaItem *item = row->titles().at(index)) openDetail(*item);
}

} // namespace tavro::app
