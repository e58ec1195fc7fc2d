/*
 * Registers the shell's C++ and QML types under one import URI, after the settings types that the
 * shell depends on. Repeated calls register the shell's own types once.
 */
#include "features/shell/shell_module.h"

#include "features/exit/app_exit_screen_model.h"
#include "features/settings/settings_module.h"
#include "features/shell/tv_shell_controller.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro::app {

void registerShellModule() {
    // The shell opens the settings hub and its dialogs.
    registerSettingsModule();
    // The static's initializer runs on the first call only, and C++ makes concurrent first calls
    // wait for it.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Shell";
        qmlRegisterUncreatableType<TvShellController>(kUri, 1, 0, "TvShellController",
                                                      QStringLiteral("built by the entry point"));
        qmlRegisterType<AppExitScreenModel>(kUri, 1, 0, "AppExitScreenModel");
        static constexpr const char *kComponents[] = {
            "TvShellScreen", "TvNavChrome", "NavClassicSidebar", "NavKineticRail", "NavCinemaBar", "NavDeckBar",
            "NavAmbientBar", "HubPlaceholder", "NavIcon", "AppExitScreen", "TvHubSegmentBar"};
        // Each name serves as both file name and QML type, so "NavIcon" loads
        // qrc:/tavro/shell/NavIcon.qml.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/shell/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
