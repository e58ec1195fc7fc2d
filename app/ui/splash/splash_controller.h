#pragma once
// The splash's run: progress 0 → 1 over its duration, driven by frames and measured on the monotonic
// clock. A skip jumps to the start of the fade-out (0.82) and finishes in 220 ms; reduced motion finishes
// before a single splash frame is drawn. Finishing happens once, and `completed` follows two frames after
// the layer is gone, when the content underneath can take focus.

#include "core/app_container.h"
#include "core/input/key_map.h"

#include <QObject>
#include <QQmlParserStatus>

namespace tavro::app::ui {

class SplashController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(bool skipping READ skipping NOTIFY skippingChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)

public:
    enum class State { notStarted, playing, skipping, finished };

    explicit SplashController(QObject *parent = nullptr);
    SplashController(AppContainer &container, QObject *parent = nullptr);

    double progress() const { return m_progress; }
    bool finished() const { return m_state == State::finished; }
    bool skipping() const { return m_state == State::skipping; }
    State state() const { return m_state; }
    int duration() const { return m_durationMs; }
    void setDuration(int ms);

    // Starts the run once (later calls do nothing); with reduced motion it finishes at once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void skip();
    // A key-down of OK, Enter, Space, numeric-pad Enter, Escape, back or an arrow skips and is consumed;
    // anything else (and every repeat or release) is left to others.
    Q_INVOKABLE bool handleKey(int qtKey, int modifiers, bool autoRepeat);
    bool handleKey(LogicalKey key, KeyPhase phase);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void progressChanged();
    void finishedChanged();
    void skippingChanged();
    void durationChanged();
    // The run's first frame is on screen and its clock has not started yet: work done in a handler (the
    // content underneath built in one piece) holds that first picture and costs the run none of its time.
    void firstFrameShown();
    void completed();

private:
    void tick();
    void finish();
    void setProgress(double t);

    AppContainer *m_container = nullptr;
    State m_state = State::notStarted;
    int m_durationMs = 2400;
    double m_progress = 0;
    qint64 m_startedAt = 0;
    double m_skipFrom = 0;
    TimerHandle m_frame;
    TimerHandle m_afterFinish;
};

} // namespace tavro::app::ui
