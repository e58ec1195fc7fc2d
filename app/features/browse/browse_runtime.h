#pragma once
// The catalogue, search and library screens of one run, as QML reaches them (`Tavro.Browse`): the
// shared browse and search state, and a factory of the screens' view models. A screen asks for its view
// model when it is built and owns it (its QObject parent), so a hub tab that is never shown makes none.
//
//   TvFilteredBrowseScreen { runtime: browseRuntime; mediaType: "movie" }   // vm = runtime.browseModel(…)

#include "core/app_container.h"
#include "core/stores/library_notifiers.h"
#include "features/browse/browse_providers.h"
#include "features/browse/tv_filtered_browse_screen_model.h"
#include "features/search/search_notifier.h"
#include "ui/l10n/localization_state.h"

#include <QObject>

#include <functional>

namespace tavro::app {

struct BrowseRuntimeServices {
    AppContainer &container;
    BrowseCatalogSource &catalogs;
    StateHolder<AppSettings> &settings;
    ui::LocalizationState &l10n;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    // Opens a title's page (the detail page, or a stand-in page).
    TitleOpener openTitle;
    // Stores the search scope in the settings.
    std::function<void(SearchScope)> storeScope;
};

class BrowseRuntime final : public QObject {
    Q_OBJECT

public:
    explicit BrowseRuntime(BrowseRuntimeServices services, QObject *parent = nullptr);
    ~BrowseRuntime() override;

    BrowseProviders &browse() { return m_browse; }
    SearchProviders &search() { return m_search; }
    // Where titles open from now on (the detail page once the run has one).
    void setTitleOpener(TitleOpener opener) { m_services.openTitle = std::move(opener); }
    void openTitle(const MediaItem &item) const;

    // View models owned by `owner` (the screen item that asks).
    Q_INVOKABLE QObject *browseModel(const QString &mediaType, QObject *owner);
    Q_INVOKABLE QObject *searchModel(QObject *owner);
    Q_INVOKABLE QObject *myListModel(QObject *owner);
    Q_INVOKABLE QObject *historyModel(QObject *owner);
    Q_INVOKABLE QObject *hubModel(int tabs, QObject *owner);

private:
    QObject *owned(QObject *model);
    TitleOpener opener() const;

    BrowseRuntimeServices m_services;
    BrowseProviders m_browse;
    SearchProviders m_search;
};

} // namespace tavro::app
