/*
 * Holds the option popup's tabs, rows and focus, and carries out the action of the chosen row. The
 * open flag, the focused row and the chosen subtitle language live in the host's popup state,
 * while the active section lives only in the model. Changes are written with setPopup; the host
 * reports them back through its callback, and refresh then rebuilds tabs and rows from fresh
 * inputs. Because the host knows nothing of the section, a method that changes it has to call
 * refresh itself. linkPopupToHud joins the model to the HUD controller.
 */
#include "features/player/options/player_option_popup_model.h"

#include "core/async.h"
#include "core/stores/settings_notifier.h"
#include "features/player/hud/player_hud_controller.h"
#include "features/player/session/player_helpers.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>

namespace tavro::app {

namespace {

// Connects the popup model to the running session. The settings and the anime audio mode are
// optional, and each use tests them for null.
class SessionOptionHost final : public PlayerOptionHost {
public:
    // The settings and audio-mode pointers are borrowed from the services and must stay valid
    // while this host exists.
    SessionOptionHost(std::shared_ptr<TvVideoPlayerScreenState> session, const PlayerSessionServices &services)
        : m_session(std::move(session)), m_settings(services.settings), m_animeAudioMode(services.animeAudioMode) {
        if (services.container) m_log = services.container->log();
    }

    // Builds a fresh snapshot by value, so the model can keep it while the session goes on
    // changing.
    PlayerOptionInputs inputs() const override {
        const PlayerSessionState &state = m_session->current();
        PlayerOptionInputs in;
        in.texts = m_session->texts();
        in.mediaType = m_session->route().mediaType;
        for (const PlaybackSource &source : m_session->sources()) in.sourceLabels.append(sourceDisplayLabel(in.texts, source));
        in.currentSourceIndex = state.currentSourceIndex;
        in.episodes = m_session->route().episodes.value_or(QList<TvEpisode>());
        in.currentEpisodeIndex = state.currentEpisodeIndex;
        in.subtitleTracks = state.subtitleTracks;
        in.selectedSubtitle = state.selectedSubtitle;
        in.subtitleOffsetMs = state.subtitleOffsetMs;
        in.audioTracks = state.audioTracks;
        in.selectedAudioTrackIndex = state.selectedAudioTrackIndex;
        // Without settings, or with an empty audio mode below, the defaults of PlayerOptionInputs
        // stay in place.
        if (m_settings) in.preferredResolution = m_settings->state().preferredResolution;
        if (m_animeAudioMode && !m_animeAudioMode->value().isEmpty()) in.animeAudioMode = m_animeAudioMode->value();
        return in;
    }
    PlayerPopupState popup() const override { return m_session->current().popup; }
    void setPopup(PlayerPopupState popup) override { m_session->updatePopup(std::move(popup)); }

    void setChanged(std::function<void()> changed) override {
        // Dropping the old subscriptions first makes a second call replace the callback instead of
        // adding to it. An empty function therefore just unsubscribes, which the model's
        // destructor uses.
        m_watches.clear();
        if (!changed) return;
        m_watches.push_back(m_session->state().listen([changed](const auto &, const auto &) { changed(); }));
        // Listens to the preferred resolution alone, so other settings changes do not rebuild the
        // popup.
        if (m_settings)
            m_watches.push_back(m_settings->states().listenSelected([](const AppSettings &s) { return s.preferredResolution; },
                                                                    [changed](const int &, const int &) { changed(); }));
        if (m_animeAudioMode)
            m_watches.push_back(m_animeAudioMode->listen([changed](const QString &, const QString &) { changed(); }));
    }

    void applySubtitleTrack(std::optional<SubtitleTrack> track) override {
        fireAndForget(m_session->applySubtitleTrack(std::move(track)), m_log, QStringLiteral("[PLAYER] subtitle track"));
    }
    void nudgeSubtitleOffset(int steps) override {
        // The 500 repeats PlayerHudController::kSubtitleStepMs; change both together so that a
        // step in the popup and one by media key stay the same size.
        m_session->setSubtitleOffset(m_session->current().subtitleOffsetMs + qint64(steps) * 500);
    }
    void reselectFastestStream() override {
        const auto &controller = m_session->controller();
        // Without a controller the new stream is asked to start at 0 and playing, as on the HUD's
        // long press.
        const qint64 position = controller ? controller->current().positionMs : 0;
        const bool playing = controller ? controller->current().isPlaying : true;
        fireAndForget(m_session->reselectFastestStream(position, playing), m_log, QStringLiteral("[PLAYER] re-selection"));
    }
    void switchAnimeAudioMode(const QString &mode) override { m_session->switchAnimeAudioMode(mode); }
    void switchSource(int index) override { m_session->switchSource(index); }
    void switchResolution(int height) override {
        fireAndForget(m_session->switchResolution(height), m_log, QStringLiteral("[PLAYER] quality switch"));
    }
    void switchHlsAudioTrack(int index) override {
        fireAndForget(m_session->switchHlsAudioTrack(index), m_log, QStringLiteral("[PLAYER] audio switch"));
    }
    void switchEpisode(int index) override { m_session->switchEpisode(index); }

private:
    std::shared_ptr<TvVideoPlayerScreenState> m_session;
    SettingsNotifier *m_settings = nullptr;
    StateHolder<QString> *m_animeAudioMode = nullptr;
    Logger m_log;
    std::vector<Subscription> m_watches;
};

} // namespace

std::unique_ptr<PlayerOptionHost> makeSessionOptionHost(std::shared_ptr<TvVideoPlayerScreenState> session,
                                                        const PlayerSessionServices &services) {
    return std::make_unique<SessionOptionHost>(std::move(session), services);
}

// The callback is registered before the first refresh, so a change that comes after the inputs
// were read is still reported.
TvPlayerOptionPopupModel::TvPlayerOptionPopupModel(std::unique_ptr<PlayerOptionHost> host, QObject *parent)
    : QObject(parent), m_host(std::move(host)) {
    m_host->setChanged([this] { refresh(); });
    refresh();
}

// The callback captures this, and the shared session can outlive the model, so it is removed
// before the members go.
TvPlayerOptionPopupModel::~TvPlayerOptionPopupModel() { m_host->setChanged({}); }

// Inputs and popup state are loaded first because the tabs and rows are computed from them and
// from m_section. changed() is emitted even when the result is the same.
void TvPlayerOptionPopupModel::refresh() {
    m_inputs = m_host->inputs();
    m_popup = m_host->popup();
    m_tabs = hudTabs(m_inputs);
    m_options = hudOptions(m_inputs, PlayerOptionCursor{m_section, m_popup.subtitleLanguage, m_popup.focusedOptionIndex});
    Q_EMIT changed();
}

int TvPlayerOptionPopupModel::activeTabIndex() const { return activeHudTabIndex(m_inputs, m_section); }

QString TvPlayerOptionPopupModel::title() const {
    // The active tab names the header; without tabs the header has no title.
    if (m_tabs.isEmpty()) return {};
    // The clamp keeps at() in range if the active index falls outside the tabs: with 3 tabs, -1
    // reads tab 0 and 3 reads tab 2.
    return m_tabs.at(std::clamp(activeTabIndex(), 0, int(m_tabs.size()) - 1)).label;
}

QString TvPlayerOptionPopupModel::icon() const {
    if (m_tabs.isEmpty()) return QStringLiteral("tune");
    return m_tabs.at(std::clamp(activeTabIndex(), 0, int(m_tabs.size()) - 1)).icon;
}

QString TvPlayerOptionPopupModel::countText() const {
    return hudCountText(m_inputs, PlayerOptionCursor{m_section, m_popup.subtitleLanguage, m_popup.focusedOptionIndex});
}

// The map keys are the names the view reads, so renaming one here needs the same change in the
// QML.
QVariantList TvPlayerOptionPopupModel::tabsForView() const {
    QVariantList tabs;
    for (const TvPlayerHudTab &tab : m_tabs)
        tabs.append(QVariantMap{{QStringLiteral("name"), playerHudSectionName(tab.section)},
                                {QStringLiteral("label"), tab.label},
                                {QStringLiteral("icon"), tab.icon},
                                {QStringLiteral("badge"), tab.badge}});
    return tabs;
}

QVariantList TvPlayerOptionPopupModel::optionsForView() const {
    QVariantList rows;
    for (const TvPlayerOption &option : m_options)
        rows.append(QVariantMap{{QStringLiteral("label"), option.label},
                                {QStringLiteral("badge"), option.badge},
                                {QStringLiteral("selected"), option.isSelected},
                                {QStringLiteral("focused"), option.isFocused}});
    return rows;
}

void TvPlayerOptionPopupModel::setViewportHeight(qreal height) {
    // qFuzzyCompare does not work when one value is 0, so both sides are moved up by 1 for the
    // comparison.
    if (qFuzzyCompare(m_viewportHeight + 1, height + 1)) return;
    m_viewportHeight = height;
    Q_EMIT viewportHeightChanged();
}

void TvPlayerOptionPopupModel::setPopup(PlayerPopupState popup) {
    // The host tells us through `changed`, which refreshes.
    m_host->setPopup(std::move(popup));
}

// Works from the current focus and row count, so call it after the popup state and the rows are up
// to date. The signal goes out even if the offset is unchanged.
void TvPlayerOptionPopupModel::scroll() {
    m_scrollY = hudScrollOffset(m_popup.focusedOptionIndex, int(m_options.size()), m_viewportHeight);
    Q_EMIT scrollRequested();
}

void TvPlayerOptionPopupModel::open(PlayerHudSection section) {
    const QList<PlayerHudSection> sections = availableSections();
    if (sections.isEmpty()) return;
    // Set before setPopup, so that a refresh caused by the host's report already builds the rows
    // of the new section.
    m_section = sections.contains(section) ? section : sections.first();
    setPopup(PlayerPopupState{true, initialOptionIndexFor(m_inputs, m_section), std::nullopt});
    refresh();  // the section alone changes nothing the host sees
    if (m_hooks.focus) m_hooks.focus();
    scroll();
}

void TvPlayerOptionPopupModel::openSection(const QString &name) {
    if (const auto section = playerHudSectionFromName(name)) open(*section);
}

// Does nothing when already closed, so a repeated close neither restarts the controls timer nor
// moves the focus again.
void TvPlayerOptionPopupModel::close() {
    if (!m_popup.open) return;
    setPopup(PlayerPopupState{false, m_popup.focusedOptionIndex, std::nullopt});
    // Opening the popup from the HUD stopped the auto-hide, so closing has to start it again or
    // the controls would stay up during playback.
    if (m_hooks.resetControlsTimer) m_hooks.resetControlsTimer();
    if (m_hooks.focus) m_hooks.focus();
}

void TvPlayerOptionPopupModel::backToLanguages() {
    setPopup(PlayerPopupState{true, 0, std::nullopt});
    scroll();
}

// Goes back one level at a time: from the tracks of a language to the language list, and from
// anywhere else out of the popup.
void TvPlayerOptionPopupModel::handleBack() {
    if (m_hooks.suppressPop) m_hooks.suppressPop();
    if (m_section == PlayerHudSection::subtitles && m_popup.subtitleLanguage) {
        backToLanguages();
    } else {
        setPopup(PlayerPopupState{false, m_popup.focusedOptionIndex, std::nullopt});
        if (m_hooks.resetControlsTimer) m_hooks.resetControlsTimer();
    }
    if (m_hooks.focus) m_hooks.focus();
}

void TvPlayerOptionPopupModel::switchTab(int index) {
    const QList<PlayerHudSection> sections = availableSections();
    // Left on the first tab asks for -1 and Right on the last for the section count; both are
    // ignored, so the tabs do not wrap around.
    if (index < 0 || index >= sections.size()) return;
    m_section = sections.at(index);
    setPopup(PlayerPopupState{m_popup.open, initialOptionIndexFor(m_inputs, m_section), std::nullopt});
    refresh();
    scroll();
}

void TvPlayerOptionPopupModel::moveFocus(int delta) {
    // An empty list gives 0 rather than -1, since std::clamp needs a lower bound that is not above
    // the upper one. With 5 rows, Down on row 4 asks for 5 and stays on 4.
    const int last = std::max(0, int(m_options.size()) - 1);
    setPopup(PlayerPopupState{m_popup.open, std::clamp(m_popup.focusedOptionIndex + delta, 0, last),
                              m_popup.subtitleLanguage});
    scroll();
}

void TvPlayerOptionPopupModel::selectOption(int index) {
    if (index < 0 || index >= m_options.size()) return;
    run(m_options.at(index).onSelect);
}

bool TvPlayerOptionPopupModel::handleKey(LogicalKey key, KeyPhase phase) {
    if (!m_popup.open) return false;
    if (isBackKey(key)) {
        if (phase == KeyPhase::Down) handleBack();
        return true;  // its repeats and its release end here too
    }
    if (phase == KeyPhase::Up) return false;
    // Holds a copy because running the action can refresh the model, which replaces m_options
    // while the action is still being read.
    std::optional<TvPlayerOption> focused;
    if (!m_options.isEmpty())
        focused = m_options.at(std::clamp(m_popup.focusedOptionIndex, 0, int(m_options.size()) - 1));
    const bool left = key == LogicalKey::ArrowLeft;
    const bool right = key == LogicalKey::ArrowRight;
    // A row's own Left or Right action comes before tab switching, so a row that has one keeps the
    // arrow for itself.
    if (left && focused && focused->onLeft) {
        run(*focused->onLeft);
    } else if (right && focused && focused->onRight) {
        run(*focused->onRight);
    } else if (key == LogicalKey::ArrowUp) {
        moveFocus(-1);
    } else if (key == LogicalKey::ArrowDown) {
        moveFocus(+1);
    } else if (isActivationKey(key)) {
        if (focused) run(focused->onSelect);
    } else if (left) {
        // Inside a language's track list Left returns to the languages; elsewhere it goes to the
        // previous tab.
        if (m_section == PlayerHudSection::subtitles && m_popup.subtitleLanguage) backToLanguages();
        else switchTab(activeTabIndex() - 1);
    } else if (right) {
        switchTab(activeTabIndex() + 1);
    }
    // While the popup is open, presses it has no use for are consumed too and do not reach the
    // player behind it.
    return true;
}

void TvPlayerOptionPopupModel::run(const PlayerOptionAction &action) {
    using Kind = PlayerOptionAction::Kind;
    switch (action.kind) {
    case Kind::none: return;
    case Kind::applySubtitleTrack: m_host->applySubtitleTrack(action.track); return;  // it closes the popup
    // The popup stays open, so the delay can be adjusted several times in a row.
    case Kind::nudgeSubtitleOffset: m_host->nudgeSubtitleOffset(action.value); return;
    case Kind::chooseLanguage:
        // A set subtitleLanguage switches the rows from the languages to that language's tracks,
        // starting at the first row.
        setPopup(PlayerPopupState{true, 0, action.text});
        scroll();
        return;
    case Kind::allLanguages: backToLanguages(); return;
    case Kind::reselectFastest:
        // Here and in the similar cases below the popup closes first, so the controls timer runs
        // again and the focus is handed back before the host starts the switch.
        close();
        m_host->reselectFastestStream();
        return;
    case Kind::switchAnimeAudioMode:
        close();
        m_host->switchAnimeAudioMode(action.text);
        return;
    case Kind::switchSource:
        close();
        m_host->switchSource(action.value);
        return;
    case Kind::switchResolution:
        close();
        m_host->switchResolution(action.value);
        return;
    case Kind::switchHlsAudioTrack: m_host->switchHlsAudioTrack(action.value); return;  // closes it when it switches
    case Kind::switchEpisode:
        close();
        m_host->switchEpisode(action.value);
        return;
    }
}

// Either object may be destroyed first: the callbacks hold QPointers, so with the model gone the
// popup reads as closed and the rest does nothing. The focus function has no such guard, so
// whatever it captures must stay valid while the model can call it.
void linkPopupToHud(PlayerHudController &hud, TvPlayerOptionPopupModel &popup, std::function<void()> focus) {
    QPointer<TvPlayerOptionPopupModel> model(&popup);
    QPointer<PlayerHudController> controller(&hud);
    PlayerHudPopupPort port;
    port.isOpen = [model] { return model && model->isOpen(); };
    port.open = [model](PlayerHudSection section) {
        if (model) model->open(section);
    };
    port.handleBack = [model] {
        if (model) model->handleBack();
    };
    port.handleKey = [model](LogicalKey key, KeyPhase phase) {
        // The result is dropped because the HUD controller treats presses as consumed while the
        // popup is open.
        if (model) model->handleKey(key, phase);
    };
    hud.setPopup(std::move(port));
    // suppressPop is left empty on purpose of the call order: the HUD controller sets the
    // suppression itself before it calls handleBack.
    TvPlayerOptionPopupModel::Hooks hooks;
    hooks.resetControlsTimer = [controller] {
        if (controller) controller->resetControlsTimer();
    };
    hooks.focus = std::move(focus);
    popup.setHooks(std::move(hooks));
}

void registerPlayerOptionTypes() {
    // The static initialiser runs once, so repeated calls do not register the types again. Call
    // this before loading QML that imports Tavro.Player.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Player";
        // QML can name this type and use its properties but cannot create one; the text is the
        // error shown if it tries.
        qmlRegisterUncreatableType<TvPlayerOptionPopupModel>(kUri, 1, 0, "TvPlayerOptionPopupModel",
                                                             QStringLiteral("made by the player page"));
        qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/player/TvPlayerOptionOverlay.qml")), kUri, 1, 0,
                        "TvPlayerOptionOverlay");
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
