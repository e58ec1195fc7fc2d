// The shell's decisions without QML: density, destination lists, hub mapping between densities, where
// focus goes, the settings-change rule, the back policy with its exit prompt, and the silent update check.

#include "core/testing/fake_app.h"
#include "features/shell/tv_shell_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tavro::app {
namespace {

using testing::FakeApp;
using H = AppHubId;
using D = ResolvedNavDensity;

TEST(ShellHubs, DensityFollowsTheLayoutAndForAutoTheClassicPreset) {
    struct Case {
        NavLayoutMode mode;
        AppThemePreset preset;
        D density;
    };
    const Case cases[] = {
        {NavLayoutMode::auto_, AppThemePreset::classic, D::expanded},
        {NavLayoutMode::auto_, AppThemePreset::cinemaProgram, D::compact},
        {NavLayoutMode::auto_, AppThemePreset::kineticHub, D::compact},
        {NavLayoutMode::compact, AppThemePreset::classic, D::compact},
        {NavLayoutMode::expanded, AppThemePreset::ambientStage, D::expanded},
    };
    for (const Case &c : cases) EXPECT_EQ(resolveNavDensity(c.mode, c.preset), c.density) << int(c.mode) << int(c.preset);
}

TEST(ShellHubs, DestinationListsPerDensityInTheActiveLanguage) {
    const auto ids = [](const QList<NavDestinationSpec> &list) {
        std::vector<H> out;
        for (const auto &spec : list) out.push_back(spec.id);
        return out;
    };
    const ui::AppLocalizations en(ui::Language::en), vi(ui::Language::vi);
    const auto compact = tvDestinationsFor(D::compact, en);
    EXPECT_EQ(ids(compact), (std::vector<H>{H::home, H::catalog, H::live, H::library, H::search, H::settings}));
    const auto expanded = tvDestinationsFor(D::expanded, vi);
    EXPECT_EQ(ids(expanded), (std::vector<H>{H::search, H::home, H::movies, H::tv, H::anime, H::asianDrama, H::sports,
                                             H::liveTv, H::myList, H::history, H::settings}));
    EXPECT_EQ(compact[3].label, QStringLiteral("Library"));
    EXPECT_EQ(expanded[7].label, QStringLiteral("Truyền hình trực tiếp"));
    EXPECT_EQ(expanded[0].icon, QStringLiteral("search"));
    EXPECT_EQ(navPositionOf(H::catalog, D::compact), 1);
    EXPECT_EQ(navPositionOf(H::catalog, D::expanded), -1);
    EXPECT_EQ(hubText(H::asianDrama), QStringLiteral("AppHubId.asianDrama"));
}

TEST(ShellHubs, HubsMapOntoTheOtherDensity) {
    const std::pair<H, H> toCompact[] = {{H::movies, H::catalog}, {H::tv, H::catalog}, {H::anime, H::catalog},
                                         {H::asianDrama, H::catalog}, {H::sports, H::live}, {H::liveTv, H::live},
                                         {H::myList, H::library}, {H::history, H::library}, {H::home, H::home},
                                         {H::search, H::search}, {H::settings, H::settings}, {H::live, H::live}};
    for (auto [from, to] : toCompact) EXPECT_EQ(normalizeTvHubId(from, D::compact), to) << hubName(from).toStdString();
    const std::pair<H, H> toExpanded[] = {{H::catalog, H::movies}, {H::live, H::sports}, {H::library, H::myList},
                                          {H::history, H::history}, {H::home, H::home}, {H::tv, H::tv}};
    for (auto [from, to] : toExpanded) EXPECT_EQ(normalizeTvHubId(from, D::expanded), to) << hubName(from).toStdString();
    // Every destination of a density maps to itself there.
    for (D density : {D::compact, D::expanded})
        for (const auto &spec : tvDestinationsFor(density, ui::AppLocalizations())) EXPECT_EQ(normalizeTvHubId(spec.id, density), spec.id);
}

class ShellControllerTest : public ::testing::Test {
protected:
    ShellControllerTest() { settings.set(AppSettings{}); }

    void make(TvShellController::UpdateCheck check = {}) {
        shell = std::make_unique<TvShellController>(app.container, settings, focusRequests, l10n, gate, std::move(check));
        navSlots = std::make_unique<QSignalSpy>(shell.get(), &TvShellController::navFocusRequested);
        contentFocus = std::make_unique<QSignalSpy>(shell.get(), &TvShellController::contentFocusRequested);
        shell->attach();
    }
    void frame() { app.frames->pumpFrame(); }
    int lastNavSlot() const { return navSlots->isEmpty() ? -1 : navSlots->last().at(0).toInt(); }
    // Exit screens the shell pushed so far.
    int exitScreens() const {
        int count = 0;
        for (const auto &push : app.navigator->pushes) count += push.name == QStringLiteral("exit");
        return count;
    }
    // A page over the shell, as a detail screen would push it.
    QCoro::Task<QVariant> pushPage(PopGuard guard = {}) {
        PageRoute route;
        route.name = QStringLiteral("detail");
        route.popGuard = std::move(guard);
        return app.container.navigator().push(std::move(route));
    }
    // Focus lands in the navigation as the chrome would report it.
    void focusNavigation() {
        shell->returnToSidebar();
        frame();
        shell->setNavFocused(true);
    }
    void focusContent() {
        shell->focusMainContent();
        frame();
        shell->setNavFocused(false);
    }

    FakeApp app;
    StateHolder<AppSettings> settings;
    StateHolder<int> focusRequests{0};
    ui::LocalizationState l10n;
    ui::BackEventGate gate{*app.time};
    std::unique_ptr<TvShellController> shell;
    std::unique_ptr<QSignalSpy> navSlots, contentFocus;
};

TEST_F(ShellControllerTest, StartsOnHomeWithOnlyHomeBuiltAndFocusesItsEntryOnRequest) {
    make();
    EXPECT_EQ(shell->selectedHubName(), QStringLiteral("home"));
    EXPECT_EQ(shell->destinations().size(), 11);  // classic preset, automatic layout
    QVariantList built(kHubCount, false);
    built[int(H::home)] = true;
    EXPECT_EQ(shell->builtHubs(), built);
    focusRequests.set(1);  // the splash ended
    EXPECT_TRUE(shell->navHasFocus());
    EXPECT_TRUE(navSlots->isEmpty());  // after the frame, not before
    frame();
    EXPECT_EQ(lastNavSlot(), 1);  // Home is the second expanded entry
}

TEST_F(ShellControllerTest, SelectingAHubBuildsItKeepsTheOthersAndFocusesItsContentAfterTheFrame) {
    make();
    focusNavigation();
    shell->selectHub(QStringLiteral("movies"));
    EXPECT_FALSE(shell->navHasFocus());
    EXPECT_FALSE(shell->navExpanded());
    EXPECT_TRUE(shell->isBuilt(H::movies));
    EXPECT_TRUE(shell->isBuilt(H::home));
    EXPECT_TRUE(contentFocus->isEmpty());
    frame();
    ASSERT_EQ(contentFocus->size(), 1);
    EXPECT_EQ(contentFocus->last().at(0).toString(), QStringLiteral("movies"));

    // A selection overtaken before its frame does not pull focus to the older hub.
    shell->selectHub(H::tv);
    shell->selectHub(H::home);
    frame();
    EXPECT_EQ(contentFocus->last().at(0).toString(), QStringLiteral("home"));

    // Right out of the rail: the current hub takes focus.
    focusNavigation();
    EXPECT_TRUE(shell->navExpanded());
    shell->focusMainContent();
    frame();
    EXPECT_EQ(contentFocus->last().at(0).toString(), QStringLiteral("home"));
    EXPECT_FALSE(shell->navHasFocus());

    // Nothing arrives after the shell has gone.
    shell->returnToSidebar();
    const auto before = navSlots->size();
    shell->detach();
    frame();
    EXPECT_EQ(navSlots->size(), before);
}

TEST_F(ShellControllerTest, HoverWidensTheRailAndSelectingClearsIt) {
    make();
    shell->setNavHovered(true);
    EXPECT_TRUE(shell->navExpanded());
    EXPECT_FALSE(shell->navHasFocus());
    shell->selectHub(H::search);
    EXPECT_FALSE(shell->navExpanded());
}

TEST_F(ShellControllerTest, LayoutChangeMovesTheSelectionAndRefocusesTheNavigationWhenItHadFocus) {
    make();
    shell->selectHub(H::movies);
    focusNavigation();
    navSlots->clear();
    settings.set(settings.value().withNavLayoutMode(NavLayoutMode::compact));
    EXPECT_EQ(shell->selectedHubId(), H::catalog);
    EXPECT_TRUE(shell->isBuilt(H::catalog));
    EXPECT_EQ(shell->destinations().size(), 6);
    frame();
    EXPECT_EQ(lastNavSlot(), 1);  // Catalog

    // Back to expanded with the focus in the content: the selection moves, focus stays where it is.
    focusContent();
    navSlots->clear();
    settings.set(settings.value().withNavLayoutMode(NavLayoutMode::expanded));
    EXPECT_EQ(shell->selectedHubId(), H::movies);
    frame();
    EXPECT_TRUE(navSlots->isEmpty());

    // The grouped hubs map onto their first single hub.
    const std::pair<H, H> cases[] = {{H::live, H::sports}, {H::library, H::myList}, {H::catalog, H::movies}};
    for (auto [compactHub, expandedHub] : cases) {
        settings.set(settings.value().withNavLayoutMode(NavLayoutMode::compact));
        shell->selectHub(compactHub);
        settings.set(settings.value().withNavLayoutMode(NavLayoutMode::expanded));
        EXPECT_EQ(shell->selectedHubId(), expandedHub);
    }

    // A change that keeps density and preset (brightness) changes nothing.
    QSignalSpy changes(shell.get(), &TvShellController::changed);
    settings.set(settings.value().withIsDarkMode(false));
    EXPECT_EQ(changes.size(), 0);
}

TEST_F(ShellControllerTest, BackPopsAPageThenReturnsToTheNavigationThenAsksBeforeLeaving) {
    make();
    QSignalSpy exits(shell.get(), &TvShellController::exitRequested);
    focusContent();

    // A page whose guard refuses keeps Back for itself; one without a guard is popped.
    int refusals = 0;
    auto guarded = pushPage({[] { return false; }, [&] { ++refusals; }});
    auto detail = pushPage();
    EXPECT_EQ(shell->pagesOnTop(), 2);
    EXPECT_TRUE(shell->handleShellBack());
    EXPECT_EQ(shell->pagesOnTop(), 1);
    app.time->advance(400);
    EXPECT_TRUE(shell->handleShellBack());
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(shell->pagesOnTop(), 1);
    EXPECT_FALSE(shell->navHasFocus());  // the page's answer stands: focus stays where it is
    app.navigator->pop();

    app.time->advance(400);
    navSlots->clear();
    shell->handleShellBack();  // in a hub: back to its navigation entry
    EXPECT_TRUE(shell->navHasFocus());
    frame();
    EXPECT_EQ(lastNavSlot(), 1);
    shell->setNavFocused(true);

    app.time->advance(399);
    shell->handleShellBack();  // within the gate's window: dropped
    EXPECT_FALSE(shell->exitPromptOpen());
    app.time->advance(1);
    shell->handleShellBack();  // in the navigation: the exit prompt, 300 ms later
    EXPECT_TRUE(shell->exitPromptOpen());
    app.time->advance(299);
    EXPECT_EQ(exitScreens(), 0);
    app.time->advance(1);
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("exit"));
    EXPECT_EQ(app.navigator->pushes.back().kind, RouteKind::overlay);  // the shell stays visible under it
    // A Back that reaches the shell while the screen is open pops it: staying, never a second screen.
    app.time->advance(400);
    navSlots->clear();
    shell->handleShellBack();
    EXPECT_EQ(exitScreens(), 1);
    EXPECT_FALSE(shell->exitPromptOpen());
    EXPECT_EQ(shell->pagesOnTop(), 0);
    frame();
    EXPECT_EQ(lastNavSlot(), 1);

    // Keep Watching: back to the navigation entry of the current hub.
    app.time->advance(400);
    shell->setNavFocused(true);
    shell->handleShellBack();
    app.time->advance(300);
    ASSERT_EQ(exitScreens(), 2);
    navSlots->clear();
    app.navigator->pop(false);
    EXPECT_FALSE(shell->exitPromptOpen());
    EXPECT_EQ(shell->pagesOnTop(), 0);
    frame();
    EXPECT_EQ(lastNavSlot(), 1);
    EXPECT_EQ(exits.size(), 0);

    app.time->advance(400);
    shell->setNavFocused(true);
    shell->handleShellBack();
    app.time->advance(300);
    ASSERT_EQ(exitScreens(), 3);
    app.navigator->pop(true);
    EXPECT_EQ(exits.size(), 1);
    EXPECT_FALSE(app.navigator->pop(true));  // a stray second answer finds nothing to answer
    EXPECT_EQ(exits.size(), 1);
}

TEST_F(ShellControllerTest, LeavingWhileTheExitPromptWaitsLeavesNothingBehind) {
    make();
    focusNavigation();
    shell->handleShellBack();
    shell->detach();
    app.time->advance(1000);
    EXPECT_EQ(exitScreens(), 0);
    EXPECT_FALSE(shell->exitPromptOpen());
}

TEST_F(ShellControllerTest, SilentUpdateCheckRunsOnce3SecondsAfterTheFirstFrame) {
    int checks = 0;
    bool available = true;
    make([&]() -> QCoro::Task<bool> {
        ++checks;
        co_return available;
    });
    QSignalSpy dialogs(shell.get(), &TvShellController::updateDialogRequested);
    app.time->advance(5000);
    EXPECT_EQ(checks, 0);  // no frame yet
    frame();
    app.time->advance(2999);
    EXPECT_EQ(checks, 0);
    app.time->advance(1);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(dialogs.size(), 1);
    shell->detach();
    shell->attach();
    frame();
    app.time->advance(10000);
    EXPECT_EQ(checks, 1);  // once per shell
}

TEST_F(ShellControllerTest, SilentUpdateCheckRespectsTheSettingAndPagesOverTheShell) {
    struct Case {
        bool autoCheck;
        bool pageOnTop;
        int checks;
        int dialogs;
    };
    for (const Case c : {Case{false, false, 0, 0}, Case{true, true, 1, 0}, Case{true, false, 1, 1}}) {
        int checks = 0;
        settings.set(AppSettings{}.withAutoCheckUpdates(c.autoCheck));
        make([&]() -> QCoro::Task<bool> {
            ++checks;
            co_return true;
        });
        QSignalSpy dialogs(shell.get(), &TvShellController::updateDialogRequested);
        auto page = c.pageOnTop ? std::optional(pushPage()) : std::nullopt;
        frame();
        app.time->advance(3000);
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(dialogs.size(), c.dialogs);
        app.navigator->closeAll();
    }
}

} // namespace
} // namespace tavro::app
