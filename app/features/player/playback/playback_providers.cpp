/*
 * Wires playback into the run's state by filling one PlaybackContext with callbacks that ask the
 * engine, the content services and the storage each time they are called. The audio mode starts
 * from the stored setting and follows its changes, while other code may set it in between. Because
 * the callbacks hold references and `this`, the objects behind them have to stay alive as long as
 * a source uses the context.
 */
#include "features/player/playback/playback_providers.h"

#include "features/player/playback/stream_checks.h"

namespace tavro::app {

namespace {
// A stored value other than "dub" reads as "sub", so an unknown setting still gives a usable mode.
QString audioModeOf(const AppSettings &settings) {
    return settings.preferredAnimeAudio == QLatin1String("dub") ? QStringLiteral("dub") : QStringLiteral("sub");
}
} // namespace

PlaybackProviders::PlaybackProviders(AppContainer &container, SettingsNotifier &settings, HiveStorageService &storage,
                                     EngineClientState &engine, StateHolder<QList<SourceDto>> &engineSources,
                                     ContentProviders &content, const ApiClientFactory &http,
                                     QNetworkAccessManager &network)
    : m_animeAudioMode(audioModeOf(settings.state())),
      m_skips(http, container.config(), container.log()),
      m_probeClient(makeStreamProbeClient(network, container.timers())) {
    m_audioPreference = settings.states().listenSelected(
        [](const AppSettings &s) { return s.preferredAnimeAudio; },
        [this, &settings](const QString &, const QString &) { m_animeAudioMode.set(audioModeOf(settings.state())); });

    auto context = std::make_shared<PlaybackContext>();
    context->log = container.log();
    context->engineClient = [&engine] { return engine.value(); };
    context->engineSources = [&engineSources] { return engineSources.value(); };
    context->animeService = [&content] { return content.hianimeService().read(); };
    context->animeAudioMode = [this] { return m_animeAudioMode.value(); };
    // The reader is looked up at call time, so one set after construction still takes effect;
    // until then this gives nothing.
    context->presentAnimeEpisodes = [this](const AnimeEpisodesQuery &query) -> std::optional<AnimeEpisodesState> {
        return m_animeEpisodes ? m_animeEpisodes(query) : std::nullopt;
    };
    context->presentDramaMatches = [&content](qint64 tmdbId) {
        // Reading starts the load the first time; the entry is kept for the run.
        auto matches = content.asianDramaMatches().watch(tmdbId);
        return matches->state().value().shows;
    };
    context->seriesProgress = [&storage](const QString &mediaType, qint64 id) {
        return storage.getSeriesProgress(mediaType, id);
    };
    context->navigator = &container.navigator();
    context->preparePlayerRoute = [this](PageRoute &route) {
        if (m_preparePlayerRoute) m_preparePlayerRoute(route);
    };
    m_context = std::move(context);
}

} // namespace tavro::app
