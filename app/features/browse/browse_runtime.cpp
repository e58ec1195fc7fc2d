/*
 * Holds the browse and search state of one run and builds the view models that QML asks for. Each
 * factory call makes a new model, but the models share the providers held here, so two screens of
 * one media type work on the same filter and pages. Titles chosen in a screen come back through
 * opener() to openTitle().
 */
#include "features/browse/browse_runtime.h"

#include "features/hubs/tv_hub_model.h"
#include "features/library/library_screen_models.h"
#include "features/search/tv_search_screen_model.h"

#include <QPointer>
#include <QQmlEngine>

namespace tavro::app {

// The providers are built from m_services, so that member must stay declared before them. The
// services are references and have to outlive the runtime.
BrowseRuntime::BrowseRuntime(BrowseRuntimeServices services, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_browse(m_services.container, m_services.catalogs),
      m_search(m_services.container, m_services.catalogs, m_services.settings) {}

BrowseRuntime::~BrowseRuntime() = default;

void BrowseRuntime::openTitle(const MediaItem &item) const {
    if (m_services.openTitle) m_services.openTitle(item);
}

// The weak pointer turns null when the runtime is destroyed, so a call that comes later does
// nothing.
TitleOpener BrowseRuntime::opener() const {
    // Through the runtime, so screens built before the opener changes open the page of the moment.
    QPointer<const BrowseRuntime> self(this);
    return [self](const MediaItem &item) {
        if (self) self->openTitle(item);
    };
}

// Marks the model as owned by C++, so the QML garbage collector leaves it alone and its QObject
// parent deletes it.
QObject *BrowseRuntime::owned(QObject *model) {
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QObject *BrowseRuntime::browseModel(const QString &mediaType, QObject *owner) {
    return owned(new TvFilteredBrowseScreenModel(
        m_services.container, BrowseScreenDeps{m_browse, m_services.l10n, opener()}, mediaType, owner));
}

QObject *BrowseRuntime::searchModel(QObject *owner) {
    return owned(new TvSearchScreenModel(
        m_services.container, SearchScreenDeps{m_search, m_services.l10n, opener(), m_services.storeScope}, owner));
}

QObject *BrowseRuntime::myListModel(QObject *owner) {
    return owned(new TvMyListScreenModel(m_services.favorites, m_services.l10n, opener(), owner));
}

QObject *BrowseRuntime::historyModel(QObject *owner) {
    return owned(new TvHistoryScreenModel(m_services.container, m_services.history, m_services.l10n, opener(), owner));
}

QObject *BrowseRuntime::hubModel(int tabs, QObject *owner) {
    return owned(new TvHubModel(m_services.container, tabs, owner));
}

} // namespace tavro::app
