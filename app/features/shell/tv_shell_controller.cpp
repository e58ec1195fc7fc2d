/*
 * Turns hub choices, settings changes, focus reports and back keys into navigation state that QML
 * reads, and into focus signals sent one frame later. Methods change the state first, then emit
 * changed, then queue the focus request, so bindings see the new hub before focus is asked for.
 * Between attach() and detach() the delayed steps may act; detach() cancels their handles and
 * invalidates the generation, so a late answer finds nothing to do. Back handling and the exit
 * prompt also depend on the depth of the container's navigator, which decides whether a page or
 * the shell itself gets the key.
 */
#include "features/shell/tv_shell_controller.h"

#include "core/input/key_map.h"

#include <QPointer>
#include <QVariantMap>

namespace tavro::app {

TvShellController::TvShellController(AppContainer &container, StateHolder<AppSettings> &settings,
                                     StateHolder<int> &focusRequests, ui::LocalizationState &l10n,
                                     ui::BackEventGate &backGate, UpdateCheck updateCheck, QObject *parent)
    : QObject(parent), m_container(container), m_settings(settings), m_l10n(l10n), m_backGate(backGate),
      m_updateCheck(std::move(updateCheck)) {
    m_settingsSubscription =
        settings.listen([this](const AppSettings &previous, const AppSettings &next) { onSettingsChanged(previous, next); });
    // The values are ignored: a change of the number is itself the request to focus the
    // navigation.
    m_focusSubscription = focusRequests.listen([this](int, int) {
        if (m_mounted) returnToSidebar();
    });
    // Labels follow the language.
    connect(&l10n, &ui::LocalizationState::changed, this, &TvShellController::destinationsChanged);
    // pagesOnTop is read live from the navigator, so its binding needs this signal to be re-read.
    connect(&container.navigator(), &Navigator::depthChanged, this, &TvShellController::changed);
}

TvShellController::~TvShellController() = default;

QList<NavDestinationSpec> TvShellController::destinationSpecs() const {
    return tvDestinationsFor(density(), m_l10n.current());
}

QVariantList TvShellController::destinations() const {
    QVariantList list;
    for (const NavDestinationSpec &spec : destinationSpecs())
        list.append(QVariantMap{{QStringLiteral("id"), hubName(spec.id)},
                                {QStringLiteral("icon"), spec.icon},
                                {QStringLiteral("selectedIcon"), spec.selectedIcon},
                                {QStringLiteral("label"), spec.label}});
    return list;
}

// Position i here is the same hub as flag i of builtHubs(), so the two lists must be built over
// the same index range.
QStringList TvShellController::hubNames() const {
    QStringList names;
    for (int i = 0; i < kHubCount; ++i) names.append(hubName(AppHubId(i)));
    return names;
}

QVariantList TvShellController::builtHubs() const {
    QVariantList flags;
    for (int i = 0; i < kHubCount; ++i) flags.append(isBuilt(AppHubId(i)));
    return flags;
}

void TvShellController::attach() {
    if (m_mounted) return;
    m_mounted = true;
    // Once per shell: 3 s after its first frame, the silent update check.
    if (m_updateCheckScheduled) return;
    m_updateCheckScheduled = true;
    // Two handles are needed because the delay starts only inside the frame callback; detach() may
    // come before or after that point. The scheduled flag survives detach(), so attaching again
    // starts no second check.
    m_updateFrame = m_container.frames().afterNextFrame([this] {
        m_updateDelay = m_container.timers().singleShot(kUpdateCheckDelayMs, [this] { runUpdateCheck(); });
    });
}

void TvShellController::detach() {
    m_mounted = false;
    m_focusFrame.cancel();
    m_exitDelay.cancel();
    m_updateFrame.cancel();
    m_updateDelay.cancel();
    m_generation.invalidate();
    // Clearing the flag also makes exitScreenAnswered() ignore an answer that arrives after the
    // shell has gone.
    m_exitPromptOpen = false;
}

// Emits nothing, so callers that need the views refreshed must emit changed themselves. Visiting a
// hub twice leaves the set as it was.
void TvShellController::visit(AppHubId hub) {
    m_selectedHub = hub;
    m_visited.insert(hub);
}

void TvShellController::selectHub(const QString &hub) {
    // A name that matches no hub is ignored and leaves the selection and focus alone.
    if (const auto id = hubFromName(hub)) selectHub(*id);
}

void TvShellController::selectHub(AppHubId hub) {
    visit(hub);
    m_navHasFocus = false;
    m_navHovered = false;
    Q_EMIT changed();
    // Passing true drops the focus request if another hub is selected before the frame arrives.
    focusContentAfterFrame(hub, true);
}

void TvShellController::focusMainContent() {
    // The stored hub may not be offered at the current density; visiting the effective one writes
    // the normalized choice back to m_selectedHub.
    const AppHubId hub = effectiveHub();
    visit(hub);
    m_navHasFocus = false;
    m_navHovered = false;
    Q_EMIT changed();
    focusContentAfterFrame(hub, false);
}

void TvShellController::returnToSidebar() {
    const ResolvedNavDensity current = density();
    const AppHubId hub = normalizeTvHubId(m_selectedHub, current);
    visit(hub);
    m_navHasFocus = true;  // the rail widens at once, before focus arrives
    Q_EMIT changed();
    focusNavSlotAfterFrame(navPositionOf(hub, current));
}

// Shares m_focusFrame with focusNavSlotAfterFrame(), so one cancel in detach() covers whichever
// request was stored last.
void TvShellController::focusContentAfterFrame(AppHubId hub, bool onlyIfStillSelected) {
    m_focusFrame = m_container.frames().afterNextFrame([this, hub, onlyIfStillSelected] {
        if (!m_mounted) return;
        if (onlyIfStillSelected && m_selectedHub != hub) return;
        Q_EMIT contentFocusRequested(hubName(hub));
    });
}

void TvShellController::focusNavSlotAfterFrame(int slot) {
    m_focusFrame = m_container.frames().afterNextFrame([this, slot] {
        if (m_mounted && slot >= 0 && slot < kNavSlotCount) Q_EMIT navFocusRequested(slot);
    });
}

void TvShellController::setNavFocused(bool focused) {
    // Recorded before the early return because m_navHasFocus may already hold the expected value.
    // After returnToSidebar() it is true ahead of the real focus, and the report that follows must
    // still set m_navFocusInside.
    m_navFocusInside = focused;
    if (m_navHasFocus == focused) return;
    m_navHasFocus = focused;
    Q_EMIT changed();
}

void TvShellController::setNavHovered(bool hovered) {
    if (m_navHovered == hovered) return;
    m_navHovered = hovered;
    Q_EMIT changed();
}

void TvShellController::onSettingsChanged(const AppSettings &previous, const AppSettings &next) {
    if (!m_mounted) return;
    const ResolvedNavDensity before = resolveNavDensity(previous);
    const ResolvedNavDensity after = resolveNavDensity(next);
    if (before == after && previous.uiTheme == next.uiTheme) return;
    const AppHubId hub = normalizeTvHubId(m_selectedHub, after);
    // Taken before the signals below, since rebuilding the entries can make the chrome report lost
    // focus and clear both flags.
    const bool navHadFocus = m_navHasFocus || m_navFocusInside;
    if (hub != m_selectedHub || !m_visited.contains(hub)) visit(hub);
    Q_EMIT destinationsChanged();
    Q_EMIT changed();
    if (navHadFocus) focusNavSlotAfterFrame(navPositionOf(hub, after));
}

bool TvShellController::handleShellBack() {
    // A false answer from the gate means this press does nothing, yet it still counts as handled.
    if (!m_backGate.tryHandle()) return true;
    if (pagesOnTop() > 0) {
        // The result is not looked at: a pop refused by the route's guard still uses up the key,
        // and focus stays with the page.
        m_container.navigator().maybePop();
        return true;
    }
    // Both flags must be false. Just after selectHub(), m_navHasFocus is false while real focus
    // may still be inside, and such a press goes on to the exit prompt.
    if (!m_navHasFocus && !m_navFocusInside) {
        returnToSidebar();
        return true;
    }
    promptExitScreen();
    return true;
}

bool TvShellController::handleKey(int qtKey) {
    return isBackKey(logicalKeyFor(qtKey, false)) && handleShellBack();
}

void TvShellController::promptExitScreen() {
    if (m_exitPromptOpen || !m_mounted) return;
    // Set before the delay rather than when the screen appears, so a second back press within
    // those 300 ms cannot queue another exit screen.
    m_exitPromptOpen = true;
    Q_EMIT changed();
    m_exitDelay = m_container.timers().singleShot(kExitPromptDelayMs, [this] {
        if (!m_mounted) {
            m_exitPromptOpen = false;
            return;
        }
        fireAndForget(showExitScreen(), m_container.log(), QStringLiteral("[shell] exit screen"));
    });
}

QCoro::Task<> TvShellController::showExitScreen() {
    // The controller can be destroyed while the exit screen waits for its answer, so no member may
    // be touched after the await without this check.
    const QPointer<TvShellController> self(this);
    PageRoute route;
    route.name = QStringLiteral("exit");
    route.component = QUrl(QStringLiteral("qrc:/tavro/shell/AppExitScreen.qml"));
    route.kind = RouteKind::overlay;
    auto showing = m_container.navigator().push(std::move(route));
    const QVariant answer = co_await std::move(showing);
    // Backing out of the screen some other way counts as staying.
    if (self) exitScreenAnswered(answer.toBool());
}

void TvShellController::exitScreenAnswered(bool leave) {
    if (!m_exitPromptOpen) return;  // the shell left the screen meanwhile
    // Lowered before returnToSidebar(), which emits changed itself and would otherwise show the
    // prompt as still open.
    m_exitPromptOpen = false;
    if (m_mounted) {
        if (leave)
            Q_EMIT exitRequested();
        else
            returnToSidebar();
    }
    Q_EMIT changed();
}

void TvShellController::runUpdateCheck() {
    // The setting is read when the delay ends, so switching it off in the first seconds still
    // prevents the check. An empty function, the constructor's default, disables it altogether.
    if (!m_mounted || !m_settings.value().autoCheckUpdates || !m_updateCheck) return;
    fireAndForget(checkForUpdates(), m_container.log(), QStringLiteral("[AppUpdater] silent check"));
}

QCoro::Task<> TvShellController::checkForUpdates() {
    // m_mounted alone is not enough: after a detach and a new attach during the check it is true
    // again, while the generation taken here is out of date.
    const auto guard = StepGuard(this, m_generation.current());
    auto checking = m_updateCheck();
    const bool available = co_await std::move(checking);
    if (!guard || !m_mounted) co_return;
    // The offer is dropped, not postponed, when a page or dialog covers the shell.
    if (available && pagesOnTop() == 0) Q_EMIT updateDialogRequested();
}

} // namespace tavro::app
