/*
 * Makes the settings view models, the theme drawing item and the module's QML files available to
 * QML under one URI, version 1.0. It has to run before QML that imports the module is loaded.
 */
#include "features/settings/settings_module.h"

#include "features/settings/settings_services.h"
#include "features/settings/theme_discovery_model.h"
#include "features/settings/theme_schematic.h"
#include "features/settings/tv_settings_model.h"
#include "features/update/update_dialog_model.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro::app {

void registerSettingsModule() {
    // The initializer of a static local runs once per process, so a repeated call registers
    // nothing twice.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Settings";
        // QML may name this type but not create it, because its constructor needs references.
        qmlRegisterUncreatableType<SettingsServices>(kUri, 1, 0, "SettingsServices",
                                                     QStringLiteral("built by the entry point"));
        qmlRegisterType<TvSettingsModel>(kUri, 1, 0, "TvSettingsModel");
        qmlRegisterType<ThemeDiscoveryModel>(kUri, 1, 0, "ThemeDiscoveryModel");
        qmlRegisterType<UpdateDialogModel>(kUri, 1, 0, "UpdateDialogModel");
        qmlRegisterType<ThemeSchematicItem>(kUri, 1, 0, "ThemeSchematic");
        static constexpr const char *kComponents[] = {
            "ModalHost", "DialogFrame", "DialogButton", "TvSettingsScreen", "SettingsCard", "ThemePreviewCard",
            "ThemeDiscoveryDialog", "ChoiceDialog", "ShareDialog", "CommunityDialog", "UpdateDialog", "MessageBar", "Spinner"};
        // Each name is both the QML type and the file's base name: "Spinner" is loaded from
        // Spinner.qml under the settings resource path.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/settings/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
