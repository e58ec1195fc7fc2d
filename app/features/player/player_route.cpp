#include "features/player/player_route.h"

namespace tavro::app {

namespace {

const QUrl kPlayerPage(QStringLiteral("qrc:/tavro/player/TvVideoPlayerScreen.qml"));

QStringList labelsOf(const QList<PlaybackSource> &sources) {
    QStringList labels;
    for (const PlaybackSource &source : sources) labels.append(source.label);
    return labels;
}

PageRoute routeWith(std::shared_ptr<PlayerStandInModel> model) {
    PageRoute route;
    route.name = QStringLiteral("player");
    route.component = kPlayerPage;
    route.viewModel = std::move(model);
    return route;
}

} // namespace

PageRoute playerRoute(const EpisodeLaunchParams &params) {
    QString subtitle;
    if (params.episodeIndex >= 0 && params.episodeIndex < params.episodes.size()) {
        const TvEpisode &episode = params.episodes[params.episodeIndex];
        subtitle = QStringLiteral("S%1 · E%2 · %3").arg(episode.seasonNumber).arg(episode.episodeNumber).arg(episode.name);
    }
    QStringList servers = labelsOf(params.sources.value_or(QList<PlaybackSource>()));
    return routeWith(std::make_shared<PlayerStandInModel>(params.title, subtitle, params.mediaType, servers));
}

PageRoute livePlayerRoute(const QString &title, const std::optional<QString> &subtitle, const QString &mediaType,
                          const QList<PlaybackSource> &sources) {
    return routeWith(
        std::make_shared<PlayerStandInModel>(title, subtitle.value_or(QString()), mediaType, labelsOf(sources)));
}

} // namespace tavro::app
