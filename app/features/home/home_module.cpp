/*
 * Makes the home's C++ models and QML components known to the QML engine under the Tavro.Home
 * import, version 1.0. It has to run before QML that imports the module is loaded.
 */
#include "features/home/home_module.h"

#include "features/home/home_screen_model.h"
#include "features/home/stages/ambient_glow_item.h"

#include <QQmlEngine>

namespace tavro::app {

void registerHomeModule() {
    // The initialiser of a function-local static runs once, so repeated calls register nothing
    // twice.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Home";
        qmlRegisterUncreatableType<TvHomeScreenModel>(kUri, 1, 0, "TvHomeScreenModel", QStringLiteral("built by the entry point"));
        qmlRegisterUncreatableType<HomeBillboardModel>(kUri, 1, 0, "HomeBillboardModel", QStringLiteral("part of the home"));
        qmlRegisterUncreatableType<HomeRow>(kUri, 1, 0, "HomeRow", QStringLiteral("part of the home"));
        // Of the C++ types here, this is the one QML may create itself; the others reach it as
        // objects the view model owns.
        qmlRegisterType<AmbientGlowItem>(kUri, 1, 0, "AmbientGlow");
        qmlRegisterUncreatableType<HomeStageModel>(kUri, 1, 0, "HomeStageModel", QStringLiteral("part of the home"));
        static constexpr const char *kComponents[] = {"TvHomeScreen",      "TvHeroBillboard", "TvContinueWatchingRow",
                                                      "TvPageStandIn",     "TvHomeCinemaStage", "TvHomeDeckStage", "TvHomeAmbientStage", "TvHomeKineticStage", "LivePulseDot",
                                                      "StageCrossFade"};
        // Each name serves as both file name and type name: "LivePulseDot" loads
        // qrc:/tavro/home/LivePulseDot.qml.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/home/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
