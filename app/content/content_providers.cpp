/*
 * Wires the content services to the engine client and keeps one observable match list per TMDB id.
 * No service is built in the constructor: the lambdas handed to the providers run at a later
 * read(), with the client of that moment, which may be null. Each AsianDramaMatches entry reads
 * its service through the provider, starts a detached load and publishes through a shared state.
 * An engine change drops the built service, and the rebuild signal then makes the entries load
 * again from its successor.
 */
#include "content/content_providers.h"

#include "core/cancel_token.h"

namespace tavro::app {

namespace {

// Takes everything by value: it may outlive the entry that started it, and then only its ticket knows.
QCoro::Task<> loadMatches(std::shared_ptr<AsianDramaService> service, qint64 tmdbId,
                          std::shared_ptr<StateHolder<AsianDramaMatchesState>> state, Generation::Ticket ticket,
                          Logger log) {
    // Stays empty when the request throws, so a failure is published below as loading = false with
    // no shows, replacing even a list kept from an earlier load.
    QList<AsianDramaShow> shows;
    try {
        auto matching = service->getMatchesForTmdbId(tmdbId);
        shows = co_await std::move(matching);
    } catch (const CancelledError &) {
        // A cancelled load leaves by this path and never reaches the set() below, so the state
        // remains as load() left it, with loading still true.
        throw;
    } catch (const std::exception &error) {
        // The screens show no Asian-drama source for the title; that is all a failure means here.
        log.debug(QStringLiteral("[asian_drama] matches for %1 unavailable: ").arg(tmdbId) +
                  QString::fromUtf8(error.what()));
    }
    // Must come after the wait, since the ticket can go stale during it. If load 1 is waiting when
    // a rebuild starts load 2, a late answer from load 1 ends here instead of overwriting the
    // newer list.
    if (!ticket) co_return;  // the entry is gone, or a rebuilt service started a newer load
    state->set(AsianDramaMatchesState{false, std::move(shows)});
}

} // namespace

AsianDramaMatches::AsianDramaMatches(EngineServiceProvider<AsianDramaService> &service, qint64 tmdbId, Logger log)
    : m_service(service), m_tmdbId(tmdbId), m_log(std::move(log)),
      m_state(std::make_shared<StateHolder<AsianDramaMatchesState>>()) {
    // The provider signals only after it has let the old instance go, so the read() inside load()
    // builds the new one.
    m_rebuildWatch = m_service.rebuilds().listen([this](int, int) { load(); });
    load();
}

void AsianDramaMatches::load() {
    // A reload keeps showing the shows it had until the new answer comes.
    m_state->update([](AsianDramaMatchesState s) {
        s.loading = true;
        return s;
    });
    // The task gets its own shared pointer to the service, so an engine change in mid-request does
    // not destroy the instance it is using. Taking a new ticket here is what retires the previous
    // load.
    fireAndForget(loadMatches(m_service.read(), m_tmdbId, m_state, m_generation.next(), m_log), m_log,
                  QStringLiteral("[asian_drama] matches"));
}

// Leaves sportsRandomSeed unset and the other anime settings at their defaults.
ContentProvidersConfig ContentProvidersConfig::from(const AppConfig &config) {
    ContentProvidersConfig content;
    content.edgeBaseUrl = config.edgeBaseUrl;
    content.subtitles = SubtitleServiceConfig::from(config);
    content.anime.animeDefaultReferer = config.animeDefaultReferer;
    return content;
}

ContentProviders::ContentProviders(AppContainer &container, const ApiClientFactory &http, HiveStorageService &storage,
                                   EngineClientState &engine, std::optional<ContentProvidersConfig> config)
    : m_container(container), m_http(http), m_storage(storage),
      m_config(config ? std::move(*config) : ContentProvidersConfig::from(container.config())),
      m_subtitles(engine,
                  [this](const std::shared_ptr<TavroEngineClient> &client) {
                      return std::make_shared<VidaruSubtitleService>(m_http, client, m_config.subtitles,
                                                                     m_container.log());
                  }),
      m_anime(engine,
              [this](const std::shared_ptr<TavroEngineClient> &client) {
                  return std::make_shared<HiAnimeService>(m_http, client, m_config.anime, m_container.log());
              }),
      // Watches the engine although it makes no engine call: a new engine means a fresh catalogue too.
      m_asianDrama(engine,
                   [this](const std::shared_ptr<TavroEngineClient> &) {
                       return std::shared_ptr<AsianDramaService>(AsianDramaService::startNew(
                           m_http, m_storage, m_container.clock(), m_container.log(), {m_config.edgeBaseUrl}));
                   }),
      m_iptv(engine,
             [this](const std::shared_ptr<TavroEngineClient> &client) {
                 return std::make_shared<IptvService>(m_http, client, m_container.clock(), m_container.workers(),
                                                      IptvServiceConfig{m_config.edgeBaseUrl}, m_container.log());
             }),
      m_sports(engine,
               [this](const std::shared_ptr<TavroEngineClient> &client) {
                   return std::make_shared<SportsService>(
                       m_http, client, m_container.clock(), m_container.log(),
                       SportsService::Options{m_config.edgeBaseUrl, m_config.sportsRandomSeed});
               }),
      m_streamProxy(
          engine,
          [this](const std::shared_ptr<TavroEngineClient> &client) {
              return std::make_shared<StreamProxyService>(client, m_container.log(), &m_container.timers());
          },
          [log = container.log()](const std::shared_ptr<StreamProxyService> &service) {
              // Runs at an engine change or when the provider is destroyed, and only if an
              // instance had been built. The logger is captured by value, so this callback needs
              // nothing from the enclosing object.
              fireAndForget(service->dispose(), log, QStringLiteral("[stream_proxy] close sessions"));
          }),
      m_asianDramaMatches(
          container.timers(),
          [this](const qint64 &tmdbId) {
              // The entry keeps a reference to m_asianDrama, so the family is declared after it
              // and is destroyed first. Creating an entry also builds the service if nothing has
              // read it yet.
              return std::make_shared<AsianDramaMatches>(m_asianDrama, tmdbId, m_container.log());
          },
          ProviderFamily<qint64, AsianDramaMatches>::kForever) {}

} // namespace tavro::app
