/*
 * Turns typed text, submitted queries and scope switches into catalogue requests and publishes the
 * outcome as a SearchState. onQueryChanged() marks the state as loading and arms the timer, which
 * runs executeSearch(); setScope() goes there directly when there is a query. executeSearch()
 * suspends on the catalogue's answer and compares the generation, query and scope it started with
 * against the present ones before it writes. SearchProviders shares one SearchNotifier among its
 * watchers by a count, and bumps a counter when it swaps the notifier so that holders fetch the
 * new one.
 */
#include "features/search/search_notifier.h"

#include "core/async.h"

#include <QPointer>

namespace tavro::app {

SearchNotifier::SearchNotifier(AppContainer &container, std::shared_ptr<BrowseCatalog> catalog, SearchScope scope)
    : m_container(container), m_catalog(std::move(catalog)), m_state(SearchState{.scope = scope}) {}

SearchNotifier::~SearchNotifier() {
    if (m_mounted) dispose();
}

void SearchNotifier::publish(SearchState next) {
    if (m_mounted) m_state.set(std::move(next));
}

void SearchNotifier::cancelActiveRequest() {
    if (m_activeCancelToken) m_activeCancelToken->cancel();
    m_activeCancelToken.reset();
}

// What every action does first: the timer and the request in flight go, older answers turn stale.
void SearchNotifier::begin() {
    m_debounceTimer.cancel();
    cancelActiveRequest();
    // Cancelling alone is not enough: a catalogue may still deliver the answer to a cancelled
    // request, and the raised number makes current() refuse it.
    ++m_searchGeneration;
}

void SearchNotifier::onQueryChanged(const QString &text) {
    if (!m_mounted) return;
    begin();
    if (text.trimmed().isEmpty()) {
        SearchState next = state();
        next.isLoading = false;
        next.query.clear();
        next.results.clear();
        next.error.reset();
        publish(std::move(next));
        return;
    }
    // The old results stay in this copy, so they remain in the state until the new answer replaces
    // them.
    SearchState next = state();
    next.isLoading = true;
    next.query = text;
    next.error.reset();
    publish(std::move(next));
    m_debounceTimer = m_container.timers().singleShot(kDebounceMs, [this, text] {
        fireAndForget(executeSearch(text), m_container.log(), QStringLiteral("[search] search"));
    });
}

QCoro::Task<> SearchNotifier::executeSearch(QString query) {
    if (!m_mounted) co_return;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        clear();
        co_return;
    }
    begin();
    // The notifier may be destroyed while the coroutine is suspended; the pointer is then null,
    // and current() tests it before touching a member.
    const QPointer<SearchNotifier> self(this);
    // Read after begin(), which has just raised it; a value taken earlier would never match and
    // the answer would be dropped.
    const int generation = m_searchGeneration;
    const SearchScope scope = state().scope;
    const CancelToken token;
    m_activeCancelToken = token;
    {
        SearchState next = state();
        next.isLoading = true;
        next.query = query;
        next.error.reset();
        publish(std::move(next));
    }
    // The coroutine's own reference keeps the catalogue alive across the await, even if the
    // notifier goes first.
    auto catalog = m_catalog;
    const auto current = [&] {
        return self && m_mounted && generation == m_searchGeneration && state().query == query && state().scope == scope;
    };
    try {
        auto searching = scope == SearchScope::anime ? catalog->searchAnime(trimmed, token)
                                                     : catalog->searchMulti(trimmed, token);
        QList<MediaItem> results = co_await std::move(searching);
        if (!current()) co_return;
        m_activeCancelToken.reset();
        SearchState next = state();
        next.isLoading = false;
        next.results = std::move(results);
        next.error.reset();
        publish(std::move(next));
    } catch (const CancelledError &) {
        // A newer action cancelled it: nothing to record.
    } catch (const std::exception &error) {
        if (!current()) co_return;
        m_activeCancelToken.reset();
        SearchState next = state();
        next.isLoading = false;
        next.error = QString::fromUtf8(error.what());
        publish(std::move(next));
    }
}

QCoro::Task<> SearchNotifier::setScope(SearchScope scope) {
    if (!m_mounted || scope == state().scope) co_return;
    begin();
    SearchState next = state();
    next.isLoading = false;
    next.scope = scope;
    next.results.clear();
    next.error.reset();
    // Copied before next is moved into publish(), because the search below still needs the text.
    const QString query = next.query;
    publish(std::move(next));
    if (!query.trimmed().isEmpty()) co_await executeSearch(query);
}

void SearchNotifier::clear() {
    if (!m_mounted) return;
    begin();
    publish(SearchState{.scope = state().scope});
}

void SearchNotifier::dispose() {
    m_debounceTimer.cancel();
    cancelActiveRequest();
    ++m_searchGeneration;
    m_mounted = false;
}

// ------------------------------------------------------------------------------ providers

void SearchProviders::Watch::release() {
    // The exchange empties m_owner first, so releasing twice, or destroying a moved-from Watch,
    // lowers the count only once.
    if (auto *owner = std::exchange(m_owner, nullptr)) owner->unwatch();
}

SearchProviders::SearchProviders(AppContainer &container, BrowseCatalogSource &catalogs,
                                 StateHolder<AppSettings> &settings)
    : m_container(container), m_catalogs(catalogs), m_settings(settings) {
    m_catalogWatch = m_catalogs.changes().listen([this](int, int) {
        if (!m_notifier) return;
        // The counter changes last, so a listener of replaced() that calls notifier() already gets
        // the successor and not the disposed one.
        m_notifier->dispose();
        make();
        m_replaced.set(m_replaced.value() + 1);
    });
}

SearchProviders::~SearchProviders() {
    if (m_notifier) m_notifier->dispose();
}

void SearchProviders::make() {
    // The stored scope is read once, when the state is made.
    m_notifier = std::make_shared<SearchNotifier>(m_container, m_catalogs.current(), m_settings.value().searchScope);
}

SearchProviders::Watch SearchProviders::watch() {
    if (m_watchers++ == 0 || !m_notifier) make();
    return Watch(this);
}

void SearchProviders::unwatch() {
    if (--m_watchers > 0) return;
    m_watchers = 0;
    if (m_notifier) m_notifier->dispose();
    m_notifier.reset();
}

} // namespace tavro::app
