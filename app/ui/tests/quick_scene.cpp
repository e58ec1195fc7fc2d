#include "ui/tests/quick_scene.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QTest>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace tavro::app::ui::testing {

QuickScene::QuickScene(const QString &body, bool reduceMotion) : QuickScene(body, {}, reduceMotion) {}

QuickScene::QuickScene(const QString &body, const Prepare &prepare, bool reduceMotion, QSize size) {
    m_app.motion->setReduceMotion(reduceMotion);
    m_runtime = &registerUiModule(m_engine, m_app.container);
    if (prepare) prepare(m_engine, *m_runtime, m_app);
    // As in the application: views build the delegates they keep ahead between frames.
    m_engine.setIncubationController(m_window.incubationController());
    QQmlComponent component(&m_engine);
    component.setData((QStringLiteral("import QtQuick\nimport Tavro.Ui\n") + body).toUtf8(), QUrl(QStringLiteral("qrc:/scene.qml")));
    // Built inside the window, as the application builds its root view, so focus requested while the
    // scene is created lands as it would in the application.
    QObject *object = component.beginCreate(m_engine.rootContext());
    if (!object) ADD_FAILURE() << component.errorString().toStdString();
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) return;
    m_root->setParentItem(m_window.contentItem());
    component.completeCreate();
    if (size.isValid())
        m_window.resize(size);
    else
        m_window.resize(int(m_root->width() > 0 ? m_root->width() : 800), int(m_root->height() > 0 ? m_root->height() : 600));
    m_window.show();
    m_window.requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    QCoreApplication::processEvents();
}

QuickScene::~QuickScene() {
    delete m_root;
    m_engine.setIncubationController(nullptr);  // the window's controller goes with the window
}

namespace {
// Items made by a Repeater or a Loader are not QObject children of their visual parent: search the item tree.
QQuickItem *findItem(QQuickItem *item, const QString &objectName) {
    if (!item) return nullptr;
    if (item->objectName() == objectName) return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, objectName)) return found;
    return nullptr;
}
} // namespace

QQuickItem *QuickScene::item(const QString &objectName) const { return findItem(m_root, objectName); }

bool QuickScene::press(int qtKey, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    QKeyEvent down(QEvent::KeyPress, qtKey, modifiers, QString(), autoRepeat);
    QGuiApplication::sendEvent(&m_window, &down);
    const bool accepted = down.isAccepted();
    if (!autoRepeat) release(qtKey);
    return accepted;
}

bool QuickScene::release(int qtKey) {
    QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QGuiApplication::sendEvent(&m_window, &up);
    return up.isAccepted();
}

bool QuickScene::waitForFrame(int limitMs) {
    // Synchronising follows the frame's polish step; with a render thread the signal comes from it.
    QEventLoop loop;
    std::atomic<bool> drawn = false;
    const auto connection = QObject::connect(
        &m_window, &QQuickWindow::afterSynchronizing, &loop,
        [&] {
            drawn = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);  // only a window that never draws ends here
    m_window.update();
    loop.exec();
    QObject::disconnect(connection);
    return drawn;
}

} // namespace tavro::app::ui::testing
