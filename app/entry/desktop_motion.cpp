/*
 * Feeds two desktop settings into the motion policy through one function, which serves both the
 * change signal and the first reads.
 */
#include "entry/desktop_motion.h"

#include "core/motion_policy.h"

#include "platform/portal_settings.h"

#include <QPointer>

namespace tavro::app {

namespace {
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
} // namespace

DesktopMotionWatcher::DesktopMotionWatcher(MotionPolicy &policy, ostrel::platform::PortalSettings &settings,
                                           QObject *parent)
    : QObject(parent), m_policy(policy) {
    auto apply = [this](const QString &nameSpace, const QString &key, const QVariant &value) {
        const auto reduce = ostrel::platform::reducedMotionFromPortal(nameSpace, key, value);
        // An empty result changes neither the policy nor the flag, so an unusable portal value
        // does not shut out GNOME's key.
        if (!reduce) return;
        const bool portalKey = nameSpace == kAppearance;
        // If GNOME answers first, its value applies until the portal key's answer overwrites it;
        // if the portal answers first, GNOME's later answer stops here.
        if (!portalKey && m_portalKeyKnown) return;
        m_portalKeyKnown = m_portalKeyKnown || portalKey;
        m_policy.setReduceMotion(*reduce);
    };
    connect(&settings, &ostrel::platform::PortalSettings::settingChanged, this, apply);
    // apply holds a bare this, so the read callbacks check this guarded pointer before calling it.
    QPointer<DesktopMotionWatcher> self(this);
    for (const auto &[nameSpace, key] : {std::pair{kAppearance, kReducedMotion}, std::pair{kGnome, kAnimations}}) {
        settings.read(nameSpace, key, [self, apply, nameSpace, key](std::optional<QVariant> value) {
            if (self && value) apply(nameSpace, key, *value);
        });
    }
}

} // namespace tavro::app
