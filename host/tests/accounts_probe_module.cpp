// Test build of the application module for the deep-link system test: the real application, which opens
// the sign-in flow as the sign-in screen does while it is shown, and reports on standard output:
//   probe: sign-in waiting for a link      once the application runs and waits for a sign-in link
//   probe: signed in as <name>             when the account state turns signed in

#include "entry/entry_abi.h"
#include "entry/root_view.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

QStringList argumentsFrom(const TavroAppHost &host) {
    QStringList arguments;
    for (int i = 0; i < host.argc; ++i) arguments.append(QString::fromUtf8(host.argv[i] ? host.argv[i] : ""));
    return arguments;
}

void report(const QString &line) {
    std::printf("probe: %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tavro_app_entry(const TavroAppHost *host) {
    if (!host || host->version != TAVRO_APP_ENTRY_VERSION || !host->engine || !host->window) return 1;
    tavro::app::StartOptions options;
    options.splash = false;
    options.onStarted = [](tavro::app::AppState &state) {
        // Both live as long as the run: the flow stays open, the account is watched.
        static tavro::app::PendingLinkFlows::Handle flow;
        static tavro::app::Subscription watch;
        tavro::app::AuthNotifier &auth = state.accounts().auth();
        flow = auth.expectSignInLink();
        watch = auth.state().listen([](const auto &previous, const auto &next) {
            if (!previous.isSignedIn() && next.isSignedIn()) report(QStringLiteral("signed in as ") + next.user->name);
        });
        report(QStringLiteral("sign-in waiting for a link"));
    };
    return tavro::app::startApplication(*host->engine, *host->window, argumentsFrom(*host), std::move(options)) ? 0 : 1;
}
