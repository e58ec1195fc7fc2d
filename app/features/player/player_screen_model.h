#pragma once
// The player page's view model (qml/TvVideoPlayerScreen.qml): the route's arguments, the session that
// plays them once the launcher has given it the run's services, and what the page shows of it (the
// picture's controller, loading, the error text, the toast, captions, the position). The page's keys:
// OK plays or pauses (pausing saves the progress) and retries from the error; Left and Right seek by
// 10 s (not for live streams); Back leaves through the page stack. The heads-up display with its pills
// and popups builds on the same session.

#include "core/input/key_map.h"
#include "features/player/session/player_session.h"

#include <QObject>
#include <QStringList>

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

public:
    static constexpr qint64 kSeekStepMs = 10000;

    explicit TvVideoPlayerScreenModel(TvVideoPlayerScreen route, QObject *parent = nullptr);
    ~TvVideoPlayerScreenModel() override;

    // Starts the session with the run's services (once); until then the page shows loading.
    void attach(const PlayerSessionServices &services);
    const TvVideoPlayerScreen &route() const { return m_route; }
    const std::shared_ptr<TvVideoPlayerScreenState> &session() const { return m_session; }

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

    // A key event from the page; answers whether it was consumed.
    Q_INVOKABLE bool handleKey(int qtKey, int modifiers, bool press, bool autoRepeat);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void togglePlayPause();
    // The page left the screen: the session ends (progress saved, sessions closed); idempotent.
    Q_INVOKABLE void dismiss();
    // The picture reports the first frame of the controller it draws.
    Q_INVOKABLE void noteFirstFrame();

Q_SIGNALS:
    void stateChanged();
    void valueChanged();
    void videoPlayerChanged();
    void pictureShownChanged();
    // The session asks for the keyboard focus on the page (after the race dialog, once playback runs).
    void focusRequested();

private:
    TvVideoPlayerScreen m_route;
    std::shared_ptr<TvVideoPlayerScreenState> m_session;
    SettingsNotifier *m_settings = nullptr;
    Logger m_log;
    bool m_pictureShown = false;
    KeyMapper m_keys;
    Subscription m_stateWatch;
    Subscription m_valueWatch;
    Subscription m_surfaceWatch;
    Subscription m_settingsWatch;
};

} // namespace tavro::app
