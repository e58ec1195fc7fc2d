// The end-to-end tests' state probe: a small library preloaded into the real ostrel_tv (LD_PRELOAD), so
// the product and its application module run unchanged while a test asks what the screen holds. With
// TAVRO_E2E_PROBE set to a socket path it answers one query per connection on that local socket, one
// line in, the answer out, then it hangs up:
//   focus           the item with the keyboard focus and its ancestors, innermost first (an unlabelled
//                   focused item by the first label inside it)
//   scene           every item on screen, in paint order: QML types of the application and items with a text,
//                   each followed by its left edge in the window ("<Type>\t<label>\t<x>")
//   prop <Type> <p> property p of the first item of QML type Type on screen
// An item is written as "<Type>\t<label>": its QML type (the file it was declared with, or the Qt Quick
// class) and its accessible name, or else its first non-empty title, text, label or name. Without the variable it does nothing.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace {

QString typeName(const QObject *object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    // A type declared in QML is a subclass named "<File>_QMLTYPE_<n>"; an inline one "<Base>_QML_<n>".
    for (const auto marker : {QLatin1String("_QMLTYPE_"), QLatin1String("_QML_")}) {
        const qsizetype at = name.indexOf(marker);
        if (at > 0) {
            name.truncate(at);
            break;
        }
    }
    // A C++ item of the application: its class name without its namespace.
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    if (scope >= 0) name = name.mid(scope + 2);
    return name;
}

QString label(const QObject *object) {
    // What the item tells assistive technology (QML's Accessible.name lives in an attached child object).
    for (const QObject *child : object->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            const QString name = child->property("name").toString().simplified();
            if (!name.isEmpty()) return name.left(120);
        }
    }
    for (const char *property : {"title", "text", "label", "name"}) {
        const QVariant value = object->property(property);
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().simplified();
            if (!text.isEmpty()) return text.left(120);
        }
    }
    return {};
}

QString describe(const QQuickItem *item) { return typeName(item) + QLatin1Char('\t') + label(item); }

// An unlabelled focused item (an icon button, a card) is known by the first label inside it.
QString innerLabel(const QQuickItem *item, int depth = 0) {
    const QString own = label(item);
    if (!own.isEmpty() || depth > 4) return own;
    for (const QQuickItem *child : item->childItems()) {
        const QString text = child->isVisible() ? innerLabel(child, depth + 1) : QString();
        if (!text.isEmpty()) return text;
    }
    return {};
}

// Visible, not faded out, and at least partly inside the window.
bool onScreen(QQuickItem *item) {
    if (!item->isVisible() || !item->window()) return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() <= 0.01) return false;
    }
    const QRectF area = item->mapRectToScene(item->boundingRect());
    const QRectF window(0, 0, item->window()->width(), item->window()->height());
    return area.isEmpty() ? window.contains(area.topLeft()) : window.intersects(area);
}

bool applicationType(const QString &type) { return !type.startsWith(QLatin1String("QQuick")) && type != QLatin1String("QQuickItem"); }

void collect(QQuickItem *item, QStringList &out) {
    if (!item->isVisible()) return;
    if (onScreen(item)) {
        const QString type = typeName(item);
        const QString text = label(item);
        if (applicationType(type) || !text.isEmpty()) {
            out.append(type + QLatin1Char('\t') + text + QLatin1Char('\t') +
                       QString::number(item->mapToScene(QPointF(0, 0)).x(), 'f', 1));
        }
    }
    for (QQuickItem *child : item->childItems()) collect(child, out);
}

QQuickItem *findShown(QQuickItem *item, const QString &type) {
    if (!item->isVisible()) return nullptr;
    if (typeName(item) == type && onScreen(item)) return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findShown(child, type)) return found;
    }
    return nullptr;
}

QQuickWindow *productWindow() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window)) return quick;
    }
    return nullptr;
}

QString answer(const QString &query) {
    QQuickWindow *window = productWindow();
    if (!window) return QStringLiteral("error\tno window");
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    QStringList out;
    if (command == QLatin1String("focus")) {
        QQuickItem *focused = window->activeFocusItem();
        if (focused) out.append(typeName(focused) + QLatin1Char('\t') + innerLabel(focused));
        for (QQuickItem *item = focused ? focused->parentItem() : nullptr; item; item = item->parentItem()) out.append(describe(item));
    } else if (command == QLatin1String("scene")) {
        collect(window->contentItem(), out);
    } else if (command == QLatin1String("prop") && words.size() == 3) {
        QQuickItem *item = findShown(window->contentItem(), words[1]);
        if (!item) return QStringLiteral("error\tno ") + words[1] + QStringLiteral(" on screen");
        return item->property(words[2].toUtf8().constData()).toString();
    } else {
        return QStringLiteral("error\tunknown query");
    }
    return out.join(QLatin1Char('\n'));
}

void startProbe() {
    const QString path = qEnvironmentVariable("TAVRO_E2E_PROBE");
    if (path.isEmpty()) return;
    // Once the event loop runs: the application's window and scene exist by the time a test asks.
    QMetaObject::invokeMethod(
        qApp,
        [path] {
            auto *server = new QLocalServer(qApp);
            QLocalServer::removeServer(path);
            if (!server->listen(path)) {
                qWarning("state probe: cannot listen on %s", qPrintable(path));
                return;
            }
            QObject::connect(server, &QLocalServer::newConnection, server, [server] {
                while (QLocalSocket *socket = server->nextPendingConnection()) {
                    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                        if (!socket->canReadLine()) return;
                        const QString query = QString::fromUtf8(socket->readLine()).trimmed();
                        socket->write(answer(query).toUtf8());
                        socket->disconnectFromServer();
                    });
                }
            });
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
