/*
 * Registers the account pages' C++ models and QML components under the import Tavro.Auth 1.0. It
 * has to run before the engine loads QML that imports this module.
 */
#include "features/auth/auth_module.h"

#include "features/auth/account_screens.h"
#include "features/auth/anilist_entry_list_model.h"
#include "features/auth/title_stand_in_model.h"
#include "features/auth/tv_anilist_entry_dialog_model.h"
#include "features/auth/tv_anilist_library_model.h"
#include "features/auth/tv_anilist_link_screen_model.h"
#include "features/auth/tv_auth_screen_model.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro::app {

void registerAuthModule() {
    // The initializer of a function-local static runs once per process, so calling the function
    // again registers nothing twice.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Auth";
        const QString built = QStringLiteral("built by the account screens");
        // Uncreatable types can be named in QML for their properties and enums, but an attempt to
        // instantiate one there fails with this message.
        qmlRegisterUncreatableType<AccountScreens>(kUri, 1, 0, "AccountScreens", built);
        qmlRegisterUncreatableType<TvAuthScreenModel>(kUri, 1, 0, "TvAuthScreenModel", built);
        qmlRegisterUncreatableType<TvAnilistLinkScreenModel>(kUri, 1, 0, "TvAnilistLinkScreenModel", built);
        qmlRegisterUncreatableType<TvAnilistEntryDialogModel>(kUri, 1, 0, "TvAnilistEntryDialogModel", built);
        qmlRegisterUncreatableType<TitleStandInModel>(kUri, 1, 0, "TitleStandInModel", built);
        qmlRegisterUncreatableType<AnilistEntryListModel>(kUri, 1, 0, "AnilistEntryListModel", built);
        // The only C++ type here that QML may create itself.
        qmlRegisterType<TvAnilistLibraryModel>(kUri, 1, 0, "TvAnilistLibraryModel");
        static constexpr const char *kComponents[] = {
            "AccountButton", "PageHeader", "QrPlate", "TvTextField", "StepperButton", "AnilistEntryCell",
            "TvAuthScreen", "TvAnilistLinkScreen", "TvAnilistEntryDialog", "TvAnilistLibraryScreen", "TitleStandInPage"};
        // Each name is both the QML type and its file, so "PageHeader" maps to PageHeader.qml.
        // AnilistEntryCell here is the QML component, not the C++ struct of that name.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/auth/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
