#include "platform/graphics_warm_up.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace ostrel::platform {

GraphicsWarmUp::GraphicsWarmUp() {
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL || !QGuiApplication::instance()) return;
    // The same question the first Qt Quick window asks (whether a render thread may draw): answering it
    // loads the driver and makes a first context, and the answer is kept for the window.
    m_thread.reset(QThread::create([] { (void)QOpenGLContext::supportsThreadedOpenGL(); }));
    m_thread->setObjectName(QStringLiteral("graphics-warm-up"));
    m_thread->start();
}

GraphicsWarmUp::~GraphicsWarmUp() { wait(); }

void GraphicsWarmUp::wait() {
    if (m_thread) m_thread->wait();
}

} // namespace ostrel::platform
