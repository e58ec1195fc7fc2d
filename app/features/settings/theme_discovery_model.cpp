/*
 * Holds the chosen and the focused preset as two separate values and reports card input through
 * `changed`. Both closing actions run the same coroutine, apply(), with m_busy letting one run at
 * a time. The name and tagline lookups are free functions that previewLine() joins for the focused
 * card.
 */
#include "features/settings/theme_discovery_model.h"

#include "core/async.h"

namespace tavro::app {

namespace {
// Guards the casts from int. It takes kineticHub as the last enumerator, so a preset added after
// it is refused until this bound moves.
bool isPreset(int index) { return index >= 0 && index <= int(AppThemePreset::kineticHub); }
} // namespace

QString themePresetName(const ui::AppLocalizations &l10n, AppThemePreset preset) {
    switch (preset) {
    case AppThemePreset::classic: return l10n.themeNameClassic();
    case AppThemePreset::cinemaProgram: return l10n.themeNameCinemaProgram();
    case AppThemePreset::broadcastDeck: return l10n.themeNameBroadcastDeck();
    case AppThemePreset::ambientStage: return l10n.themeNameAmbientStage();
    case AppThemePreset::kineticHub: return l10n.themeNameKineticHub();
    }
    // Reached only by a value outside the enum. Without a default label, compilers that warn about
    // switches can point out a preset that has no case.
    return {};
}

QString themePresetTagline(const ui::AppLocalizations &l10n, AppThemePreset preset) {
    switch (preset) {
    case AppThemePreset::classic: return l10n.themeTaglineClassic();
    case AppThemePreset::cinemaProgram: return l10n.themeTaglineCinemaProgram();
    case AppThemePreset::broadcastDeck: return l10n.themeTaglineBroadcastDeck();
    case AppThemePreset::ambientStage: return l10n.themeTaglineAmbientStage();
    case AppThemePreset::kineticHub: return l10n.themeTaglineKineticHub();
    }
    return {};
}

ThemeDiscoveryModel::ThemeDiscoveryModel(QObject *parent) : QObject(parent) {}

ThemeDiscoveryModel::ThemeDiscoveryModel(SettingsServices &services, QObject *parent) : QObject(parent) {
    setServicesObject(&services);
}

void ThemeDiscoveryModel::setServicesObject(QObject *services) {
    auto *typed = qobject_cast<SettingsServices *>(services);
    // An object of another type casts to null and so counts as clearing the services. Setting the
    // same object again emits nothing.
    if (typed == m_services) return;
    // Must run before m_services is replaced, because it needs the old object to reach its
    // localization state.
    if (m_services) disconnect(&m_services->l10n(), nullptr, this, nullptr);
    m_services = typed;
    if (m_services) connect(&m_services->l10n(), &ui::LocalizationState::changed, this, &ThemeDiscoveryModel::changed);
    Q_EMIT servicesChanged();
    Q_EMIT changed();
}

QString ThemeDiscoveryModel::previewLine() const {
    if (!m_services) return {};
    const auto &texts = m_services->texts();
    return themePresetName(texts, m_previewed) + QStringLiteral(" — ") + themePresetTagline(texts, m_previewed);
}

void ThemeDiscoveryModel::focusCard(int preset) {
    if (!isPreset(preset) || AppThemePreset(preset) == m_previewed) return;
    m_previewed = AppThemePreset(preset);
    Q_EMIT changed();
}

void ThemeDiscoveryModel::pressCard(int preset) {
    if (!isPreset(preset)) return;
    // A press moves the focus along with the choice, whereas focusCard() leaves the choice alone.
    m_selected = m_previewed = AppThemePreset(preset);
    Q_EMIT changed();
}

void ThemeDiscoveryModel::applySelected() {
    // A QCoro task starts running when it is called, so m_busy is already set when this returns
    // and a second press is ignored.
    if (m_services && !m_busy) fireAndForget(apply(true), m_services->container().log(), QStringLiteral("[settings] theme prompt"));
}

void ThemeDiscoveryModel::keepClassic() {
    if (m_services && !m_busy) fireAndForget(apply(false), m_services->container().log(), QStringLiteral("[settings] theme prompt"));
}

QCoro::Task<> ThemeDiscoveryModel::apply(bool useSelected) {
    QPointer<ThemeDiscoveryModel> self(this);
    SettingsNotifier &settings = m_services->settings();
    m_busy = true;
    // The destructor clears m_busy on every way out, including a write that throws, so the buttons
    // work again. The QPointer covers a model destroyed during a wait.
    struct Release {
        QPointer<ThemeDiscoveryModel> model;
        ~Release() {
            if (model) model->m_busy = false;
        }
    } release{self};
    if (useSelected) {
        auto setting = settings.setUiTheme(m_selected);
        co_await std::move(setting);
    }
    // Goes through the local reference and not through `this`, so the prompt is still marked when
    // the model went away during the theme write.
    auto marking = settings.markThemePromptSeen();
    co_await std::move(marking);
    if (self) Q_EMIT self->closeRequested();
}

} // namespace tavro::app
