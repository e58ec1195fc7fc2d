#include "entry/quick_frame_scheduler.h"

namespace tavro::app {

QuickFrameScheduler::QuickFrameScheduler(QQuickWindow *window) {
    if (window) setWindow(window);
}

void QuickFrameScheduler::setWindow(QQuickWindow *window) {
    if (m_window || !window) return;
    m_window = window;
    // frameSwapped is emitted on the render thread with the threaded render loop; the queued connection
    // brings it to this object's (the UI) thread.
    connect(window, &QQuickWindow::frameSwapped, this, [this] { m_queue.runFrame(); }, Qt::QueuedConnection);
    if (m_queue.pending() > 0) window->update();
}

TimerHandle QuickFrameScheduler::afterNextFrame(std::function<void()> callback) {
    auto handle = m_queue.add(std::move(callback));
    if (m_window) m_window->update();
    return handle;
}

} // namespace tavro::app
