#pragma once
// The player page's view model (qml/TvVideoPlayerScreen.qml): the route's arguments, the session that
// plays them once the launcher has given it the run's services, and what the page shows of it (the
// picture's controller, loading, the error text, the toast, captions, the position) with the heads-up
// display over it: the auto-hiding controls with the title, the progress row and the pill bar, and the
// seek panel. Every key goes through the heads-up display's key rules (player_hud_controller.h); the
// page only lays out and animates.

#include "core/input/key_map.h"
#include "features/player/hud/player_hud_controller.h"
#include "features/player/options/player_option_popup_model.h"
#include "features/player/session/player_session.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace tavro::app {

class TvVideoPlayerScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    // The sources' labels in the order they are tried, and the one that plays.
    Q_PROPERTY(QStringList servers READ servers CONSTANT)
    Q_PROPERTY(int currentServer READ currentServer NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY stateChanged)
    Q_PROPERTY(QObject *videoPlayer READ videoPlayer NOTIFY videoPlayerChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY valueChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY valueChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY valueChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY valueChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY valueChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY valueChanged)
    Q_PROPERTY(bool captionsEnabled READ captionsEnabled NOTIFY stateChanged)
    // The picture of the controller that plays now has shown its first frame (false again while another
    // controller starts). End-to-end walks read it, and the log line "[PLAYER] first frame ..." it writes.
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY pictureShownChanged)
    // The heads-up display. The title line: the title, with the episode (" • S1E3: Pilot") when one plays.
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY stateChanged)
    // Live streams show the LIVE badge in place of the progress row.
    Q_PROPERTY(bool live READ live CONSTANT)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY hudChanged)
    Q_PROPERTY(int focusedPillIndex READ focusedPillIndex NOTIFY hudChanged)
    // The pills in row order: {id, label, icon, mono}.
    Q_PROPERTY(QVariantList pills READ pills NOTIFY pillsChanged)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY hudChanged)
    // The option popup's model (TvPlayerOptionPopupModel; none until attached).
    Q_PROPERTY(QObject *options READ options NOTIFY optionsChanged)
    Q_PROPERTY(bool seeking READ seeking NOTIFY hudChanged)
    Q_PROPERTY(bool seekForward READ seekForward NOTIFY hudChanged)
    Q_PROPERTY(QString seekTargetText READ seekTargetText NOTIFY hudChanged)
    Q_PROPERTY(QString seekStepText READ seekStepText NOTIFY hudChanged)
    // The progress row: the seek target while seeking, else the position; the played fraction.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY hudChanged)
    Q_PROPERTY(double progress READ progress NOTIFY hudChanged)

public:
    explicit TvVideoPlayerScreenModel(TvVideoPlayerScreen route, PlayerSessionPolicy policy = {},
                                      QObject *parent = nullptr);
    ~TvVideoPlayerScreenModel() override;

    // Starts the session with the run's services (once); until then the page shows loading.
    void attach(const PlayerSessionServices &services);
    const TvVideoPlayerScreen &route() const { return m_route; }
    const std::shared_ptr<TvVideoPlayerScreenState> &session() const { return m_session; }
    // The heads-up display (none until attached); the option popup connects itself through setPopup.
    PlayerHudController *hud() const { return m_hud.get(); }
    // The navigation stack may pop the page (no popup open, no pop suppression).
    bool canPop() const { return !m_hud || m_hud->canPop(); }
    // Back reached the page and its guard refused: Back of the popup.
    void popRefused();

    QString title() const { return m_route.title; }
    QString subtitle() const;
    QString mediaType() const { return m_route.mediaType; }
    QStringList servers() const;
    int currentServer() const;
    bool loading() const;
    QString errorMessage() const;
    QString toast() const;
    QObject *videoPlayer() const;
    bool playing() const;
    qint64 positionMs() const;
    qint64 durationMs() const;
    QString positionText() const;
    QString durationText() const;
    QString caption() const;
    bool captionsEnabled() const;
    bool pictureShown() const { return m_pictureShown; }
    QString displayTitle() const;
    bool live() const { return m_route.mediaType == QLatin1String("sports"); }
    bool controlsVisible() const { return !m_hud || m_hud->controlsVisible(); }
    int focusedPillIndex() const;
    QVariantList pills() const { return m_pills; }
    bool popupOpen() const { return m_hud && m_hud->popupOpen(); }
    QObject *options() const { return m_options.get(); }
    TvPlayerOptionPopupModel *optionPopup() const { return m_options.get(); }
    bool seeking() const { return m_hud && m_hud->isSeeking(); }
    bool seekForward() const { return m_hud && m_hud->seekKey() == LogicalKey::ArrowRight; }
    QString seekTargetText() const;
    QString seekStepText() const { return m_hud ? m_hud->seekStepText() : QString(); }
    QString elapsedText() const;
    double progress() const;

    // A key event from the page; answers whether it was consumed.
    Q_INVOKABLE bool handleKey(int qtKey, int modifiers, bool press, bool autoRepeat);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void togglePlayPause();
    // The pointer: a tap or click on the picture, a move over the page, a click on a pill.
    Q_INVOKABLE void tapSurface();
    Q_INVOKABLE void pointerMoved(qreal x, qreal y);
    Q_INVOKABLE void clickPill(int index);
    // The progress bar: a drag starts (the controls stay), and ends at a fraction of the length.
    Q_INVOKABLE void progressDragStarted();
    Q_INVOKABLE void seekToFraction(double fraction);
    // The controls' back arrow: leaves the player at once.
    Q_INVOKABLE void leave();
    // Opens the option popup on a section by its name ("subtitles", "server" …), as the pills do.
    Q_INVOKABLE void openOptions(const QString &section);
    // The page left the screen: the session ends (progress saved, sessions closed); idempotent.
    Q_INVOKABLE void dismiss();
    // The picture reports the first frame of the controller it draws.
    Q_INVOKABLE void noteFirstFrame();

Q_SIGNALS:
    void stateChanged();
    void valueChanged();
    void videoPlayerChanged();
    void pictureShownChanged();
    void hudChanged();
    void pillsChanged();
    void optionsChanged();
    // The session asks for the keyboard focus on the page (after the race dialog, once playback runs).
    void focusRequested();

private:
    QVariantList buildPills() const;
    QString pillLabel(TvHudPillId pill) const;
    void refreshPills();

    TvVideoPlayerScreen m_route;
    PlayerSessionPolicy m_policy;
    std::shared_ptr<TvVideoPlayerScreenState> m_session;
    std::unique_ptr<PlayerHudTarget> m_hudTarget;
    std::unique_ptr<PlayerHudController> m_hud;
    // After the heads-up display: it goes first, as its hooks reach the display.
    std::unique_ptr<TvPlayerOptionPopupModel> m_options;
    AppContainer *m_container = nullptr;
    StateHolder<QString> *m_animeAudioMode = nullptr;
    QVariantList m_pills;
    SettingsNotifier *m_settings = nullptr;
    Logger m_log;
    bool m_pictureShown = false;
    KeyMapper m_keys;
    Subscription m_stateWatch;
    Subscription m_valueWatch;
    Subscription m_surfaceWatch;
    Subscription m_settingsWatch;
    Subscription m_audioModeWatch;
};

} // namespace tavro::app
