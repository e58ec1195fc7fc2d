#include "host_window.h"

#include "entry/entry_abi.h"

#include <QDir>
#include <QSGRendererInterface>

#include <vector>

namespace ostrel {

EngineProject makeEngineProject(const QString &executableDir, QStringList arguments) {
    const QDir dir(executableDir);
    return EngineProject{dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("data/app.so")),
                         std::move(arguments)};
}

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow() {
    // The view goes before the window's engine: items first, then the engine they were created in.
    m_window.reset();
    m_engine.reset();
}

bool HostWindow::create(const QString &title, const QRect &geometry) {
    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(title);
    m_window->setGeometry(geometry);
    m_window->setColor(QColor(0x0C, 0x0C, 0x0C));
    m_engine = std::make_unique<QQmlEngine>();
    if (!startApplication()) {
        m_window.reset();
        m_engine.reset();
        return false;
    }
    return true;
}

bool HostWindow::startApplication() {
    m_module.setFileName(m_project.appModulePath);
    if (!m_module.load()) {
        m_error = m_module.errorString();
        return false;
    }
    auto entry = reinterpret_cast<TavroAppEntryFn>(m_module.resolve(TAVRO_APP_ENTRY_SYMBOL));
    if (!entry) {
        m_error = QStringLiteral("the application module has no entry point");
        return false;
    }
    std::vector<QByteArray> utf8;
    utf8.reserve(m_project.entryArguments.size());
    for (const auto &argument : m_project.entryArguments) utf8.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const auto &argument : utf8) argv.push_back(argument.constData());
    const TavroAppHost host{TAVRO_APP_ENTRY_VERSION, m_engine.get(), m_window.get(), static_cast<int>(argv.size()),
                            argv.data()};
    if (entry(&host) != 0) {
        m_error = QStringLiteral("the application module did not start");
        return false;
    }
    return true;
}

} // namespace ostrel
