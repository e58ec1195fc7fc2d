#include "entry/root_view.h"

#include "core/app_container.h"
#include "entry/desktop_motion.h"
#include "entry/quick_frame_scheduler.h"
#include "platform/portal_settings.h"
#include "ui/fonts/app_fonts.h"
#include "ui/ui_runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tavro::app {

namespace {

// Holds the container for the engine's lifetime: the engine ends the application when the host closes it.
class ApplicationRuntime final : public QObject {
public:
    ApplicationRuntime(QQmlEngine &engine, QQuickWindow &window, QStringList arguments)
        : QObject(&engine),
          m_frames(std::make_shared<QuickFrameScheduler>(&window)),
          m_container(AppServices{.frames = m_frames}, std::move(arguments)),
          m_desktopSettings(QDBusConnection::sessionBus(), this),
          m_motion(m_container.motion(), m_desktopSettings, this) {}

    AppContainer &container() { return m_container; }

private:
    std::shared_ptr<QuickFrameScheduler> m_frames;
    AppContainer m_container;
    ostrel::platform::PortalSettings m_desktopSettings;
    DesktopMotionWatcher m_motion;
};

} // namespace

bool startApplication(QQmlEngine &engine, QQuickWindow &window, QStringList arguments) {
    auto *runtime = new ApplicationRuntime(engine, window, std::move(arguments));
    runtime->container().log().debug(QStringLiteral("[main] starting with %1 argument(s)")
                                         .arg(runtime->container().arguments().size()));

    ui::registerAppFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts"),
                         runtime->container().log());
    ui::registerUiModule(engine, runtime->container());

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tavro/app/RootView.qml")));
    if (component.isError()) {
        runtime->container().log().error(QStringLiteral("[main] root view failed: ") + component.errorString());
        delete runtime;
        return false;
    }
    // The parent is set as an initial property so the view's anchors see the window's content item.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window.contentItem())}}, engine.rootContext());
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) {
        delete object;
        delete runtime;
        return false;
    }
    root->setParent(window.contentItem());
    root->forceActiveFocus();
    return true;
}

} // namespace tavro::app
