#include "features/home/stages/home_stage.h"

#include "features/common/media_item_model.h"

namespace tavro::app {

bool HomeStageInputs::operator==(const HomeStageInputs &other) const {
    if (!(feed == other.feed) || historyItems != other.historyItems || liveEvents != other.liveEvents) return false;
    // Channels compare by every field: a renamed channel is a new input.
    if (recentChannels.size() != other.recentChannels.size()) return false;
    for (qsizetype i = 0; i < recentChannels.size(); ++i)
        if (!recentChannels[i].sameFields(other.recentChannels[i])) return false;
    return true;
}

QString homeStageName(ui::AppThemePreset preset) {
    using P = ui::AppThemePreset;
    switch (preset) {
    case P::classic: return QStringLiteral("classic");
    case P::cinemaProgram: return QStringLiteral("cinema");
    case P::broadcastDeck: return QStringLiteral("deck");
    case P::ambientStage: return QStringLiteral("ambient");
    case P::kineticHub: return QStringLiteral("kinetic");
    }
    return QStringLiteral("classic");
}

namespace {

bool hasText(const std::optional<QString> &s) { return s && !s->isEmpty(); }

} // namespace

QString stagePosterImageUrl(const MediaItem &item) {
    if (hasText(item.posterPath)) return TmdbConfig::posterUrl(item.posterPath);
    if (hasText(item.backdropPath)) return TmdbConfig::backdropUrl(item.backdropPath);
    return TmdbConfig::posterUrl(std::nullopt);
}

QString stageStillImageUrl(const MediaItem &item) {
    if (hasText(item.backdropPath)) return TmdbConfig::backdropUrl(item.backdropPath);
    if (hasText(item.posterPath)) return TmdbConfig::posterUrl(item.posterPath);
    return TmdbConfig::backdropUrl(std::nullopt);
}

QString stageArtworkUrl(const MediaItem &item) {
    if (hasText(item.backdropPath)) return TmdbConfig::backdropUrl(item.backdropPath);
    if (hasText(item.posterPath)) return TmdbConfig::posterUrl(item.posterPath);
    return {};
}

QVariantMap stageItemView(const MediaItem &item) {
    QVariantMap view = mediaItemView(item);
    view.insert(QStringLiteral("posterImage"), stagePosterImageUrl(item));
    view.insert(QStringLiteral("stillImage"), stageStillImageUrl(item));
    view.insert(QStringLiteral("artwork"), stageArtworkUrl(item));
    view.insert(QStringLiteral("genres"), item.genreNames);
    return view;
}

QVariantMap sportsEventView(const SportsEvent &event) {
    return {{QStringLiteral("kind"), QStringLiteral("sports")},
            {QStringLiteral("id"), event.id},
            {QStringLiteral("name"), event.name},
            {QStringLiteral("league"), event.league.value_or(QString())},
            {QStringLiteral("category"), event.category},
            {QStringLiteral("thumbnail"), event.thumbnailUrl.value_or(QString())}};
}

QVariantMap channelView(const IptvChannel &channel) {
    return {{QStringLiteral("kind"), QStringLiteral("channel")},
            {QStringLiteral("id"), channel.id},
            {QStringLiteral("name"), channel.name},
            {QStringLiteral("group"), channel.group},
            {QStringLiteral("number"), channel.channelNumber.value_or(QString())},
            {QStringLiteral("logo"), channel.logoUrl.value_or(QString())}};
}

bool TitleCollector::add(const MediaItem &item) {
    if (full()) return false;
    const QString key = stageTitleKey(item);
    if (m_seen.contains(key)) return false;
    m_seen.insert(key);
    m_items.push_back(item);
    return true;
}

void TitleCollector::addAll(const QList<MediaItem> &items) {
    for (const MediaItem &item : items) {
        if (full()) return;
        add(item);
    }
}

HomeStageModel::HomeStageModel(QString stageName, HomeStageServices services, HomeStageActions actions, QObject *parent)
    : QObject(parent), m_stageName(std::move(stageName)), m_services(services), m_actions(std::move(actions)) {
    m_l10nWatch = connect(&m_services.l10n, &ui::LocalizationState::changed, this, [this] { textsChanged(); });
}

HomeStageModel::~HomeStageModel() { disconnect(m_l10nWatch); }

void HomeStageModel::setInputs(HomeStageInputs inputs) {
    const bool first = !m_hasInputs;
    if (!first && inputs == m_inputs) return;
    HomeStageInputs previous = std::exchange(m_inputs, std::move(inputs));
    m_hasInputs = true;
    inputsChanged(first ? m_inputs : previous, first);
}

void HomeStageModel::retrySection(const QString &sectionName) {
    for (HomeFeedSection section : kHomeFeedSections) {
        if (homeFeedSectionName(section) == sectionName) {
            if (m_actions.retrySection) m_actions.retrySection(section);
            return;
        }
    }
}

void HomeStageModel::openDetail(const MediaItem &item) const {
    if (m_actions.openDetail) m_actions.openDetail(item);
}

void HomeStageModel::openSportsEvent(const SportsEvent &event) const {
    if (m_actions.openSportsEvent) m_actions.openSportsEvent(event);
}

void HomeStageModel::openChannel(const IptvChannel &channel) const {
    if (m_actions.openChannel) m_actions.openChannel(channel);
}

} // namespace tavro::app
