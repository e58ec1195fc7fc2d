#pragma once
// The content services as the application reaches them: one instance of each, built on first read from
// the engine client of the run (or none) and rebuilt, with empty caches, when that client changes.
//
//   ContentProviders content(container, http, storage, tavroEngine);   // addresses from container.config()
//   auto iptv = content.iptvService().read();            // the same instance until the engine changes
//   auto matches = content.asianDramaMatches().watch(1396);  // keep the handle as a member
//   matches->state().listen(...);
//
// A service handed out earlier stays usable by whoever holds it (a request under way finishes on it);
// the providers only stop holding it. Single-threaded: use it on the UI thread.

#include "content/anime_service.h"
#include "content/asian_drama_service.h"
#include "content/iptv_service.h"
#include "content/sports_service.h"
#include "content/subtitle_service.h"
#include "core/app_container.h"
#include "core/async.h"
#include "core/provider_family.h"
#include "core/state_holder.h"
#include "tavro_engine/stream_proxy_service.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavro::app {

class HiveStorageService;

// The engine client of the run, or none when the engine did not start. The entry point sets it once;
// whatever is built from it follows a change.
using EngineClientState = StateHolder<std::shared_ptr<TavroEngineClient>>;

// One shared service built from the current engine client. The build runs on the first read after
// construction or after a change of the client; the replaced instance is let go at the change, so
// nothing of its caches carries over, and then the provider tells its listeners.
template <typename Service>
class EngineServiceProvider {
public:
    using Build = std::function<std::shared_ptr<Service>(const std::shared_ptr<TavroEngineClient> &engine)>;
    // Runs on an instance the provider lets go (replaced, or the provider ends), for services that must
    // close what they hold even while someone still has them.
    using Release = std::function<void(const std::shared_ptr<Service> &)>;

    EngineServiceProvider(EngineClientState &engine, Build build, Release release = {})
        : m_engine(engine), m_build(std::move(build)), m_release(std::move(release)) {
        m_engineWatch = m_engine.listen([this](const auto &, const auto &) {
            if (!m_current) return;  // never read: nothing to replace
            letGo();
            m_rebuilds.set(m_rebuilds.value() + 1);
        });
    }
    ~EngineServiceProvider() { letGo(); }
    EngineServiceProvider(const EngineServiceProvider &) = delete;
    EngineServiceProvider &operator=(const EngineServiceProvider &) = delete;

    std::shared_ptr<Service> read() {
        if (!m_current) m_current = m_build(m_engine.value());
        return m_current;
    }
    // The instance held now, without building one.
    std::shared_ptr<Service> peek() const { return m_current; }
    // Counts the replacements: a listener reads the provider again to get the new instance.
    StateHolder<int> &rebuilds() { return m_rebuilds; }

private:
    void letGo() {
        auto current = std::move(m_current);
        m_current.reset();
        if (current && m_release) m_release(current);
    }

    EngineClientState &m_engine;
    Build m_build;
    Release m_release;
    std::shared_ptr<Service> m_current;
    StateHolder<int> m_rebuilds{0};
    Subscription m_engineWatch;
};

// The state of one TMDB id's Asian-drama matches: loading at first, then the shows (an empty list when
// the catalogue cannot be had).
struct AsianDramaMatchesState {
    bool loading = true;
    QList<AsianDramaShow> shows;
    friend bool operator==(const AsianDramaMatchesState &, const AsianDramaMatchesState &) = default;
};

// The matches of one TMDB id, loaded from the Asian-drama service when created and again whenever that
// service is rebuilt.
class AsianDramaMatches {
public:
    AsianDramaMatches(EngineServiceProvider<AsianDramaService> &service, qint64 tmdbId, Logger log);
    AsianDramaMatches(const AsianDramaMatches &) = delete;
    AsianDramaMatches &operator=(const AsianDramaMatches &) = delete;

    qint64 tmdbId() const { return m_tmdbId; }
    StateHolder<AsianDramaMatchesState> &state() { return *m_state; }

private:
    void load();

    EngineServiceProvider<AsianDramaService> &m_service;
    qint64 m_tmdbId;
    Logger m_log;
    // Shared with the running load, which may end after this entry is gone.
    std::shared_ptr<StateHolder<AsianDramaMatchesState>> m_state;
    Generation m_generation;
    Subscription m_rebuildWatch;
};

struct ContentProvidersConfig {
    // The maker's edge server: the Asian-drama catalogue, the sports board and the IPTV playlist.
    QString edgeBaseUrl;
    SubtitleServiceConfig subtitles;
    AnimeServiceConfig anime;
    // Tests fix the order of the sports board's shuffled sources; the application leaves it to chance.
    std::optional<quint32> sportsRandomSeed;

    // The run's addresses.
    static ContentProvidersConfig from(const AppConfig &config);
};

class ContentProviders {
public:
    // Everything passed in must outlive the providers and every service they hand out. Without `config`,
    // the services fetch from the container's configuration.
    ContentProviders(AppContainer &container, const ApiClientFactory &http, HiveStorageService &storage,
                     EngineClientState &engine, std::optional<ContentProvidersConfig> config = std::nullopt);
    ContentProviders(const ContentProviders &) = delete;
    ContentProviders &operator=(const ContentProviders &) = delete;

    EngineServiceProvider<VidaruSubtitleService> &vidaruSubtitleService() { return m_subtitles; }
    EngineServiceProvider<HiAnimeService> &hianimeService() { return m_anime; }
    // Each new instance starts its background catalogue refresh as it is built.
    EngineServiceProvider<AsianDramaService> &asianDramaService() { return m_asianDrama; }
    EngineServiceProvider<IptvService> &iptvService() { return m_iptv; }
    EngineServiceProvider<SportsService> &sportsService() { return m_sports; }
    // The player's stream preparation; an instance let go closes every engine session it still holds.
    EngineServiceProvider<StreamProxyService> &streamProxyService() { return m_streamProxy; }
    // One entry per TMDB id, kept for the run once watched.
    ProviderFamily<qint64, AsianDramaMatches> &asianDramaMatches() { return m_asianDramaMatches; }

private:
    AppContainer &m_container;
    const ApiClientFactory &m_http;
    HiveStorageService &m_storage;
    ContentProvidersConfig m_config;
    EngineServiceProvider<VidaruSubtitleService> m_subtitles;
    EngineServiceProvider<HiAnimeService> m_anime;
    EngineServiceProvider<AsianDramaService> m_asianDrama;
    EngineServiceProvider<IptvService> m_iptv;
    EngineServiceProvider<SportsService> m_sports;
    EngineServiceProvider<StreamProxyService> m_streamProxy;
    ProviderFamily<qint64, AsianDramaMatches> m_asianDramaMatches;
};

} // namespace tavro::app
