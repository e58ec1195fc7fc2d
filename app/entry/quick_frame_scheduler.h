#pragma once
// "After the next frame" for the real window: callbacks run once the scene graph has presented a frame
// (QQuickWindow::frameSwapped, delivered on the UI thread), and asking for one schedules an update.
// Made before the window exists (start-up runs first), callbacks wait for the window's first frames.

#include "core/scheduling.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>


namespace tavro::app {

class QuickFrameScheduler final : public QObject, public FrameScheduler {
    Q_OBJECT
public:
    explicit QuickFrameScheduler(QQuickWindow *window = nullptr);
    TimerHandle afterNextFrame(std::function<void()> callback) override;
    // The window whose frames count; set once.
    void setWindow(QQuickWindow *window);

private:
    QPointer<QQuickWindow> m_window;
    FrameCallbackQueue m_queue;
};

} // namespace tavro::app
