/*
 * Registers the live screens' view models and QML components under one module URI, once per
 * process however often it is called.
 */
#include "features/live/live_module.h"

#include "features/live/live_screen_models.h"

#include <QQmlEngine>

namespace tavro::app {

void registerLiveModule() {
    // The initializer of a function-local static runs a single time, even with concurrent callers.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Live";
        qmlRegisterUncreatableType<TvIptvScreenModel>(kUri, 1, 0, "TvIptvScreenModel", QStringLiteral("made by LiveScreens"));
        qmlRegisterUncreatableType<TvSportsScreenModel>(kUri, 1, 0, "TvSportsScreenModel", QStringLiteral("made by LiveScreens"));
        qmlRegisterUncreatableType<LiveScreens>(kUri, 1, 0, "LiveScreens", QStringLiteral("built by the entry point"));
        static constexpr const char *kComponents[] = {"TvIptvScreen", "TvSportsScreen", "LiveChip", "LiveButton",
                                                      "IptvChannelTile", "SportsEventCard"};
        // The name serves as both file and type: LiveChip loads qrc:/tavro/live/LiveChip.qml.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/live/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
