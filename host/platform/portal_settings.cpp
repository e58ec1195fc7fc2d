/*
 * Turns D-Bus traffic with the desktop portal into plain Qt values. One path is the asynchronous
 * read(), whose callback gets the unwrapped answer; the other is the SettingChanged subscription
 * made in the constructor, which onSettingChanged() passes on as a Qt signal. Both hand out a bare
 * QVariant, and the two free functions at the end give it a meaning, with nullopt for a value they
 * do not understand.
 */
#include "platform/portal_settings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ostrel::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
// Start-up must not wait long on a portal that hangs.
constexpr int kReadTimeoutMs = 2000;

// The portal's Read answers a variant inside a variant; unwrap every level.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

std::optional<qint64> integerValue(const QVariant &raw) {
    const QVariant value = unwrap(raw);
    // The type is checked first because toLongLong() would also convert a string or a bool: "1" or
    // true gives nullopt here, not 1.
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

PortalSettings::PortalSettings(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {
    if (m_bus.isConnected()) {
        // The slot takes the whole message, so it has to check the argument count itself.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(onSettingChanged(QDBusMessage)));
    }
}

void PortalSettings::read(const QString &nameSpace, const QString &key,
                          std::function<void(std::optional<QVariant>)> done) {
    if (!m_bus.isConnected()) {
        // Without a bus the callback runs before read() returns; otherwise it runs later from the
        // event loop, so callers must cope with both.
        done(std::nullopt);
        return;
    }
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << nameSpace << key;
    // The watcher is a child of this object: if the object is destroyed first, `done` is never
    // called.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // An answer that is not a variant counts as an error here, as a timeout does.
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            done(std::nullopt);
            return;
        }
        done(unwrap(QVariant::fromValue(reply.value())));
    });
}

void PortalSettings::onSettingChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    Q_EMIT settingChanged(arguments[0].toString(), arguments[1].toString(), unwrap(arguments[2]));
}

std::optional<ColorScheme> colorSchemeFromPortal(const QVariant &value) {
    const auto number = integerValue(value);
    if (!number) return std::nullopt;
    // An unknown number such as 3 gives nullopt, not NoPreference, so callers can tell an
    // unreadable value from a desktop without a preference.
    switch (*number) {
    case 0: return ColorScheme::NoPreference;
    case 1: return ColorScheme::PreferDark;
    case 2: return ColorScheme::PreferLight;
    default: return std::nullopt;
    }
}

std::optional<bool> reducedMotionFromPortal(const QString &nameSpace, const QString &key, const QVariant &raw) {
    const QVariant value = unwrap(raw);
    if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("reduced-motion")) {
        const auto number = integerValue(value);
        if (!number) return std::nullopt;
        return *number == 1;
    }
    // The sense is reversed for this key: enable-animations false gives true, meaning reduced
    // motion.
    if (nameSpace == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) {
        if (value.typeId() != QMetaType::Bool) return std::nullopt;
        return !value.toBool();
    }
    return std::nullopt;
}

} // namespace ostrel::platform
