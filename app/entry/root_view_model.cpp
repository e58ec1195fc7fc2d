/*
 * Carries the stored settings into the theme and locale, and turns the end of the splash into a
 * shell focus request and a single theme prompt.
 */
#include "entry/root_view_model.h"

namespace tavro::app {

RootViewModel::RootViewModel(AppContainer &container, StateHolder<AppSettings> &settings,
                             StateHolder<int> &shellFocusRequests, ui::ThemeController &theme,
                             ui::LocalizationState &l10n, ThemePrompt themePrompt, QObject *parent)
    : QObject(parent), m_container(container), m_shellFocusRequests(shellFocusRequests), m_theme(theme), m_l10n(l10n),
      m_themePrompt(std::move(themePrompt)) {
    // Subscribed in the body because apply() uses the theme and locale references bound in the
    // initializer list.
    m_settings = settings.listen([this](const AppSettings &, const AppSettings &next) { apply(next); }, true);
}

void RootViewModel::apply(const AppSettings &settings) {
    // Both model enums list the presets in the same order.
    m_theme.setTheme(ui::AppThemePreset(int(settings.uiTheme)),
                     settings.isDarkMode ? ui::Brightness::dark : ui::Brightness::light);
    m_l10n.setLocaleCode(settings.localeCode);
}

void RootViewModel::splashCompleted() {
    // Counting up gives each request a new value, such as 0 to 1, then 1 to 2.
    m_shellFocusRequests.set(m_shellFocusRequests.value() + 1);
    scheduleThemePrompt();
}

void RootViewModel::scheduleThemePrompt() {
    // The flag is not reset here, so a repeated splashCompleted() asks for focus again but
    // schedules no second prompt.
    if (m_themePromptScheduled) return;
    m_themePromptScheduled = true;
    m_promptFrame = m_container.frames().afterNextFrame([this] {
        if (m_mounted && m_themePrompt) m_themePrompt();
    });
}

void RootViewModel::shellFailed() {
    m_container.log().error(QStringLiteral("[main] root view failed: the navigation shell could not be built"));
}

void RootViewModel::detach() {
    // Cleared as well as cancelling the frame, since the callback tests it before prompting.
    m_mounted = false;
    m_promptFrame.cancel();
}

} // namespace tavro::app
