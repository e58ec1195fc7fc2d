/*
 * Loads the catalogue of one media type page by page and publishes it as BrowseState. A filter
 * setter publishes the new filter and starts a first-page load; loadNextPage then appends to the
 * items. Page results are published only after a check that the request is still the current one,
 * since a newer filter may have overtaken it. Anime and the TMDB types share loadListingPage,
 * while asian_drama searches by offset and filters the whole catalogue on the device when the
 * search fails. The loads that publish can outlive the notifier, so they test a QPointer before
 * touching members after a wait.
 */
#include "features/browse/filtered_browse_notifier.h"

#include "core/async.h"

#include <QSet>

#include <algorithm>

namespace tavro::app {

namespace {

QString failureText(const std::exception &error) { return QString::fromUtf8(error.what()); }

// A negative end, or one past the list, means the end of the list, so asking for a full page of a
// shorter list gives what there is. A start past the end gives an empty list.
QList<MediaItem> toMediaItems(const QList<AsianDramaShow> &shows, qsizetype from = 0, qsizetype to = -1) {
    if (to < 0 || to > shows.size()) to = shows.size();
    QList<MediaItem> items;
    items.reserve(std::max<qsizetype>(0, to - from));
    for (qsizetype i = from; i < to; ++i) items.append(shows[i].toMediaItem());
    return items;
}

// The term is sent to the server search. The needle and the alternative are looked for in a show's
// country text when filtering on the device.
struct CountryRow {
    const char *code;
    const char *term;
    const char *needle;
    const char *alternative;
};

// Needles must be lower case, as the country text is lower-cased before the search. The needle
// "chin" is cut short so that it finds both China and Chinese.
constexpr CountryRow kAsianCountries[] = {
    {"KR", "Korea", "korea", nullptr},       {"CN", "China", "chin", nullptr},
    {"JP", "Japan", "japan", nullptr},       {"TW", "Taiwan", "taiwan", nullptr},
    {"HK", "Hong Kong", "hong kong", nullptr}, {"TH", "Thailand", "thailand", nullptr},
    {"US", "USA", "usa", "united states"},   {"PH", "Philippines", "philippines", nullptr},
    {"SG", "Singapore", "singapore", nullptr}, {"MY", "Malaysia", "malaysia", nullptr},
    {"VN", "Vietnam", "vietnam", nullptr},
};

// The year text of a show read as a whole number; unreadable or none counts as 0.
int yearNumber(const std::optional<QString> &year) {
    if (!year) return 0;
    bool ok = false;
    // The whole text must be a number: " 2019 " gives 2019, but "2019-2020" gives 0.
    const int value = year->trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

// A listing can shift between two requests and repeat a title, so incoming items whose id is
// already present are dropped. Existing ids 1, 2 and incoming 2, 3 give 1, 2, 3, with the existing
// order untouched.
QList<MediaItem> mergeBrowsePage(const QList<MediaItem> &existing, const QList<MediaItem> &incoming) {
    QSet<qint64> ids;
    ids.reserve(existing.size());
    for (const MediaItem &item : existing) ids.insert(item.id);
    QList<MediaItem> merged;
    merged.reserve(existing.size() + incoming.size());
    merged.append(existing);
    for (const MediaItem &item : incoming)
        if (!ids.contains(item.id)) merged.append(item);
    return merged;
}

// A position in this list is the genre's key on screen, but the filter stores the name. The names
// go to the catalogue request as they are and are matched exactly by applyAiringFilters, so their
// spelling matters.
const QStringList &FilteredBrowseNotifier::animeGenres() {
    static const QStringList genres = {
        QStringLiteral("Action"),   QStringLiteral("Adventure"),     QStringLiteral("Comedy"),
        QStringLiteral("Drama"),    QStringLiteral("Fantasy"),       QStringLiteral("Horror"),
        QStringLiteral("Mecha"),    QStringLiteral("Music"),         QStringLiteral("Mystery"),
        QStringLiteral("Psychological"), QStringLiteral("Romance"),  QStringLiteral("Sci-Fi"),
        QStringLiteral("Slice of Life"), QStringLiteral("Sports"),   QStringLiteral("Supernatural"),
        QStringLiteral("Thriller")};
    return genres;
}

FilteredBrowseNotifier::FilteredBrowseNotifier(AppContainer &container, std::shared_ptr<BrowseCatalog> catalog,
                                               QString mediaType, FilterState initialFilter)
    : PaginatedBrowseNotifier(BrowseState{.filter = std::move(initialFilter)}),
      m_container(container),
      m_catalog(std::move(catalog)),
      m_mediaType(std::move(mediaType)) {
    // QCoro tasks start at once, so init() runs up to its first real wait inside the constructor.
    // The members it reads must be set before this line.
    fireAndForget(init(), m_container.log(), QStringLiteral("[browse] ") + m_mediaType + QStringLiteral(" start"));
}

FilteredBrowseNotifier::~FilteredBrowseNotifier() {
    // BrowseProviders disposes a notifier before letting go of it; the check keeps dispose() from
    // running a second time.
    if (mounted()) dispose();
}

// The change is applied to a copy whose error is already cleared, so a failure has to set the
// error inside its own change. After dispose() nothing is published, which lets late results
// arrive harmlessly.
void FilteredBrowseNotifier::publish(const std::function<void(BrowseState &)> &change) {
    if (!mounted()) return;
    BrowseState next = state().next();
    change(next);
    m_state.set(std::move(next));
}

// ---------------------------------------------------------------- creation and genres

QCoro::Task<> FilteredBrowseNotifier::init() {
    // The pointer turns null when the notifier is destroyed. In the checks below it must come
    // first, because mounted() would otherwise run on a destroyed object.
    const QPointer<FilteredBrowseNotifier> self(this);
    const int generation = requestGeneration();
    if (m_mediaType == kBrowseAsianDrama) {
        // The genres load beside the first page; the first page does not wait for them.
        auto genres = loadGenres();
        co_await loadAsianFirstPage(generation);
        if (!self || !mounted() || generation != requestGeneration()) co_return;
        co_await std::move(genres);
        co_return;
    }
    co_await loadGenres();
    // A filter set while the genres were loading has started a first page of its own under a newer
    // generation, so this start gives way to it.
    if (!self || !mounted() || generation != requestGeneration()) co_return;
    co_await fetchInitial();
}

QCoro::Task<> FilteredBrowseNotifier::loadGenres() {
    const QPointer<FilteredBrowseNotifier> self(this);
    if (m_mediaType == kBrowseAnime) {
        GenreList genres;
        const QStringList &names = animeGenres();
        // The key is the position in the fixed list, which toggleGenre turns back into a name
        // through genreName.
        for (qsizetype i = 0; i < names.size(); ++i) genres.append({i, names[i]});
        publish([&](BrowseState &s) { s.genres = genres; });
        co_return;
    }
    // The shared copy keeps the catalogue alive across the waits below, even if the notifier goes
    // away meanwhile.
    auto catalog = m_catalog;
    if (m_mediaType == kBrowseAsianDrama) {
        QStringList names;
        try {
            auto loading = catalog->asianFacets();
            const AsianDramaFacets facets = co_await std::move(loading);
            names = facets.genres;
        } catch (const std::exception &) {
            names.clear();
        }
        // When the facets fail or hold no genres, the names are gathered from the shows
        // themselves. Trimming comes before the duplicate test, so " Romance" and "Romance" count
        // once. If this fails too, an empty genre list is published and the screen still works
        // without genres.
        if (names.isEmpty()) {
            try {
                auto loading = catalog->asianSortedCatalog();
                const AsianDramaCatalogResult all = co_await std::move(loading);
                QSet<QString> seen;
                for (const AsianDramaShow &show : all.shows) {
                    for (const QString &genre : show.genres) {
                        const QString name = genre.trimmed();
                        if (name.isEmpty() || seen.contains(name)) continue;
                        seen.insert(name);
                        names.append(name);
                    }
                }
            } catch (const std::exception &) {
                names.clear();
            }
        }
        if (!self || !mounted()) co_return;
        // By UTF-16 code units, as QString's own order compares them.
        std::sort(names.begin(), names.end());
        GenreList genres;
        // Keys are given after the sort, so Drama and Action become 0 for Action and 1 for Drama.
        // A key means something only together with the list it was made from.
        for (qsizetype i = 0; i < names.size(); ++i) genres.append({i, names[i]});
        publish([&](BrowseState &s) { s.genres = genres; });
        co_return;
    }
    auto loading = catalog->tmdbGenres(m_mediaType);
    GenreList genres = co_await std::move(loading);
    if (!self || !mounted()) co_return;
    publish([&](BrowseState &s) { s.genres = genres; });
}

// ---------------------------------------------------------------- first pages

QCoro::Task<> FilteredBrowseNotifier::loadAsianFirstPage(int generation) {
    // Begins no request of its own but works under the generation it was given. A filter chosen
    // during the wait starts a newer one, and this result is then dropped.
    const QPointer<FilteredBrowseNotifier> self(this);
    publish([](BrowseState &s) {
        s.isLoading = true;
        s.isLoadingMore = false;
        s.items.clear();
        s.currentPage = 1;
        s.hasMore = false;
    });
    auto catalog = m_catalog;
    try {
        auto loading = catalog->asianCatalogPage();
        const QList<AsianDramaShow> shows = co_await std::move(loading);
        if (!self || !mounted() || generation != requestGeneration()) co_return;
        const QList<MediaItem> items = toMediaItems(shows, 0, kAsianPageSize);
        publish([&](BrowseState &s) {
            s.isLoading = false;
            s.items = items;
            s.currentPage = 1;
            // The page comes without a total, so a full page is taken as the sign that more may
            // follow.
            s.hasMore = shows.size() >= kAsianPageSize;
        });
    } catch (const std::exception &error) {
        if (!self || !mounted() || generation != requestGeneration()) co_return;
        const QString text = failureText(error);
        publish([&](BrowseState &s) {
            s.isLoading = false;
            s.error = text;
        });
    }
}

// The arguments are taken by value because a coroutine keeps its own copies across a wait, while
// references could outlast what they point to.
QCoro::Task<QList<MediaItem>> FilteredBrowseNotifier::loadListingPage(std::shared_ptr<BrowseCatalog> catalog,
                                                                       FilterState filter, int page,
                                                                       CancelToken token) {
    // The page of a listing of the type: the filtered airing schedule, AniList's browse or TMDB discover.
    if (m_mediaType == kBrowseAnime && filter.animeAiringSchedule) {
        auto loading = fetchAiringSchedulePage(page, token);
        const QList<MediaItem> slots = co_await std::move(loading);
        // The schedule request takes only a time window and a page, so the genre and year are
        // applied here, on the device.
        co_return applyAiringFilters(slots, filter);
    }
    if (m_mediaType == kBrowseAnime) {
        AniListBrowseOptions options;
        options.page = page;
        options.genre = filter.animeGenre;
        options.seasonYear = filter.year;
        options.season = filter.animeSeason;
        options.format = filter.animeFormat;
        options.cancelToken = token;
        auto loading = catalog->browseAnime(filter.sortBy, options);
        co_return co_await std::move(loading);
    }
    DiscoverOptions options;
    options.cancelToken = token;
    // A choice that is not set goes out as an empty string, while the year stays optional.
    options.originCountry = filter.originCountry.value_or(QString());
    options.originalLanguage = filter.originalLanguage.value_or(QString());
    options.year = filter.year;
    auto loading = catalog->discover(m_mediaType, filter.genreIds, page, filter.sortBy, options);
    co_return co_await std::move(loading);
}

QCoro::Task<QList<MediaItem>> FilteredBrowseNotifier::fetchAiringSchedulePage(int page, CancelToken token) {
    // The clock counts milliseconds and the schedule seconds, so 1700000000999 becomes 1700000000.
    // The window starts at the present moment, read again for each page.
    const qint64 now = m_container.clock().nowMs() / 1000;
    auto catalog = m_catalog;
    auto loading = catalog->airingSchedule(now, now + kAiringWindowSeconds, page, token);
    QList<MediaItem> items = co_await std::move(loading);
    co_return items;
}

// The offset counts shows, not pages: 0 for the first page and kAsianPageSize for the second.
// Country, genres, order and year stay unset when the filter does not narrow or sort by them.
AsianDramaQuery FilteredBrowseNotifier::asianQuery(const FilterState &filter, const GenreList &genres,
                                                   qint64 offset) const {
    AsianDramaQuery query;
    query.country = asianCountryTerm(filter.originCountry);
    query.genres = asianGenres(filter, genres);
    query.offset = offset;
    const auto [order, sort] = asianServerSort(filter.sortBy);
    query.order = order;
    query.sort = sort;
    if (filter.year) query.year = QString::number(*filter.year);
    return query;
}

QCoro::Task<> FilteredBrowseNotifier::fetchInitialPage(bool keepItems) {
    const QPointer<FilteredBrowseNotifier> self(this);
    // Filter and genres are copied because the live state can change during the waits. The copy of
    // the filter is also what the later checks compare with the live one.
    const FilterState filter = state().filter;
    const GenreList genres = state().genres;
    const CancelToken token = beginRequest();
    // Read after beginRequest(), so that it names this load and not the one before.
    const int generation = requestGeneration();
    publish([&](BrowseState &s) {
        s.isLoading = true;
        s.isLoadingMore = false;
        // With keepItems the old titles stay until the new page replaces them. Otherwise the list
        // is emptied at once and paging starts over.
        if (!keepItems) {
            s.items.clear();
            s.currentPage = 1;
            s.hasMore = true;
        }
    });
    auto catalog = m_catalog;
    const QString type = m_mediaType;
    try {
        QList<MediaItem> page;
        bool hasMore = false;
        bool settled = false;  // the fallback found the request stale: nothing to publish
        if (type == kBrowseAsianDrama) {
            // C++ allows no co_await inside a catch block, so the failure is stored and the
            // fallback runs after the handler.
            std::exception_ptr searchFailure;
            try {
                auto searching = catalog->asianSearch(asianQuery(filter, genres, 0));
                const AsianDramaSearchResult result = co_await std::move(searching);
                page = toMediaItems(result.items);
                hasMore = result.total > kAsianPageSize;
            } catch (const CancelledError &) {
                // A cancelled search must not set off the fallback; the outer handler takes it and
                // publishes nothing.
                throw;
            } catch (const std::exception &) {
                searchFailure = std::current_exception();
            }
            if (searchFailure) {
                // Checked before the whole catalogue is asked for, which spares that load for a
                // stale request, and again after the wait.
                if (!self || !isCurrentRequest(generation, filter, state().filter)) {
                    settled = true;
                } else {
                    auto loading = catalog->asianSortedCatalog();
                    const AsianDramaCatalogResult all = co_await std::move(loading);
                    if (!self || !isCurrentRequest(generation, filter, state().filter)) {
                        settled = true;
                    } else {
                        // Kept in a member so that loadNextPage can go on through the same
                        // filtered and sorted list without building it again.
                        m_asianFallbackShows = asianFallback(all.shows, filter, genres);
                        page = toMediaItems(*m_asianFallbackShows, 0, kAsianPageSize);
                        hasMore = m_asianFallbackShows->size() > kAsianPageSize;
                    }
                }
            }
        } else {
            auto loading = loadListingPage(catalog, filter, 1, token);
            page = co_await std::move(loading);
            // Listings give no total, so a first page with anything in it leaves paging open, and
            // an empty one ends it.
            hasMore = !page.isEmpty();
        }
        if (!settled && self && isCurrentRequest(generation, filter, state().filter)) {
            publish([&](BrowseState &s) {
                s.isLoading = false;
                s.items = page;
                s.currentPage = 1;
                s.hasMore = hasMore;
            });
        }
    } catch (const std::exception &error) {
        // A stale or cancelled load leaves the state alone, because the loading flag and the error
        // then belong to the newer request.
        if (self && isCurrentRequest(generation, filter, state().filter) && !dynamic_cast<const CancelledError *>(&error)) {
            const QString text = failureText(error);
            publish([&](BrowseState &s) {
                s.isLoading = false;
                s.error = text;
            });
        }
    }
    if (self) clearCancelToken(token);
}

// ---------------------------------------------------------------- next pages

QCoro::Task<> FilteredBrowseNotifier::loadNextPage() {
    // One load runs at a time: a trigger during a first or next page is ignored, so repeated
    // scroll events do not ask for the same page twice.
    if (state().isLoading || state().isLoadingMore || !state().hasMore || !mounted()) co_return;
    const QPointer<FilteredBrowseNotifier> self(this);
    const FilterState filter = state().filter;
    const GenreList genres = state().genres;
    // The new page is merged into this snapshot, which isCurrent() guards by checking the
    // generation, the filter and the page number before publishing.
    const QList<MediaItem> existing = state().items;
    const int current = state().currentPage;
    const CancelToken token = beginRequest();
    const int generation = requestGeneration();
    const int next = current + 1;
    publish([](BrowseState &s) { s.isLoadingMore = true; });
    auto catalog = m_catalog;
    const QString type = m_mediaType;
    // Captures by reference are fine here, since the lambda and the locals live in the same
    // coroutine frame. Testing self first keeps state() from running on a destroyed notifier.
    const auto isCurrent = [&] {
        return self && isCurrentPageRequest(generation, filter, state().filter, next, state().currentPage);
    };

    if (type == kBrowseAsianDrama) {
        // With page 2 loaded, the offset is twice kAsianPageSize, the position of the first show
        // of page 3. It is widened to 64 bits before multiplying.
        const qint64 offset = qint64(current) * kAsianPageSize;
        std::exception_ptr failure;
        bool cancelled = false;
        try {
            auto searching = catalog->asianSearch(asianQuery(filter, genres, offset));
            const AsianDramaSearchResult result = co_await std::move(searching);
            if (isCurrent()) {
                const QList<MediaItem> page = toMediaItems(result.items);
                publish([&](BrowseState &s) {
                    s.isLoadingMore = false;
                    s.items = mergePage(existing, page);
                    s.currentPage = next;
                    // Compares the end of this page with the total: offset 40 with 20 results out
                    // of 60 gives 60 < 60, so paging stops.
                    s.hasMore = offset + result.items.size() < result.total;
                });
            }
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        if (failure && !cancelled && isCurrent()) {
            // The search is down: page on through the list of the last on-device fallback, if any.
            const QList<AsianDramaShow> fallback = m_asianFallbackShows.value_or(QList<AsianDramaShow>{});
            if (offset < fallback.size()) {
                // The end is clamped to the list: with a page size of 20 and 50 shows, offset 40
                // ends at 50 and no page follows.
                const qint64 end = std::min<qint64>(offset + kAsianPageSize, fallback.size());
                const QList<MediaItem> page = toMediaItems(fallback, offset, end);
                publish([&](BrowseState &s) {
                    s.isLoadingMore = false;
                    s.items = mergePage(existing, page);
                    s.currentPage = next;
                    s.hasMore = end < fallback.size();
                });
            } else {
                // With no list to go on with, paging stops, and the titles already loaded stay.
                publish([](BrowseState &s) {
                    s.isLoadingMore = false;
                    s.hasMore = false;
                });
            }
        }
        if (self) clearCancelToken(token);
        co_return;
    }

    try {
        auto loading = loadListingPage(catalog, filter, next, token);
        const QList<MediaItem> page = co_await std::move(loading);
        if (isCurrent()) {
            if (page.isEmpty()) {
                publish([](BrowseState &s) {
                    s.isLoadingMore = false;
                    s.hasMore = false;
                });
            } else {
                publish([&](BrowseState &s) {
                    s.isLoadingMore = false;
                    s.items = mergePage(existing, page);
                    s.currentPage = next;
                    // A page shorter than the threshold is taken as the last one, which saves a
                    // request that would come back empty.
                    s.hasMore = page.size() >= kFullPageThreshold;
                });
            }
        }
    } catch (const std::exception &error) {
        // No error is shown and `hasMore` stays: the next trigger asks for the same page again.
        if (isCurrent() && !dynamic_cast<const CancelledError *>(&error))
            publish([](BrowseState &s) { s.isLoadingMore = false; });
    }
    if (self) clearCancelToken(token);
}

// ---------------------------------------------------------------- filter setters

void FilteredBrowseNotifier::setFilter(FilterState filter) {
    if (!mounted()) return;
    // Published before the load starts, because fetchInitialPage reads the filter from the state.
    publish([&](BrowseState &s) { s.filter = filter; });
    fireAndForget(fetchInitialPage(m_mediaType == kBrowseAsianDrama), m_container.log(),
                  QStringLiteral("[browse] ") + m_mediaType + QStringLiteral(" first page"));
}

void FilteredBrowseNotifier::setSortBy(const QString &code) {
    // Choosing the current value again returns early, so it neither clears the items nor starts a
    // request. The setters below follow the same rule.
    if (code == state().filter.sortBy) return;
    setFilter(state().filter.withSortBy(code));
}

void FilteredBrowseNotifier::setYear(std::optional<int> year) {
    if (year == state().filter.year) return;
    setFilter(state().filter.withYear(year));
}

void FilteredBrowseNotifier::setLanguage(std::optional<QString> code) {
    if (code == state().filter.originalLanguage) return;
    setFilter(state().filter.withOriginalLanguage(std::move(code)));
}

void FilteredBrowseNotifier::setCountry(std::optional<QString> code) {
    if (code == state().filter.originCountry) return;
    setFilter(state().filter.withOriginCountry(std::move(code)));
}

// Anime holds a single genre by name: choosing it again clears it, choosing another replaces it,
// and a key not in the list clears it as well. Other types collect keys: toggling 28 in {28, 12}
// leaves {12}, and toggling 16 then gives {12, 16}.
void FilteredBrowseNotifier::toggleGenre(qint64 key) {
    // This refers into the live state; the with functions copy it before setFilter publishes a new
    // one.
    const FilterState &filter = state().filter;
    if (m_mediaType == kBrowseAnime) {
        std::optional<QString> name = genreName(state().genres, key);
        if (name && name == filter.animeGenre) name.reset();
        setFilter(filter.withAnimeGenre(std::move(name)));
        return;
    }
    QList<qint64> genres = filter.genreIds;
    if (genres.contains(key))
        genres.removeAll(key);
    else
        genres.append(key);
    setFilter(filter.withGenreIds(std::move(genres)));
}

void FilteredBrowseNotifier::clearGenres() {
    const FilterState &filter = state().filter;
    if (m_mediaType == kBrowseAnime) {
        if (!filter.animeGenre) return;
        setFilter(filter.withAnimeGenre(std::nullopt));
        return;
    }
    if (filter.genreIds.isEmpty()) return;
    setFilter(filter.withGenreIds({}));
}

void FilteredBrowseNotifier::setAnimeFormat(std::optional<QString> code) {
    if (code == state().filter.animeFormat) return;
    setFilter(state().filter.withAnimeFormat(std::move(code)));
}

void FilteredBrowseNotifier::setAnimeSeason(std::optional<QString> code) {
    const FilterState &filter = state().filter;
    // Choosing a season also leaves the airing schedule, so the season already set still counts as
    // a change while the schedule is on.
    if (code == filter.animeSeason && !filter.animeAiringSchedule) return;
    setFilter(filter.withAnimeSeason(std::move(code)).withAnimeAiringSchedule(false));
}

void FilteredBrowseNotifier::setAnimeAiringSchedule(bool on) {
    if (on == state().filter.animeAiringSchedule) return;
    setFilter(state().filter.withAnimeAiringSchedule(on));
}

// Makes no comparison with the current filter, so a reset loads the first page again even when
// nothing was set.
void FilteredBrowseNotifier::resetFilters() { setFilter(defaultFilterFor(m_mediaType)); }

// ---------------------------------------------------------------- pure pieces

std::optional<QString> FilteredBrowseNotifier::asianCountryTerm(const std::optional<QString> &code) {
    // No code and ALL both mean no country condition. A known code becomes the search term, such
    // as KR to Korea, and an unlisted one is sent unchanged.
    if (!code || *code == QLatin1String("ALL")) return std::nullopt;
    for (const CountryRow &row : kAsianCountries)
        if (*code == QLatin1String(row.code)) return QString::fromLatin1(row.term);
    return *code;
}

// On-device counterpart of asianCountryTerm. A show without a country passes only when no country
// is chosen. For US, a country text with either "usa" or "united states" matches.
bool FilteredBrowseNotifier::matchesAsianCountry(const std::optional<QString> &showCountry,
                                                 const std::optional<QString> &code) {
    if (!code) return true;
    const QString upper = code->toUpper();
    if (upper == QLatin1String("ALL")) return true;
    if (!showCountry) return false;
    const QString country = showCountry->toLower();
    for (const CountryRow &row : kAsianCountries) {
        if (upper != QLatin1String(row.code)) continue;
        return country.contains(QLatin1String(row.needle)) ||
               (row.alternative && country.contains(QLatin1String(row.alternative)));
    }
    // A code outside the table is itself looked for in the country text, ignoring case.
    return country.contains(code->toLower());
}

// Gives the order first and the field second: YEAR_DESC becomes desc and year. DEFAULT and unknown
// codes leave both unset, so the query asks for no particular order.
std::pair<std::optional<QString>, std::optional<QString>> FilteredBrowseNotifier::asianServerSort(const QString &sortBy) {
    struct Row {
        const char *code, *order, *field;
    };
    static constexpr Row kRows[] = {
        {"RATING_DESC", "desc", "rating"}, {"RATING_ASC", "asc", "rating"}, {"YEAR_DESC", "desc", "year"},
        {"YEAR_ASC", "asc", "year"},       {"TITLE_ASC", "asc", "title"},   {"TITLE_DESC", "desc", "title"},
    };
    for (const Row &row : kRows)
        if (sortBy == QLatin1String(row.code)) return {QString::fromLatin1(row.order), QString::fromLatin1(row.field)};
    return {std::nullopt, std::nullopt};
}

// Names are joined in the order they were chosen. With Action as 0 and Romance as 2, the keys {2,
// 0} give "Romance,Action"; keys missing from the list are skipped.
std::optional<QString> FilteredBrowseNotifier::asianGenres(const FilterState &filter, const GenreList &genres) {
    QStringList names;
    for (qint64 key : filter.genreIds)
        if (auto name = genreName(genres, key)) names.append(*name);
    if (names.isEmpty()) return std::nullopt;
    return names.join(QLatin1Char(','));
}

// Repeats the server search on the device: country, year and genres narrow the catalogue, then the
// sort code orders it. The sorts are stable, so ties keep the catalogue's order, and an unknown
// code or DEFAULT keeps that order throughout.
QList<AsianDramaShow> FilteredBrowseNotifier::asianFallback(const QList<AsianDramaShow> &catalog,
                                                           const FilterState &filter, const GenreList &genres) {
    QStringList wanted;
    for (qint64 key : filter.genreIds)
        if (auto name = genreName(genres, key)) wanted.append(name->toLower());
    const QString year = filter.year ? QString::number(*filter.year) : QString();

    QList<AsianDramaShow> kept;
    for (const AsianDramaShow &show : catalog) {
        if (!matchesAsianCountry(show.country, filter.originCountry)) continue;
        // The year is looked for inside the text, so 2019 also finds "2019-2020". A show without a
        // year drops out once a year is chosen.
        if (filter.year && (!show.year || !show.year->contains(year))) continue;
        if (!filter.genreIds.isEmpty()) {
            QSet<QString> own;
            for (const QString &genre : show.genres) own.insert(genre.trimmed().toLower());
            // A show must have every wanted genre, not just one of them. Both sides are
            // lower-cased, and the show's own names are trimmed as well.
            const bool all = std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString &g) { return own.contains(g); });
            if (!all) continue;
        }
        kept.append(show);
    }

    const QString &sort = filter.sortBy;
    // A show without a rating counts as 0, which puts it last in descending order and first in
    // ascending order.
    const auto rating = [](const AsianDramaShow &s) { return s.tmdbRating.value_or(0.0); };
    if (sort == QLatin1String("RATING_DESC"))
        std::stable_sort(kept.begin(), kept.end(), [&](const auto &a, const auto &b) { return rating(a) > rating(b); });
    else if (sort == QLatin1String("RATING_ASC"))
        std::stable_sort(kept.begin(), kept.end(), [&](const auto &a, const auto &b) { return rating(a) < rating(b); });
    else if (sort == QLatin1String("YEAR_DESC"))
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto &a, const auto &b) { return yearNumber(a.year) > yearNumber(b.year); });
    else if (sort == QLatin1String("YEAR_ASC"))
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto &a, const auto &b) { return yearNumber(a.year) < yearNumber(b.year); });
    else if (sort == QLatin1String("TITLE_ASC") || sort == QLatin1String("TITLE_DESC")) {
        // Lower-cased once per show, not once per comparison.
        QList<std::pair<QString, qsizetype>> keys;
        keys.reserve(kept.size());
        // Each key keeps the show's position, so the light pairs are sorted and the shows are
        // copied once afterwards.
        for (qsizetype i = 0; i < kept.size(); ++i) keys.append({kept[i].displayTitle().toLower(), i});
        const bool descending = sort == QLatin1String("TITLE_DESC");
        std::stable_sort(keys.begin(), keys.end(), [descending](const auto &a, const auto &b) {
            // Descending order swaps the operands instead of reversing the result, so equal titles
            // keep the catalogue's order in both directions.
            return descending ? b.first < a.first : a.first < b.first;
        });
        QList<AsianDramaShow> sorted;
        sorted.reserve(kept.size());
        for (const auto &key : keys) sorted.append(kept[key.second]);
        kept = std::move(sorted);
    }
    return kept;
}

// Looks at the genre and the year and keeps the schedule's order. An item passes when both
// conditions that are set hold.
QList<MediaItem> FilteredBrowseNotifier::applyAiringFilters(const QList<MediaItem> &items, const FilterState &filter) {
    QList<MediaItem> kept;
    for (const MediaItem &item : items) {
        if (filter.animeGenre && !item.genreNames.contains(*filter.animeGenre)) continue;
        if (filter.year) {
            if (!item.releaseDate) continue;
            bool ok = false;
            // The first four characters are read as the year, so "2024-04-03" gives 2024. A
            // missing or unreadable date fails the year condition.
            const int year = item.releaseDate->left(4).toInt(&ok);
            if (!ok || year != *filter.year) continue;
        }
        kept.append(item);
    }
    return kept;
}

} // namespace tavro::app
