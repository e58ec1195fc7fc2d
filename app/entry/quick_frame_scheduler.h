#pragma once
// "After the next frame" for the real window: callbacks run once the scene graph has presented a frame
// (QQuickWindow::frameSwapped, delivered on the UI thread), and asking for one schedules an update.

#include "core/scheduling.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>


namespace tavro::app {

class QuickFrameScheduler final : public QObject, public FrameScheduler {
    Q_OBJECT
public:
    explicit QuickFrameScheduler(QQuickWindow *window);
    TimerHandle afterNextFrame(std::function<void()> callback) override;

private:
    QPointer<QQuickWindow> m_window;
    FrameCallbackQueue m_queue;
};

} // namespace tavro::app
