#pragma once
// Where the catalogue screens find their state, shared by every screen of a media type (the shell's
// screen and the catalogue hub's tab show the same filter and pages):
//
//   filter(type)    the remembered filter of the type, for the whole run; a new notifier starts from it
//   notifier(type)  the type's FilteredBrowseNotifier, made on first read and kept for the run; when a
//                   service behind the catalogue is rebuilt (a language change, a new engine), each
//                   notifier made so far is disposed and made anew from the remembered filter, and
//                   `replaced(type)` counts up so screens read the new one.

#include "core/app_container.h"
#include "features/browse/browse_catalog.h"
#include "features/browse/filtered_browse_notifier.h"

#include <map>
#include <memory>

namespace tavro::app {

class BrowseProviders {
public:
    BrowseProviders(AppContainer &container, BrowseCatalogSource &catalogs);
    ~BrowseProviders();
    BrowseProviders(const BrowseProviders &) = delete;
    BrowseProviders &operator=(const BrowseProviders &) = delete;

    StateHolder<FilterState> &filter(const QString &mediaType);
    std::shared_ptr<FilteredBrowseNotifier> notifier(const QString &mediaType);
    // The notifier of the type when one was made, without making it.
    std::shared_ptr<FilteredBrowseNotifier> peek(const QString &mediaType) const;
    StateHolder<int> &replaced(const QString &mediaType);
    BrowseCatalogSource &catalogs() { return m_catalogs; }

private:
    struct Slot {
        std::unique_ptr<StateHolder<FilterState>> filter;
        std::shared_ptr<FilteredBrowseNotifier> notifier;
        Subscription filterWrite;
        std::unique_ptr<StateHolder<int>> replaced;
    };
    Slot &slot(const QString &mediaType);
    void make(const QString &mediaType, Slot &slot);
    void rebuild();

    AppContainer &m_container;
    BrowseCatalogSource &m_catalogs;
    std::map<QString, Slot> m_slots;
    Subscription m_catalogWatch;
};

} // namespace tavro::app
