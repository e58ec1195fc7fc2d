#pragma once
// The settings hub's services for one run of the application: the update service on a network manager
// of its own, the account port over the run's account providers, and the shared
// SettingsServices that QML and the shell use.

#include "features/settings/account_port.h"
#include "features/settings/settings_services.h"

#include <QNetworkAccessManager>

#include <memory>

namespace tavro::app {

class SettingsRuntime {
public:
    // `quit` asks the application to close (after an installer has started). The maker's links come from
    // the run's configuration.
    SettingsRuntime(AppContainer &container, SettingsNotifier &settings, AccountProviders &accounts,
                    ui::LocalizationState &l10n, std::function<void()> quit);
    ~SettingsRuntime();

    SettingsServices &services() { return *m_services; }
    AppUpdaterService &updater() { return *m_updater; }

private:
    QNetworkAccessManager m_network;
    AccountProvidersPort m_account;
    std::unique_ptr<AppUpdaterService> m_updater;
    std::unique_ptr<SettingsServices> m_services;
};

} // namespace tavro::app
