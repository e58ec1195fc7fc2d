/*
 * Keeps a slot per media type with the remembered filter, the live notifier and a replacement
 * counter. The remembered filter seeds a new notifier, and a subscription copies later filter
 * changes back into it. When the catalogue source reports a change, the notifiers made so far are
 * swapped for new ones on the current catalogue.
 */
#include "features/browse/browse_providers.h"

namespace tavro::app {

BrowseProviders::BrowseProviders(AppContainer &container, BrowseCatalogSource &catalogs)
    : m_container(container), m_catalogs(catalogs) {
    m_catalogWatch = m_catalogs.changes().listen([this](int, int) { rebuild(); });
}

BrowseProviders::~BrowseProviders() {
    for (auto &[type, slot] : m_slots) {
        // The write-back ends first, so disposing the notifier cannot reach the remembered filter.
        slot.filterWrite.reset();
        if (slot.notifier) slot.notifier->dispose();
    }
}

// std::map leaves its elements in place when others are added, so the returned reference survives
// later calls for new types.
BrowseProviders::Slot &BrowseProviders::slot(const QString &mediaType) {
    auto it = m_slots.find(mediaType);
    if (it == m_slots.end()) {
        Slot created;
        created.filter = std::make_unique<StateHolder<FilterState>>(defaultFilterFor(mediaType));
        created.replaced = std::make_unique<StateHolder<int>>(0);
        it = m_slots.emplace(mediaType, std::move(created)).first;
    }
    return it->second;
}

StateHolder<FilterState> &BrowseProviders::filter(const QString &mediaType) { return *slot(mediaType).filter; }

StateHolder<int> &BrowseProviders::replaced(const QString &mediaType) { return *slot(mediaType).replaced; }

std::shared_ptr<FilteredBrowseNotifier> BrowseProviders::notifier(const QString &mediaType) {
    Slot &s = slot(mediaType);
    if (!s.notifier) make(mediaType, s);
    return s.notifier;
}

std::shared_ptr<FilteredBrowseNotifier> BrowseProviders::peek(const QString &mediaType) const {
    auto it = m_slots.find(mediaType);
    return it == m_slots.end() ? nullptr : it->second.notifier;
}

void BrowseProviders::make(const QString &mediaType, Slot &s) {
    s.notifier = std::make_shared<FilteredBrowseNotifier>(m_container, m_catalogs.current(), mediaType,
                                                          s.filter->value());
    // The notifier's filter is remembered for the type, so a notifier made later starts from it.
    StateHolder<FilterState> *remembered = s.filter.get();
    s.filterWrite = s.notifier->states().listen(
        [remembered](const BrowseState &, const BrowseState &next) {
            // Page loads publish states too; the comparison keeps those from notifying listeners
            // of an unchanged filter.
            if (!(next.filter == remembered->value())) remembered->set(next.filter);
        },
        true);
}

void BrowseProviders::rebuild() {
    for (auto &[type, s] : m_slots) {
        // A type without a notifier needs no swap: make() reads the current catalogue when it is
        // first asked for.
        if (!s.notifier) continue;
        s.filterWrite.reset();
        s.notifier->dispose();
        make(type, s);
        // Counted last, so a screen that reacts by calling notifier() gets the new one.
        s.replaced->set(s.replaced->value() + 1);
    }
}

} // namespace tavro::app
