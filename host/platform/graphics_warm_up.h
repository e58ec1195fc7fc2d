#pragma once
// Gets the window system's OpenGL ready on a worker thread: loading and starting the driver (Mesa's
// llvmpipe on a machine without a GPU) is most of what the first Qt Quick window costs, and the
// application's own start-up, which needs no window, can run meanwhile. Made after the application
// object; the first Qt Quick window must not be made before wait() has returned, since both touch the
// platform's OpenGL set-up, which is made once and not guarded for two threads.

#include <QThread>

#include <memory>

namespace ostrel::platform {

class GraphicsWarmUp {
public:
    GraphicsWarmUp();
    ~GraphicsWarmUp();
    GraphicsWarmUp(const GraphicsWarmUp &) = delete;
    GraphicsWarmUp &operator=(const GraphicsWarmUp &) = delete;

    // Returns once the driver is ready (at once when no OpenGL is in use).
    void wait();

private:
    std::unique_ptr<QThread> m_thread;
};

} // namespace ostrel::platform
