#pragma once
// The player's option popup (qml/TvPlayerOptionOverlay.qml): a card of section tabs over a list of rows
// (subtitles with their delay, sources, quality, audio, episodes). The popup never takes the keyboard
// focus: the player's key handler hands every key to `handleKey` while it is open, and the card's own
// controls answer clicks. Choosing a row calls one of the player's switching operations.
//
// Where the popup stands lives in the session (`PlayerPopupState`: open, highlighted row, the language
// chosen in the subtitle picker), so that a restart of playback or a switch that closes the popup is seen
// here; the section is the popup's own. What the player's heads-up display does around opening and
// closing (the controls' timer, the OK long press, the pop suppression after Back, the keyboard focus)
// reaches it through `Hooks`.
//
//   TvPlayerOptionPopupModel popup(makeSessionOptionHost(session, services));
//   popup.setHooks({...});
//   popup.open(PlayerHudSection::server);         // Up / Down / a pill
//   popup.handleKey(LogicalKey::ArrowDown, KeyPhase::Down);   // consumed

#include "core/input/key_map.h"
#include "core/state_holder.h"
#include "features/player/options/player_options.h"
#include "features/player/session/player_session.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tavro::app {

// What the popup reads of the player and asks of it. The session's form is `makeSessionOptionHost`.
class PlayerOptionHost {
public:
    virtual ~PlayerOptionHost() = default;
    virtual PlayerOptionInputs inputs() const = 0;
    virtual PlayerPopupState popup() const = 0;
    virtual void setPopup(PlayerPopupState popup) = 0;
    // `changed` runs after every change of the inputs or of the popup state.
    virtual void setChanged(std::function<void()> changed) = 0;

    virtual void applySubtitleTrack(std::optional<SubtitleTrack> track) = 0;
    virtual void nudgeSubtitleOffset(int steps) = 0;
    virtual void reselectFastestStream() = 0;
    virtual void switchAnimeAudioMode(const QString &mode) = 0;
    virtual void switchSource(int index) = 0;
    virtual void switchResolution(int height) = 0;
    virtual void switchHlsAudioTrack(int index) = 0;
    virtual void switchEpisode(int index) = 0;
};

// The session as the popup's host: its state, the settings' preferred resolution and the anime audio mode
// as inputs; its switching operations as actions.
std::unique_ptr<PlayerOptionHost> makeSessionOptionHost(std::shared_ptr<TvVideoPlayerScreenState> session,
                                                        const PlayerSessionServices &services);

class TvPlayerOptionPopupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool popupOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(QString section READ sectionName NOTIFY changed)
    // Each tab: name (the section's), label, icon, badge.
    Q_PROPERTY(QVariantList tabs READ tabsForView NOTIFY changed)
    Q_PROPERTY(int activeTabIndex READ activeTabIndex NOTIFY changed)
    // The header: the active tab's label and icon (the tuning icon and no title without tabs) and the count.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    // Each row: label, badge, selected, focused.
    Q_PROPERTY(QVariantList options READ optionsForView NOTIFY changed)
    Q_PROPERTY(int focusedOptionIndex READ focusedOptionIndex NOTIFY changed)
    // Where the list scrolls to (animated by the view); the view reports its list's height.
    Q_PROPERTY(qreal scrollY READ scrollY NOTIFY scrollRequested)
    Q_PROPERTY(qreal viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY viewportHeightChanged)

public:
    static constexpr int kScrollMs = 150;

    struct Hooks {
        // Closing restarts the controls' auto-hide.
        std::function<void()> resetControlsTimer;
        // The player's focus node takes the keyboard back (after the frame).
        std::function<void()> focus;
        // Back in the popup: the player ignores a pop for a moment (the key's release, a second Back).
        std::function<void()> suppressPop;
    };

    explicit TvPlayerOptionPopupModel(std::unique_ptr<PlayerOptionHost> host, QObject *parent = nullptr);
    ~TvPlayerOptionPopupModel() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    QList<PlayerHudSection> availableSections() const { return availableHudSections(m_inputs); }
    bool isOpen() const { return m_popup.open; }
    PlayerHudSection section() const { return m_section; }
    QString sectionName() const { return playerHudSectionName(m_section); }
    std::optional<QString> subtitleLanguage() const { return m_popup.subtitleLanguage; }
    int focusedOptionIndex() const { return m_popup.focusedOptionIndex; }
    const QList<TvPlayerOption> &options() const { return m_options; }
    const QList<TvPlayerHudTab> &tabs() const { return m_tabs; }
    int activeTabIndex() const;
    QString title() const;
    QString icon() const;
    QString countText() const;
    QString hint() const { return m_inputs.texts.playerHudHint(); }
    QString cancelText() const { return m_inputs.texts.playerOverlayCancel(); }
    QVariantList tabsForView() const;
    QVariantList optionsForView() const;
    qreal scrollY() const { return m_scrollY; }
    qreal viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(qreal height);

    // Opens on `section`, or on the first available section when it is not available; nothing opens
    // without any. The highlight starts on the section's initial row.
    void open(PlayerHudSection section);
    Q_INVOKABLE void openSection(const QString &name);
    // Cancel, a click beside the card, and the rows that restart playback. Nothing when closed.
    Q_INVOKABLE void close();
    // Back: from a language's tracks to the language list, else closes.
    void handleBack();
    // A key while the popup is open; Back included. False only for releases of other keys (and while
    // the popup is closed).
    bool handleKey(LogicalKey key, KeyPhase phase);
    // A tab by its position among the available sections; other positions change nothing.
    Q_INVOKABLE void switchTab(int index);
    // A click on a row: what OK does on it.
    Q_INVOKABLE void selectOption(int index);

Q_SIGNALS:
    void changed();
    void scrollRequested();
    void viewportHeightChanged();

private:
    void refresh();
    void setPopup(PlayerPopupState popup);
    void moveFocus(int delta);
    void backToLanguages();
    void scroll();
    void run(const PlayerOptionAction &action);

    std::unique_ptr<PlayerOptionHost> m_host;
    Hooks m_hooks;
    PlayerOptionInputs m_inputs;
    PlayerPopupState m_popup;
    PlayerHudSection m_section = PlayerHudSection::subtitles;
    QList<TvPlayerOption> m_options;
    QList<TvPlayerHudTab> m_tabs;
    qreal m_scrollY = 0;
    qreal m_viewportHeight = 0;
};

class PlayerHudController;

// Joins the popup to the heads-up display: the controller opens it and hands it its keys (Back included,
// after setting the pop suppression itself), and a close restarts the controller's controls timer. Both
// must outlive the link's use (the page owns them together); `focus` gives the page the keyboard back.
void linkPopupToHud(PlayerHudController &hud, TvPlayerOptionPopupModel &popup, std::function<void()> focus);

// QML: `TvPlayerOptionOverlay` (the view) and the model's type, in Tavro.Player. Once per process.
void registerPlayerOptionTypes();

} // namespace tavro::app
