// The application module's entry points: start-up before the window, then the root view in the host's window.

#include "entry/entry_abi.h"
#include "entry/root_view.h"

#include <QString>
#include <QStringList>

namespace {

QStringList argumentsFrom(const TavroAppHost &host) {
    QStringList arguments;
    // A null entry becomes an empty argument, so the later ones keep their positions.
    for (int i = 0; i < host.argc; ++i) arguments.append(QString::fromUtf8(host.argv[i] ? host.argv[i] : ""));
    return arguments;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tavro_app_prepare(const TavroAppHost *host) {
    // The version is compared before the other members are relied on. A refused host and a failed
    // preparation both return 1; the window is not needed yet.
    if (!host || host->version != TAVRO_APP_ENTRY_VERSION || !host->engine) return 1;
    return tavro::app::prepareApplication(*host->engine, argumentsFrom(*host)) ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) int tavro_app_entry(const TavroAppHost *host) {
    // Unlike tavro_app_prepare, this step also requires the window.
    if (!host || host->version != TAVRO_APP_ENTRY_VERSION || !host->engine || !host->window) return 1;
    return tavro::app::startApplication(*host->engine, *host->window, argumentsFrom(*host)) ? 0 : 1;
}
