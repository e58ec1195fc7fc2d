/*
 * Registers the browse, search, library and hub types with the QML type system under one URI and
 * version, so a single import covers them. The C++ view models are registered by type only and
 * reach QML ready made from the runtime. The screens and controls are QML files in the resources,
 * which markup creates by name.
 */
#include "features/browse/browse_module.h"

#include "features/browse/browse_runtime.h"
#include "features/browse/filter_chips.h"
#include "features/browse/tv_filtered_browse_screen_model.h"
#include "features/hubs/tv_hub_model.h"
#include "features/library/library_screen_models.h"
#include "features/search/tv_search_screen_model.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro::app {

void registerBrowseModule() {
    // The lambda initialises a function-local static, so it runs on the first call and a later
    // call registers nothing again.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Browse";
        const QString made = QStringLiteral("made by the browse runtime");
        qmlRegisterUncreatableType<BrowseRuntime>(kUri, 1, 0, "BrowseRuntime", made);
        qmlRegisterUncreatableType<TvFilteredBrowseScreenModel>(kUri, 1, 0, "TvFilteredBrowseScreenModel", made);
        qmlRegisterUncreatableType<FilterRowModel>(kUri, 1, 0, "FilterRowModel", made);
        qmlRegisterUncreatableType<YearPickerModel>(kUri, 1, 0, "YearPickerModel", made);
        qmlRegisterUncreatableType<TvSearchScreenModel>(kUri, 1, 0, "TvSearchScreenModel", made);
        qmlRegisterUncreatableType<LibraryGridModel>(kUri, 1, 0, "LibraryGridModel", made);
        qmlRegisterUncreatableType<TvHubModel>(kUri, 1, 0, "TvHubModel", made);
        struct Component {
            const char *folder;
            const char *name;
        };
        static constexpr Component kComponents[] = {
            {"browse", "TvFilteredBrowseScreen"}, {"browse", "FilterRow"},          {"browse", "FilterChip"},
            {"browse", "TvDecadeYearPicker"},     {"browse", "TvTitleGrid"},        {"search", "TvSearchScreen"},
            {"library", "TvLibraryGridScreen"},   {"library", "TvMyListScreen"},    {"library", "TvHistoryScreen"},
            {"hubs", "TvHubScreen"},              {"hubs", "HubTabStandIn"},        {"hubs", "TvCatalogHubScreen"},
            {"hubs", "TvLibraryHubScreen"},       {"hubs", "TvLiveHubScreen"},
        };
        // Folder and name form the resource path: hubs and TvHubScreen lead to
        // tavro/hubs/TvHubScreen.qml. The name is also the QML element name, so it must start with
        // a capital letter and match the file.
        for (const Component &c : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/%1/%2.qml").arg(QLatin1String(c.folder), QLatin1String(c.name))),
                            kUri, 1, 0, c.name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
