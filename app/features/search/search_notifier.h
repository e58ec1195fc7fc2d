#pragma once
// Search by name in one of two scopes: films and series (the metadata service's multi-search) or anime
// (AniList). Typing searches 400 ms after the last change; OK in the field, a suggestion and a scope
// switch search at once. Every action cancels the pending timer and the request in flight and raises
// the search generation, so only the answer of the query and scope on screen is ever applied. A failed
// search keeps the previous results and records its text; a cancelled one records nothing.

#include "core/app_container.h"
#include "core/cancel_token.h"
#include "core/models/app_settings.h"
#include "core/state_holder.h"
#include "features/browse/browse_catalog.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tavro::app {

struct SearchState {
    QString query;         // the text of the last change or search, untrimmed
    bool isLoading = false; // waiting for the debounce, or a request in flight
    QList<MediaItem> results;
    std::optional<QString> error;
    SearchScope scope = SearchScope::moviesAndTv;
    bool operator==(const SearchState &) const = default;
};

class SearchNotifier final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDebounceMs = 400;

    SearchNotifier(AppContainer &container, std::shared_ptr<BrowseCatalog> catalog, SearchScope scope);
    ~SearchNotifier() override;

    const SearchState &state() const { return m_state.value(); }
    StateHolder<SearchState> &states() { return m_state; }
    int searchGeneration() const { return m_searchGeneration; }
    bool mounted() const { return m_mounted; }

    // The field changed: blank text empties the state, other text waits 400 ms and then searches.
    void onQueryChanged(const QString &text);
    // Searches at once (blank text clears).
    QCoro::Task<> executeSearch(QString query);
    // Switches the scope (not stored: the screen stores it); a query on screen is searched again.
    QCoro::Task<> setScope(SearchScope scope);
    void clear();
    void dispose();

private:
    void begin();
    void cancelActiveRequest();
    void publish(SearchState next);

    AppContainer &m_container;
    std::shared_ptr<BrowseCatalog> m_catalog;
    StateHolder<SearchState> m_state;
    TimerHandle m_debounceTimer;
    std::optional<CancelToken> m_activeCancelToken;
    int m_searchGeneration = 0;
    bool m_mounted = true;
};

// The search state while a screen watches it: made when the first screen watches, let go when the
// last one stops, and made anew (empty, from the stored scope) when the catalogue's services are rebuilt.
class SearchProviders {
public:
    SearchProviders(AppContainer &container, BrowseCatalogSource &catalogs, StateHolder<AppSettings> &settings);
    ~SearchProviders();
    SearchProviders(const SearchProviders &) = delete;
    SearchProviders &operator=(const SearchProviders &) = delete;

    // Keeps the notifier alive while held; the notifier may be replaced (see `replaced()`), and a holder
    // then reads `notifier()` again.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch &&other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Watch &operator=(Watch &&other) noexcept {
            if (this != &other) {
                release();
                m_owner = std::exchange(other.m_owner, nullptr);
            }
            return *this;
        }
        ~Watch() { release(); }
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        friend class SearchProviders;
        explicit Watch(SearchProviders *owner) : m_owner(owner) {}
        void release();
        SearchProviders *m_owner = nullptr;
    };

    [[nodiscard]] Watch watch();
    // The notifier of the moment; null while nobody watches.
    std::shared_ptr<SearchNotifier> notifier() const { return m_notifier; }
    StateHolder<int> &replaced() { return m_replaced; }

private:
    void make();
    void unwatch();

    AppContainer &m_container;
    BrowseCatalogSource &m_catalogs;
    StateHolder<AppSettings> &m_settings;
    std::shared_ptr<SearchNotifier> m_notifier;
    int m_watchers = 0;
    StateHolder<int> m_replaced{0};
    Subscription m_catalogWatch;
};

} // namespace tavro::app
