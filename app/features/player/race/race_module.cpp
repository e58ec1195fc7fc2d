/*
 * Makes the race dialog's C++ types and QML components available to QML under one import URI, at
 * most once per process.
 */
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/race/race_painting.h"

#include <QQmlEngine>

namespace tavro::app {

void registerRaceModule() {
    // The initialiser of a function-local static runs once, even with concurrent callers, so
    // repeated calls register nothing again.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Race";
        qRegisterMetaType<StreamSelectionOutcome>();
        qmlRegisterUncreatableType<FastestStreamDialogModel>(kUri, 1, 0, "FastestStreamDialogModel",
                                                             QStringLiteral("built by openFastestStreamDialog"));
        qmlRegisterType<SpeedRadarItem>(kUri, 1, 0, "SpeedRadar");
        qmlRegisterType<ProbingEqualizerItem>(kUri, 1, 0, "ProbingEqualizer");
        qmlRegisterType<AtmosphericHeaderItem>(kUri, 1, 0, "AtmosphericHeader");
        static constexpr const char *kComponents[] = {"FastestStreamDialog", "SourceTelemetryCard"};
        // Each name serves as file name and QML type name: SourceTelemetryCard loads
        // qrc:/tavro/race/SourceTelemetryCard.qml.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/race/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
