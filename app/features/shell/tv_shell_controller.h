#pragma once
// The navigation shell's view model: which destinations the navigation offers (by density), which hub
// is shown, which hubs have been built (a hub is built on its first visit and kept alive), where focus
// goes between the navigation and the content, the back policy (pop the top route of the container's
// navigator through its guard, back to the navigation, ask before leaving) and the silent update check
// after start. The exit screen is a route of the navigator too (an overlay over the shell).
//
// The QML shell (TvShellScreen.qml) draws what this says and reports focus and hover of its navigation;
// focus moves the controller asks for arrive as signals after the next frame, when the new layout exists.
// "Mounted" is the time between attach() and detach(): every delayed step re-checks it.

#include "core/app_container.h"
#include "core/async.h"
#include "core/models/app_settings.h"
#include "core/state_holder.h"
#include "features/shell/shell_hubs.h"
#include "ui/focus/back_event_gate.h"
#include "ui/l10n/localization_state.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariantList>

#include <functional>

namespace tavro::app {

class TvShellController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedHub READ selectedHubName NOTIFY changed)
    Q_PROPERTY(int preset READ presetIndex NOTIFY changed)
    Q_PROPERTY(bool rail READ rail NOTIFY changed)
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QStringList hubNames READ hubNames CONSTANT)
    Q_PROPERTY(QVariantList builtHubs READ builtHubs NOTIFY changed)
    Q_PROPERTY(bool navHasFocus READ navHasFocus NOTIFY changed)
    Q_PROPERTY(bool navExpanded READ navExpanded NOTIFY changed)
    Q_PROPERTY(bool exitPromptOpen READ exitPromptOpen NOTIFY changed)
    Q_PROPERTY(int pagesOnTop READ pagesOnTop NOTIFY changed)
    Q_PROPERTY(int topBarHeight READ topBarHeight NOTIFY changed)
    Q_PROPERTY(int railCollapsedWidth READ railCollapsedWidth NOTIFY changed)
    Q_PROPERTY(int railExpandedWidth READ railExpandedWidth NOTIFY changed)

public:
    static constexpr int kExitPromptDelayMs = 300;
    static constexpr int kUpdateCheckDelayMs = 3000;

    // The silent update check: true when an update is available and should be offered. Never fails; an
    // error of the check counts as nothing to offer.
    using UpdateCheck = std::function<QCoro::Task<bool>()>;

    TvShellController(AppContainer &container, StateHolder<AppSettings> &settings, StateHolder<int> &focusRequests,
                      ui::LocalizationState &l10n, ui::BackEventGate &backGate, UpdateCheck updateCheck = {},
                      QObject *parent = nullptr);
    ~TvShellController() override;

    // The state the QML binds to.
    AppHubId selectedHubId() const { return m_selectedHub; }
    AppHubId effectiveHub() const { return normalizeTvHubId(m_selectedHub, density()); }
    QString selectedHubName() const { return hubName(effectiveHub()); }
    ResolvedNavDensity density() const { return resolveNavDensity(m_settings.value()); }
    AppThemePreset preset() const { return m_settings.value().uiTheme; }
    int presetIndex() const { return int(preset()); }
    bool rail() const { return isRailPreset(preset()); }
    bool compact() const { return density() == ResolvedNavDensity::compact; }
    QList<NavDestinationSpec> destinationSpecs() const;
    QVariantList destinations() const;
    int selectedIndex() const { return navPositionOf(effectiveHub(), density()); }
    QStringList hubNames() const;
    // One flag per hub slot: the hub's screen exists (visited, or the hub now shown).
    QVariantList builtHubs() const;
    bool isBuilt(AppHubId id) const { return m_visited.contains(id) || id == effectiveHub(); }
    const QSet<AppHubId> &visitedHubs() const { return m_visited; }
    bool navHasFocus() const { return m_navHasFocus; }
    bool navExpanded() const { return m_navHasFocus || m_navHovered; }
    bool exitPromptOpen() const { return m_exitPromptOpen; }
    // Routes over the shell (pages, dialogs, the exit screen), as the container's navigator holds them.
    int pagesOnTop() const { return m_container.navigator().depth(); }
    int topBarHeight() const { return tvNavTopBarHeight(preset()); }
    int railCollapsedWidth() const { return tvNavRailCollapsedWidth(preset()); }
    int railExpandedWidth() const { return tvNavRailExpandedWidth(preset()); }
    bool isMounted() const { return m_mounted; }

    // The shell's life on screen: attach when shown (schedules the update check after the first frame),
    // detach when it goes.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();

    // A navigation entry was activated: show its hub and move focus into it.
    Q_INVOKABLE void selectHub(const QString &hub);
    void selectHub(AppHubId hub);
    // The user leaves the navigation towards the content.
    Q_INVOKABLE void focusMainContent();
    // Back to the navigation entry of the current hub (every hub's left-edge escape).
    Q_INVOKABLE void returnToSidebar();
    // Back, Escape, or a refused pop: pops the top route when its guard allows (a refusing guard runs its
    // own answer), else returns to the navigation, else asks before leaving. Answers true: the shell
    // always takes the key.
    Q_INVOKABLE bool handleShellBack();

    // A key that no control took, in the shell or in a page over it: back keys run handleShellBack;
    // others pass on.
    Q_INVOKABLE bool handleKey(int qtKey);

    // Reports of the chrome: focus inside it, and the pointer over it.
    Q_INVOKABLE void setNavFocused(bool focused);
    Q_INVOKABLE void setNavHovered(bool hovered);

Q_SIGNALS:
    void changed();
    // The entries themselves (density or language); apart from `changed`, so focus reports that arrive
    // while the chrome rebuilds its entries do not re-read the list they are being built from.
    void destinationsChanged();
    // Give focus to navigation slot `slot` (0 … 10).
    void navFocusRequested(int slot);
    // Give focus to the content scope of `hub`.
    void contentFocusRequested(const QString &hub);
    // Close the application.
    void exitRequested();
    // An update is available: show the update dialog.
    void updateDialogRequested();

private:
    void onSettingsChanged(const AppSettings &previous, const AppSettings &next);
    void visit(AppHubId hub);
    void focusContentAfterFrame(AppHubId hub, bool onlyIfStillSelected);
    void focusNavSlotAfterFrame(int slot);
    void promptExitScreen();
    QCoro::Task<> showExitScreen();
    // The exit screen's answer: true leaves the application, false returns to the navigation.
    void exitScreenAnswered(bool leave);
    void runUpdateCheck();
    QCoro::Task<> checkForUpdates();

    AppContainer &m_container;
    StateHolder<AppSettings> &m_settings;
    ui::LocalizationState &m_l10n;
    ui::BackEventGate &m_backGate;
    UpdateCheck m_updateCheck;

    AppHubId m_selectedHub = AppHubId::home;
    QSet<AppHubId> m_visited{AppHubId::home};
    bool m_navHasFocus = false;
    bool m_navFocusInside = false;
    bool m_navHovered = false;
    bool m_exitPromptOpen = false;
    bool m_mounted = false;
    bool m_updateCheckScheduled = false;

    Subscription m_settingsSubscription;
    Subscription m_focusSubscription;
    TimerHandle m_focusFrame;
    TimerHandle m_exitDelay;
    TimerHandle m_updateFrame;
    TimerHandle m_updateDelay;
    Generation m_generation;
};

} // namespace tavro::app
