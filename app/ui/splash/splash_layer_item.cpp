/*
 * Feeds the painter from QML: each changed property schedules a repaint, and paint hands the
 * current size, progress, tagline and skin to paintSplash, falling back to the dark classic skin
 * when no runtime is found.
 */
#include "ui/splash/splash_layer_item.h"

#include "ui/splash/splash_painter.h"
#include "ui/theme/theme_controller.h"
#include "ui/ui_runtime.h"

namespace tavro::app::ui {

SplashLayerItem::SplashLayerItem(QQuickItem *parent) : QQuickPaintedItem(parent) { setOpaquePainting(false); }

void SplashLayerItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // The skin is read afresh on every paint, so a skin change needs only an update, with nothing
    // cached to refresh.
    if (UiRuntime *runtime = UiRuntime::of(this))
        connect(&runtime->theme(), &ThemeController::skinChanged, this, [this] { update(); });
}

void SplashLayerItem::setProgress(double t) {
    if (t == m_progress) return;
    m_progress = t;
    Q_EMIT progressChanged();
    update();
}

void SplashLayerItem::setTagline(const QString &text) {
    if (text == m_tagline) return;
    m_tagline = text;
    Q_EMIT taglineChanged();
    update();
}

void SplashLayerItem::paint(QPainter *painter) {
    const UiRuntime *runtime = UiRuntime::of(this);
    const AppSkin &skin = runtime ? runtime->theme().skin() : AppSkin::of(AppThemePreset::classic, Brightness::dark);
    splash::paintSplash(*painter, size(), m_progress, skin, m_tagline);
}

} // namespace tavro::app::ui
