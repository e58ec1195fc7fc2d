/*
 * Keeps update manifests under integer ids, so that a dialog can be given a plain number and fetch
 * its manifest later. A silent check parks one such id until the shell takes it. The theme prompt
 * is guarded by an open flag and by the stored "seen" setting.
 */
#include "features/settings/settings_services.h"

#include "core/async.h"

namespace tavro::app {

SettingsServices::SettingsServices(AppContainer &container, SettingsNotifier &settings, SettingsAccountPort &account,
                                   AppUpdaterService &updater, MakerLinks links, ui::LocalizationState &l10n,
                                   QObject *parent)
    : QObject(parent), m_container(container), m_settings(settings), m_account(account), m_updater(updater),
      m_links(std::move(links)), m_l10n(l10n) {}

int SettingsServices::holdOffer(UpdateManifest manifest) {
    // Ids start at 1, which leaves 0 free to mean "no offer".
    const int id = m_nextOffer++;
    m_offers.insert(id, std::move(manifest));
    return id;
}

std::optional<UpdateManifest> SettingsServices::offer(int id) const {
    const auto found = m_offers.constFind(id);
    if (found == m_offers.cend()) return std::nullopt;
    return *found;
}

QCoro::Task<bool> SettingsServices::silentUpdateCheck() {
    // The object may be destroyed while the check is awaited; self is tested first afterwards,
    // before a member is touched.
    QPointer<SettingsServices> self(this);
    auto checking = m_updater.checkForUpdate(false);
    const UpdateCheckResult result = co_await std::move(checking);
    if (!self || result.status != UpdateCheckStatus::updateAvailable || !result.manifest) co_return false;
    // An offer nobody took is replaced: if 1 is still parked, it is dropped and 2 is held. A taken
    // offer is no longer parked and stays until releaseOffer.
    if (m_silentOffer) releaseOffer(m_silentOffer);
    m_silentOffer = holdOffer(*result.manifest);
    co_return true;
}

int SettingsServices::takeSilentOffer() { return std::exchange(m_silentOffer, 0); }

void SettingsServices::requestThemePrompt() {
    if (m_themePromptOpen || m_settings.state().hasSeenThemePrompt) return;
    // Another dialog or page over the shell: skipped for this start, so it can appear on a later one.
    if (!shellOnTop()) return;
    m_themePromptOpen = true;
    Q_EMIT themePromptRequested();
}

void SettingsServices::themePromptClosed() {
    // A second report of the same closing does nothing.
    if (!m_themePromptOpen) return;
    m_themePromptOpen = false;
    if (!m_settings.state().hasSeenThemePrompt)
        fireAndForget(m_settings.markThemePromptSeen(), m_container.log(), QStringLiteral("[settings] theme prompt seen"));
}

} // namespace tavro::app
