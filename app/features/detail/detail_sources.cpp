/*
 * Fetches title details, episodes and people through the metadata client of the current language,
 * and anime details through AniList. It keeps one metadata client at a time and raises a change
 * counter when a new language brings a different one, which is the signal for the entries
 * listening to it to load again.
 */
#include "features/detail/detail_sources.h"

namespace tavro::app {

ServiceDetailSources::ServiceDetailSources(TmdbServiceProvider &metadata, StateHolder<AppSettings> &settings,
                                           AniListService &anilist)
    : m_metadata(metadata), m_settings(settings), m_anilist(anilist) {
    m_current = m_metadata.serviceFor(m_settings.value().localeCode);
    m_localeWatch = m_settings.listenSelected([](const AppSettings &s) { return s.localeCode; },
                                              [this](const QString &, const QString &locale) {
                                                  auto next = m_metadata.serviceFor(locale);
                                                  // Two locales may share a client; nothing is
                                                  // announced then, which spares the listeners a
                                                  // needless reload.
                                                  if (next == m_current) return;
                                                  // The new client must be in place before the counter
                                                  // changes, because a listener that reloads in
                                                  // response fetches it through metadata().
                                                  m_current = std::move(next);
                                                  m_changes.set(m_changes.value() + 1);
                                              });
}

std::shared_ptr<TmdbService> ServiceDetailSources::metadata() {
    // Asks the provider again if it had no client to give earlier.
    if (!m_current) m_current = m_metadata.serviceFor(m_settings.value().localeCode);
    return m_current;
}

// Each call holds its client until it ends: a language change meanwhile lets the provider go, not it.
QCoro::Task<MediaDetails> ServiceDetailSources::tmdbDetails(qint64 id, QString mediaType) {
    const std::shared_ptr<TmdbService> service = metadata();
    auto call = service->getDetails(id, mediaType);
    MediaDetails details = co_await std::move(call);
    co_return details;
}

// Needs no hold on a client, as the AniList service is one fixed reference that a language change
// does not replace.
QCoro::Task<std::optional<MediaDetails>> ServiceDetailSources::anilistDetails(qint64 id) {
    auto call = m_anilist.getAnimeDetails(id);
    std::optional<MediaDetails> details = co_await std::move(call);
    co_return details;
}

QCoro::Task<QList<TvEpisode>> ServiceDetailSources::seasonEpisodes(qint64 tvId, int seasonNumber) {
    const std::shared_ptr<TmdbService> service = metadata();
    auto call = service->getTvSeasonEpisodes(tvId, seasonNumber);
    QList<TvEpisode> episodes = co_await std::move(call);
    co_return episodes;
}

QCoro::Task<std::optional<PersonDetails>> ServiceDetailSources::person(qint64 personId) {
    const std::shared_ptr<TmdbService> service = metadata();
    auto call = service->getPersonDetails(personId);
    std::optional<PersonDetails> person = co_await std::move(call);
    co_return person;
}

} // namespace tavro::app
