#pragma once
// The root view's model: the settings drive the theme (preset, dark or light; the theme blends over
// 200 ms) and the language, live; when the splash has ended it asks the shell to focus its navigation
// and, after the next frame, requests the theme prompt, at most once per run of the root view.

#include "core/app_container.h"
#include "core/models/app_settings.h"
#include "core/state_holder.h"
#include "ui/l10n/localization_state.h"
#include "ui/theme/theme_controller.h"

#include <QObject>

#include <functional>

namespace tavro::app {

class RootViewModel final : public QObject {
    Q_OBJECT
public:
    // Shows the theme prompt when it decides the user should see it.
    using ThemePrompt = std::function<void()>;

    RootViewModel(AppContainer &container, StateHolder<AppSettings> &settings, StateHolder<int> &shellFocusRequests,
                  ui::ThemeController &theme, ui::LocalizationState &l10n, ThemePrompt themePrompt = {},
                  QObject *parent = nullptr);

    // The splash's completion.
    Q_INVOKABLE void splashCompleted();
    // The root view leaves the screen: nothing more is requested of it.
    Q_INVOKABLE void detach();
    // The navigation shell could not be built under the splash (logged).
    Q_INVOKABLE void shellFailed();

    bool themePromptScheduled() const { return m_themePromptScheduled; }

private:
    void apply(const AppSettings &settings);
    void scheduleThemePrompt();

    AppContainer &m_container;
    StateHolder<int> &m_shellFocusRequests;
    ui::ThemeController &m_theme;
    ui::LocalizationState &m_l10n;
    ThemePrompt m_themePrompt;
    bool m_themePromptScheduled = false;
    bool m_mounted = true;
    TimerHandle m_promptFrame;
    Subscription m_settings;
};

} // namespace tavro::app
