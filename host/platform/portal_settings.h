#pragma once
// Reads desktop settings through the XDG desktop portal (org.freedesktop.portal.Settings on the session
// bus) and reports their changes. Reads are asynchronous: a missing portal or key never blocks start-up,
// it simply yields nothing.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace ostrel::platform {

class PortalSettings final : public QObject {
    Q_OBJECT
public:
    explicit PortalSettings(QDBusConnection bus, QObject *parent = nullptr);

    // Calls `done` on this object's thread with the value, or nullopt when it cannot be read.
    void read(const QString &nameSpace, const QString &key, std::function<void(std::optional<QVariant>)> done);

Q_SIGNALS:
    void settingChanged(const QString &nameSpace, const QString &key, const QVariant &value);

public Q_SLOTS:
    // Receives the portal's signal (QtDBus delivers only to public slots).
    void onSettingChanged(const QDBusMessage &message);

private:
    QDBusConnection m_bus;
};

// The desktop's colour-scheme preference (org.freedesktop.appearance color-scheme).
enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// Maps the portal's value (0, 1, 2); anything else is unreadable.
std::optional<ColorScheme> colorSchemeFromPortal(const QVariant &value);

// Whether the desktop asks for animations to be disabled: org.freedesktop.appearance reduced-motion
// (1 = reduce) where the portal offers it, else GNOME's org.gnome.desktop.interface enable-animations.
std::optional<bool> reducedMotionFromPortal(const QString &nameSpace, const QString &key, const QVariant &value);

} // namespace ostrel::platform
