#include "host_window.h"

#include "entry/entry_abi.h"
#include "platform/screen_dpi.h"
#include "platform/x11_window.h"
#include "plugins/host_plugins.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickItem>
#include <QTimer>

#include <vector>

namespace ostrel {

namespace {
// The splash's deep background: what the window shows before the application paints.
constexpr QRgb kBackground = 0x0C0C0C;
} // namespace

EngineProject makeEngineProject(const QString &executableDir, QStringList arguments) {
    const QDir dir(executableDir);
    return EngineProject{dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("data/app.so")),
                         std::move(arguments)};
}

HostWindow::HostWindow(EngineProject project, platform::PortalSettings &desktopSettings)
    : m_project(std::move(project)), m_desktopSettings(desktopSettings) {}

HostWindow::~HostWindow() { destroy(); }

void HostWindow::destroy() {
    // The application's view goes first, then the engine it was created in, then the window.
    m_titleBar.reset();
    m_systemFonts.reset();
    if (m_window) {
        const auto children = m_window->contentItem()->childItems();
        for (QQuickItem *item : children) delete item;
    }
    m_engine.reset();
    m_window.reset();
    m_shown = false;
}

bool HostWindow::create(const QString &title, QPoint origin, QSize size) {
    destroy();
    m_engine = std::make_unique<QQmlEngine>();
    if (!loadApplication()) {
        destroy();
        return false;
    }
    // The application starts what needs no window before the window is made; the entry point then builds
    // the root view in it.
    if (!prepareApplication()) {
        destroy();
        return false;
    }

    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(title);
    m_window->setIcon(QIcon::fromTheme(QStringLiteral("ostrel_tv"), QGuiApplication::windowIcon()));
    m_window->setColor(QColor::fromRgb(kBackground));

    const QRect device = platform::scaledWindowGeometry(origin, size, platform::screenDpiAt(origin));
    // Qt takes logical coordinates; the exact device-pixel rectangle is then set on the native window.
    const qreal ratio = m_window->devicePixelRatio() > 0 ? m_window->devicePixelRatio() : 1.0;
    m_window->setGeometry(QRect(qFloor(device.x() / ratio), qFloor(device.y() / ratio),
                                qRound(device.width() / ratio), qRound(device.height() / ratio)));
    m_window->create();
    platform::setNativeGeometry(*m_window, device);
    platform::setBackgroundColour(*m_window, kBackground);

    m_titleBar = std::make_unique<platform::TitleBarTheme>(*m_window, m_desktopSettings);
    m_titleBar->apply();

    if (!startApplication()) {
        destroy();
        return false;
    }
    m_deepLinks = registerHostPlugins(*m_engine, m_project.entryArguments);
    for (const QUrl &link : std::exchange(m_waitingLinks, {})) m_deepLinks->deliver(link);
    // The fonts the application has seen so far: those of fontconfig's configuration as it stands.
    m_systemFonts = std::make_unique<platform::SystemFonts>();

    // Qt Quick draws only into a mapped window, so the window is mapped once the application's root view
    // has been built and polished, and its background already carries the splash colour.
    QTimer::singleShot(0, this, [this] {
        if (!m_window) return;
        m_shown = true;
        m_window->show();
        m_window->requestActivate();
        Q_EMIT shown();
    });
    return true;
}

bool HostWindow::loadApplication() {
    m_module.setFileName(m_project.appModulePath);
    m_module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_module.load()) {
        m_error = m_module.errorString();
        return false;
    }
    if (!m_module.resolve(TAVRO_APP_ENTRY_SYMBOL)) {
        m_error = QStringLiteral("the application module has no entry point");
        return false;
    }
    return true;
}

bool HostWindow::prepareApplication() {
    // A module without the early step does all of its start-up in the entry point.
    auto prepare = reinterpret_cast<TavroAppPrepareFn>(m_module.resolve(TAVRO_APP_PREPARE_SYMBOL));
    if (!prepare) return true;
    if (callModule([prepare](const TavroAppHost &host) { return prepare(&host); }, nullptr) != 0) {
        m_error = QStringLiteral("the application could not start");
        return false;
    }
    return true;
}

bool HostWindow::startApplication() {
    auto entry = reinterpret_cast<TavroAppEntryFn>(m_module.resolve(TAVRO_APP_ENTRY_SYMBOL));
    if (callModule([entry](const TavroAppHost &host) { return entry(&host); }, m_window.get()) != 0) {
        m_error = QStringLiteral("the application could not start");
        return false;
    }
    return true;
}

int HostWindow::callModule(const std::function<int(const TavroAppHost &)> &call, QQuickWindow *window) {
    std::vector<QByteArray> utf8;
    utf8.reserve(m_project.entryArguments.size());
    for (const auto &argument : m_project.entryArguments) utf8.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    argv.reserve(utf8.size() + 1);
    for (const auto &argument : utf8) argv.push_back(argument.constData());
    argv.push_back(nullptr);
    const TavroAppHost host{TAVRO_APP_ENTRY_VERSION, m_engine.get(), window, static_cast<int>(utf8.size()),
                            argv.data()};
    return call(host);
}

void HostWindow::reloadSystemFonts() {
    if (!m_engine || !m_window || !m_systemFonts) return;
    // Qt Quick's text items lay themselves out again when the font list grows; the redraw shows them.
    m_systemFonts->reload();
    m_window->update();
}

void HostWindow::deliverDeepLink(const QUrl &link) {
    if (m_deepLinks) {
        m_deepLinks->deliver(link);
    } else if (m_waitingLinks.size() < DeepLinkPlugin::kMaxWaitingLinks) {
        m_waitingLinks.append(link);
    }
}

void HostWindow::activate() {
    // Before the first show (a later start knocked while the application was starting) there is nothing to
    // bring forward yet: the window comes up active anyway.
    if (!m_window || !m_shown) return;
    if (m_window->windowStates() & Qt::WindowMinimized) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->requestActivate();
}

} // namespace ostrel
