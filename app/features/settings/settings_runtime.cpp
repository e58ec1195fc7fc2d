/*
 * Builds the update service from the configured links, then the SettingsServices over the
 * settings, the account port and that updater. The members' declaration order matters: the
 * services are destroyed first, then the updater they refer to, then the port and the network
 * manager.
 */
#include "features/settings/settings_runtime.h"

#include <QDir>
#include <QUrl>

namespace tavro::app {

SettingsRuntime::SettingsRuntime(AppContainer &container, SettingsNotifier &settings, AccountProviders &accounts,
                                 ui::LocalizationState &l10n, std::function<void()> quit)
    : m_account(accounts, container.log()) {
    MakerLinks links = makerLinks(container.config());
    // An empty address has no scheme and is reported too. This is a warning only: construction
    // goes on.
    if (QUrl(links.updateSiteUrl).scheme() != QLatin1String("https"))
        container.log().warning(QStringLiteral("[AppUpdater] no https download site is configured "
                                            "(TAVRO_UPDATE_SITE_URL): update checks will report an error"));
    AppUpdaterConfig config;
    config.siteUrl = links.updateSiteUrl;
    config.platformKey = links.updatePlatform;
    config.temporaryFolder = [] { return QDir::tempPath(); };
    config.launcher = std::make_shared<DesktopInstallerLauncher>();
    config.requestQuit = std::move(quit);
    m_updater = std::make_unique<AppUpdaterService>(
        m_network, container, settings.states(),
        [&settings](std::optional<QString> version) { return settings.setSkippedUpdateVersion(std::move(version)); },
        std::move(config));
    // The links are moved here, after the updater's configuration has copied what it needs from
    // them.
    m_services = std::make_unique<SettingsServices>(container, settings, m_account, *m_updater, std::move(links), l10n);
}

SettingsRuntime::~SettingsRuntime() = default;

} // namespace tavro::app
