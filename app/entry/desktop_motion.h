#pragma once
// Follows the desktop's request to reduce motion (through the desktop settings portal) and publishes it in
// the application's MotionPolicy. The portal's own key wins; GNOME's animation switch stands in where the
// portal does not offer it. Nothing readable leaves the policy as it is (animations on).

#include <QObject>

namespace ostrel::platform {
class PortalSettings;
}

namespace tavro::app {

class MotionPolicy;

class DesktopMotionWatcher final : public QObject {
    Q_OBJECT
public:
    DesktopMotionWatcher(MotionPolicy &policy, ostrel::platform::PortalSettings &settings, QObject *parent = nullptr);

private:
    MotionPolicy &m_policy;
    bool m_portalKeyKnown = false;  // once the portal's own key answered, GNOME's no longer decides
};

} // namespace tavro::app
