#pragma once
// The state of one media type's filtered catalogue: the filter, the pages loaded so far and the genre
// choices, loaded from the catalogue service of the type — the metadata service's discover listing
// (movie, tv), AniList's browse listing or airing schedule (anime), the Asian-drama catalogue with an
// on-device fallback (asian_drama).
//
// Every load is guarded against stale answers: a request generation raised by every request, a cancel
// token cancelled by the next request, the filter the request was made for compared with the one in
// force, and for next pages the page number. Operations never fail outward: a failed first page becomes
// `error`, a failed next page only ends `isLoadingMore` (the next trigger asks for the same page again).

#include "core/app_container.h"
#include "core/cancel_token.h"
#include "core/state_holder.h"
#include "features/browse/browse_catalog.h"
#include "features/browse/browse_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tavro::app {

// The request bookkeeping every paginated notifier shares, over its state record.
template <typename State, typename Filter>
class PaginatedBrowseNotifier {
public:
    const State &state() const { return m_state.value(); }
    StateHolder<State> &states() { return m_state; }
    bool mounted() const { return m_mounted; }
    int requestGeneration() const { return m_requestGeneration; }
    const std::optional<CancelToken> &cancelToken() const { return m_cancelToken; }

    // Cancels the request in flight, takes a new token and a new generation.
    CancelToken beginRequest() {
        if (m_cancelToken) m_cancelToken->cancel();
        m_cancelToken = CancelToken();
        ++m_requestGeneration;
        return *m_cancelToken;
    }
    // Forgets the token only when it is still the one of the request in flight.
    void clearCancelToken(const CancelToken &token) {
        if (m_cancelToken && m_cancelToken->sameAs(token)) m_cancelToken.reset();
    }
    bool isCurrentRequest(int generation, const Filter &requested, const Filter &current) const {
        return m_mounted && generation == m_requestGeneration && requested == current;
    }
    bool isCurrentPageRequest(int generation, const Filter &requested, const Filter &current, int requestedPage,
                              int currentPage) const {
        return isCurrentRequest(generation, requested, current) && requestedPage == currentPage + 1;
    }
    // `existing` followed by the titles of `incoming` whose id is not among them, in their order; titles
    // of `incoming` are not compared with one another. Linear in both lists.
    static QList<MediaItem> mergePage(const QList<MediaItem> &existing, const QList<MediaItem> &incoming);

    // Cancels the request in flight and turns every running load stale; nothing is published afterwards.
    void dispose() {
        if (m_cancelToken) m_cancelToken->cancel();
        m_cancelToken.reset();
        ++m_requestGeneration;
        m_mounted = false;
    }

protected:
    explicit PaginatedBrowseNotifier(State initial) : m_state(std::move(initial)) {}
    ~PaginatedBrowseNotifier() = default;

    StateHolder<State> m_state;
    std::optional<CancelToken> m_cancelToken;
    int m_requestGeneration = 0;
    bool m_mounted = true;
};

QList<MediaItem> mergeBrowsePage(const QList<MediaItem> &existing, const QList<MediaItem> &incoming);

template <typename State, typename Filter>
QList<MediaItem> PaginatedBrowseNotifier<State, Filter>::mergePage(const QList<MediaItem> &existing,
                                                                   const QList<MediaItem> &incoming) {
    return mergeBrowsePage(existing, incoming);
}

class FilteredBrowseNotifier final : public QObject, public PaginatedBrowseNotifier<BrowseState, FilterState> {
    Q_OBJECT

public:
    static constexpr int kAsianPageSize = 24;
    // A next page shorter than this ends paging (ten, whatever the service's page size).
    static constexpr int kFullPageThreshold = 10;
    static constexpr qint64 kAiringWindowSeconds = 7 * 24 * 3600;
    // The fixed anime genre list, keys 0 to 15.
    static const QStringList &animeGenres();

    // Starts `init()` at once (not awaited).
    FilteredBrowseNotifier(AppContainer &container, std::shared_ptr<BrowseCatalog> catalog, QString mediaType,
                           FilterState initialFilter);
    ~FilteredBrowseNotifier() override;

    const QString &mediaType() const { return m_mediaType; }
    const BrowseCatalog &catalog() const { return *m_catalog; }

    QCoro::Task<> init();
    QCoro::Task<> fetchInitial() { return fetchInitialPage(true); }
    QCoro::Task<> loadNextPage();
    QCoro::Task<> loadGenres();

    // Filter setters: each publishes the new filter at once (clearing `error`) and starts the first page
    // for it; a setter that changes nothing does nothing.
    void setSortBy(const QString &code);
    void setYear(std::optional<int> year);
    void setLanguage(std::optional<QString> code);
    void setCountry(std::optional<QString> code);
    // Anime: one genre at most, by name (pressing the selected one clears it). Other types: toggles the key.
    void toggleGenre(qint64 key);
    void clearGenres();
    void setAnimeFormat(std::optional<QString> code);
    // Also switches the airing schedule off.
    void setAnimeSeason(std::optional<QString> code);
    void setAnimeAiringSchedule(bool on);
    // Back to the type's default filter, reloading even when nothing changes.
    void resetFilters();

    // The last on-device fallback list of the Asian-drama catalogue (none until a fallback happened).
    const std::optional<QList<AsianDramaShow>> &asianFallbackShows() const { return m_asianFallbackShows; }

    // The pure pieces of the Asian-drama paths, public for their tests.
    static std::optional<QString> asianCountryTerm(const std::optional<QString> &code);
    static bool matchesAsianCountry(const std::optional<QString> &showCountry, const std::optional<QString> &code);
    // (order, sort field) of a sort code.
    static std::pair<std::optional<QString>, std::optional<QString>> asianServerSort(const QString &sortBy);
    static std::optional<QString> asianGenres(const FilterState &filter, const GenreList &genres);
    // The catalogue filtered and sorted on the device, as the fallback of a failed search.
    static QList<AsianDramaShow> asianFallback(const QList<AsianDramaShow> &catalog, const FilterState &filter,
                                               const GenreList &genres);
    static QList<MediaItem> applyAiringFilters(const QList<MediaItem> &items, const FilterState &filter);

private:
    void publish(const std::function<void(BrowseState &)> &change);
    void setFilter(FilterState filter);
    QCoro::Task<> fetchInitialPage(bool keepItems);
    QCoro::Task<> loadAsianFirstPage(int generation);
    QCoro::Task<QList<MediaItem>> fetchAiringSchedulePage(int page, CancelToken token);
    QCoro::Task<QList<MediaItem>> loadListingPage(std::shared_ptr<BrowseCatalog> catalog, FilterState filter, int page,
                                                  CancelToken token);
    AsianDramaQuery asianQuery(const FilterState &filter, const GenreList &genres, qint64 offset) const;

    AppContainer &m_container;
    std::shared_ptr<BrowseCatalog> m_catalog;
    QString m_mediaType;
    std::optional<QList<AsianDramaShow>> m_asianFallbackShows;
};

} // namespace tavro::app
