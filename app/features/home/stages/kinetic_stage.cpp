#include "features/home/stages/kinetic_stage.h"

#include <algorithm>

namespace tavro::app {

namespace {

using S = HomeFeedSection;

constexpr S kPickPool[] = {S::trending, S::popularMovies, S::popularTv, S::anime, S::asianDrama};
constexpr S kKineticRows[] = {S::trending, S::popularMovies, S::popularTv, S::topRated};
constexpr int kScoreboards = 2;
constexpr int kSpotlights = 2;
constexpr int kResumeTiles = 3;

bool blank(const std::optional<QString> &s) { return !s || s->trimmed().isEmpty(); }

QString ratingPart(const MediaItem &item) { return QStringLiteral("★ ") + item.formattedRating(); }

} // namespace

TvHomeKineticStageModel::TvHomeKineticStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent)
    : HomeStageModel(QStringLiteral("kinetic"), services, std::move(actions), parent), m_chips(new MediaItemListModel(this)) {
    for (S section : kKineticRows) {
        auto *row = new HomeRow(homeFeedSectionName(section), false, this);
        m_rows.push_back(row);
        m_rowObjects.push_back(row);
    }
    // The jump-back subtitles and bars read the stored progress on every rebuild.
    if (Box *playback = this->services().storage.playbackListenable())
        m_playbackWatch = playback->listen([this] { Q_EMIT changed(); });
}

std::optional<MediaItem> TvHomeKineticStageModel::resolveTonightPick() const {
    const HomeFeedState &feed = inputs().feed;
    if (feed.billboardItem) return feed.billboardItem;
    for (S section : kPickPool)
        if (!feed.items(section).isEmpty()) return feed.items(section).first();
    return std::nullopt;
}

QList<MediaItem> TvHomeKineticStageModel::resolveSpotlightFallbacks(const std::optional<MediaItem> &pick) const {
    const HomeFeedState &feed = inputs().feed;
    TitleCollector collector(kSpotlights);
    if (pick) collector.exclude(stageTitleKey(*pick));
    for (S section : {S::topRated, S::trending, S::popularMovies}) collector.addAll(feed.items(section));
    return collector.items();
}

QList<MediaItem> TvHomeKineticStageModel::resolveResumeItems(const std::optional<MediaItem> &pick) const {
    const HomeStageInputs &in = inputs();
    if (!in.historyItems.isEmpty()) return in.historyItems.mid(0, kResumeTiles);
    TitleCollector collector(kResumeTiles);
    if (pick) collector.exclude(stageTitleKey(*pick));
    collector.addAll(in.feed.popularTv);
    collector.addAll(in.feed.trending);
    return collector.items();
}

QList<MediaItem> TvHomeKineticStageModel::resolveFormatChipItems() const {
    const HomeFeedState &feed = inputs().feed;
    TitleCollector collector;
    const qsizetype longest = std::max(feed.anime.size(), feed.asianDrama.size());
    for (qsizetype i = 0; i < longest; ++i) {
        if (i < feed.anime.size()) collector.add(feed.anime[i]);
        if (i < feed.asianDrama.size()) collector.add(feed.asianDrama[i]);
    }
    return collector.items();
}

QString TvHomeKineticStageModel::subtitleFor(const MediaItem &item, bool fromHistory) const {
    if (fromHistory && item.mediaType != QLatin1String("movie") && item.mediaType != QLatin1String("asian_drama")) {
        const QString type = item.mediaType == QLatin1String("anilist") ? QStringLiteral("anime") : item.mediaType;
        if (const auto progress = services().storage.getSeriesProgress(type, item.id))
            return QStringLiteral("S%1·E%2").arg(progress->seasonNumber).arg(progress->episodeNumber, 2, 10, QLatin1Char('0'));
    }
    const QString year = item.year();
    return item.mediaType.toUpper() + (year.isEmpty() ? QString() : QStringLiteral(" · ") + year);
}

QString TvHomeKineticStageModel::pickMetaLine(const MediaItem &item) const {
    QStringList parts{item.genreNames.isEmpty() ? item.mediaType.toUpper() : item.genreNames.first()};
    if (!item.year().isEmpty()) parts << item.year();
    if (item.voteAverage > 0) parts << ratingPart(item);
    return parts.join(QStringLiteral(" · "));
}

QVariantMap TvHomeKineticStageModel::pickView() const {
    const std::optional<MediaItem> pick = resolveTonightPick();
    if (!pick) return {};
    QVariantMap view = stageItemView(*pick);
    view.insert(QStringLiteral("metaLine"), pickMetaLine(*pick));
    return view;
}

QVariantList TvHomeKineticStageModel::scoreboards() const {
    QVariantList out;
    const QList<SportsEvent> &events = inputs().liveEvents;
    for (int i = 0; i < kScoreboards && i < events.size(); ++i) {
        const SportsEvent &event = events[i];
        QVariantMap view = sportsEventView(event);
        const QString league = blank(event.league) ? event.category : event.league->trimmed();
        view.insert(QStringLiteral("leagueLabel"), league.toUpper());
        view.insert(QStringLiteral("quality"), event.sources.isEmpty() ? QStringLiteral("HD") : event.sources.first().quality.toUpper());
        const bool teams = !blank(event.team1Name) && !blank(event.team2Name);
        view.insert(QStringLiteral("hasTeams"), teams);
        view.insert(QStringLiteral("team1"), teams ? event.team1Name->trimmed() : QString());
        view.insert(QStringLiteral("team2"), teams ? event.team2Name->trimmed() : QString());
        out.push_back(view);
    }
    return out;
}

QVariantList TvHomeKineticStageModel::spotlights() const {
    QVariantList out;
    const QList<MediaItem> titles = resolveSpotlightFallbacks(resolveTonightPick());
    for (int i = 0; i < titles.size(); ++i) {
        QVariantMap view = stageItemView(titles[i]);
        // The badge goes by position, not by the list the title came from.
        view.insert(QStringLiteral("badge"), i == 0 ? QStringLiteral("TOP RATED") : QStringLiteral("TRENDING"));
        QStringList meta;
        if (!titles[i].year().isEmpty()) meta << titles[i].year();
        if (titles[i].voteAverage > 0) meta << ratingPart(titles[i]);
        view.insert(QStringLiteral("metaLine"), meta.join(QStringLiteral(" · ")));
        out.push_back(view);
    }
    return out;
}

QString TvHomeKineticStageModel::jumpBackHeading() const {
    return (jumpBackFromHistory() ? l10n().stageJumpBackIn() : l10n().homePopularTv()).toUpper();
}

QVariantList TvHomeKineticStageModel::jumpBack() const {
    QVariantList out;
    const bool fromHistory = jumpBackFromHistory();
    for (const MediaItem &item : resolveResumeItems(resolveTonightPick())) {
        QVariantMap view = stageItemView(item);
        view.insert(QStringLiteral("subtitle"), subtitleFor(item, fromHistory));
        const std::optional<double> fraction = fromHistory ? savedWatchFraction(item, services().storage) : std::nullopt;
        view.insert(QStringLiteral("progress"), fraction.value_or(-1.0));
        out.push_back(view);
    }
    return out;
}

QVariantList TvHomeKineticStageModel::dialChannels() const {
    QVariantList out;
    const QList<IptvChannel> &channels = inputs().recentChannels;
    for (int i = 0; i < channels.size(); ++i) {
        QVariantMap view = channelView(channels[i]);
        view.insert(QStringLiteral("chipKey"), QStringLiteral("kinetic-tv-dial-%1-%2").arg(channels[i].id).arg(i));
        out.push_back(view);
    }
    return out;
}

QString TvHomeKineticStageModel::chipHeading() const { return l10n().navAnime() + QStringLiteral(" & ") + l10n().navAsianDrama(); }

HomeRow *TvHomeKineticStageModel::row(HomeFeedSection section) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (kKineticRows[i] == section) return m_rows[i];
    return nullptr;
}

void TvHomeKineticStageModel::inputsChanged(const HomeStageInputs &previous, bool first) {
    m_chips->setItems(resolveFormatChipItems());
    updateRows(first, previous);
    Q_EMIT changed();
}

void TvHomeKineticStageModel::updateRows(bool force, const HomeStageInputs &previous) {
    const HomeFeedState &feed = inputs().feed;
    const QString failed = l10n().homeFailedToLoadTitles();
    for (int i = 0; i < m_rows.size(); ++i) {
        const S section = kKineticRows[i];
        if (force || !(previous.feed.items(section) == feed.items(section))) m_rows[i]->titles().setItems(feed.items(section));
        m_rows[i]->setTexts(homeSectionTitle(section, l10n()),
                            sectionFeedError(feed.sectionErrors, section, feed.items(section), failed).value_or(QString()));
    }
}

void TvHomeKineticStageModel::textsChanged() {
    updateRows(false, inputs());
    Q_EMIT changed();
}

void TvHomeKineticStageModel::openPick() {
    if (const auto pick = resolveTonightPick()) openDetail(*pick);
}

void TvHomeKineticStageModel::openScoreboard(int index) {
    if (index >= 0 && index < std::min<qsizetype>(kScoreboards, inputs().liveEvents.size())) openSportsEvent(inputs().liveEvents[index]);
}

void TvHomeKineticStageModel::openSpotlight(int index) {
    const QList<MediaItem> titles = resolveSpotlightFallbacks(resolveTonightPick());
    if (index >= 0 && index < titles.size()) openDetail(titles[index]);
}

void TvHomeKineticStageModel::openJumpBack(int index) {
    const QList<MediaItem> titles = resolveResumeItems(resolveTonightPick());
    if (index >= 0 && index < titles.size()) openDetail(titles[index]);
}

void TvHomeKineticStageModel::openDialChannel(int index) {
    if (index >= 0 && index < inputs().recentChannels.size()) openChannel(inputs().recentChannels[index]);
}

void TvHomeKineticStageModel::openChip(int index) {
    if (const MediaItem *item = m_chips->at(index)) openDetail(*item);
}

void TvHomeKineticStageModel::openRowItem(const QString &sectionName, int index) {
    for (HomeRow *r : m_rows)
        if (r->rowId() == sectionName)
            if (const MediaItem *item = r->titles().at(index)) openDetail(*item);
}

} // namespace tavro::app
