#pragma once
// The exit screen's behaviour (QML type `AppExitScreenModel` inside AppExitScreen.qml): it answers once
// (leave or stay), Back and Escape stay when the shared back gate lets them through, and its transitions
// take 160 ms in and 220 ms out, or nothing when the platform asks for reduced motion (read when the
// screen opens).

#include "core/motion_policy.h"
#include "ui/focus/back_event_gate.h"

#include <QObject>
#include <QQmlParserStatus>

namespace tavro::app {

class AppExitScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(int enterMs READ enterMs NOTIFY timingChanged)
    Q_PROPERTY(int exitMs READ exitMs NOTIFY timingChanged)

public:
    static constexpr int kEnterMs = 160;
    static constexpr int kExitMs = 220;

    // Inside QML: the gate and the motion policy come from the engine's UI runtime.
    explicit AppExitScreenModel(QObject *parent = nullptr);
    AppExitScreenModel(ui::BackEventGate &gate, const MotionPolicy &motion, QObject *parent = nullptr);

    bool finished() const { return m_finished; }
    int enterMs() const { return m_enterMs; }
    int exitMs() const { return m_exitMs; }

    // Back or Escape (repeats included) or a refused pop: stays when the gate accepts. Always consumed.
    Q_INVOKABLE bool handleBack();
    // Keys that reach the screen: back keys go to handleBack; the screen is modal, so it takes every key.
    Q_INVOKABLE bool handleKey(int qtKey);
    // The one answer: the first call emits `answered`, later ones do nothing.
    Q_INVOKABLE void finish(bool leave);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void answered(bool leave);
    void finishedChanged();
    void timingChanged();

private:
    void readMotion(const MotionPolicy &motion);

    ui::BackEventGate *m_gate = nullptr;
    bool m_finished = false;
    int m_enterMs = kEnterMs;
    int m_exitMs = kExitMs;
};

} // namespace tavro::app
