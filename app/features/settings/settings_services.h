#pragma once
// What the settings hub, the update dialog and the theme prompt share for one run: the settings, the
// account and AniList state (through a small port, so a test or a build without accounts gives its own),
// the update service, the maker's links, the language, and the update offers waiting for their dialog.
// QML reaches it as the shell's `settingsServices`; view models take it in their constructor.

#include "core/app_container.h"
#include "core/record.h"
#include "core/state_holder.h"
#include "core/stores/settings_notifier.h"
#include "core/update/app_updater_service.h"
#include "core/update/maker_links.h"
#include "ui/l10n/localization_state.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

namespace tavro::app {

// The account, sync and AniList link as the settings screen shows them.
struct SettingsAccountState {
    bool signedIn = false;  // a user and a token
    QString userName;
    QString userEmail;
    bool syncing = false;
    std::optional<qint64> lastSyncedAt;  // ms since the epoch
    bool anilistLinked = false;          // a viewer and an access token
    QString anilistViewerName;
    bool anilistListLoading = false;
    TAVRO_WITH(syncing, withSyncing)
    TAVRO_WITH(anilistListLoading, withAnilistListLoading)
    bool operator==(const SettingsAccountState &) const = default;
};

class SettingsAccountPort {
public:
    virtual ~SettingsAccountPort() = default;
    virtual StateHolder<SettingsAccountState> &state() = 0;
    virtual void syncNow() = 0;           // sync with force
    virtual void signOut() = 0;
    virtual void refreshAniList() = 0;    // the whole list, forced
    virtual void disconnectAniList() = 0;
};

class SettingsServices final : public QObject {
    Q_OBJECT
public:
    // Whether no page or dialog lies over the shell (the theme prompt and the silent check ask).
    using ShellOnTop = std::function<bool()>;

    SettingsServices(AppContainer &container, SettingsNotifier &settings, SettingsAccountPort &account,
                     AppUpdaterService &updater, MakerLinks links, ui::LocalizationState &l10n,
                     QObject *parent = nullptr);

    AppContainer &container() const { return m_container; }
    SettingsNotifier &settings() const { return m_settings; }
    SettingsAccountPort &account() const { return m_account; }
    AppUpdaterService &updater() const { return m_updater; }
    const MakerLinks &links() const { return m_links; }
    ui::LocalizationState &l10n() const { return m_l10n; }
    const ui::AppLocalizations &texts() const { return m_l10n.current(); }

    void setShellOnTop(ShellOnTop onTop) { m_shellOnTop = std::move(onTop); }
    bool shellOnTop() const { return !m_shellOnTop || m_shellOnTop(); }

    // An update waiting for its dialog: the dialog model takes it by id.
    int holdOffer(UpdateManifest manifest);
    std::optional<UpdateManifest> offer(int id) const;
    void releaseOffer(int id) { m_offers.remove(id); }

    // The shell's silent check: true when an update is available (it is held for the dialog, see
    // takeSilentOffer). Never fails.
    QCoro::Task<bool> silentUpdateCheck();
    Q_INVOKABLE int takeSilentOffer();

    // The theme prompt, once after the splash: asks the view to show it when the user has not seen it,
    // none is shown, and nothing lies over the shell.
    void requestThemePrompt();
    Q_INVOKABLE bool themePromptOpen() const { return m_themePromptOpen; }
    // The view reports the prompt's end (whichever way it closed): it is then marked as seen.
    Q_INVOKABLE void themePromptClosed();

Q_SIGNALS:
    void themePromptRequested();

private:
    AppContainer &m_container;
    SettingsNotifier &m_settings;
    SettingsAccountPort &m_account;
    AppUpdaterService &m_updater;
    MakerLinks m_links;
    ui::LocalizationState &m_l10n;
    ShellOnTop m_shellOnTop;
    QHash<int, UpdateManifest> m_offers;
    int m_nextOffer = 1;
    int m_silentOffer = 0;
    bool m_themePromptOpen = false;
};

} // namespace tavro::app
