#pragma once
// Paints one frame of the splash layer with QPainter: the stage backdrop, the lens flare, the traced play
// triangle with its rings, the brand mark with its sweep, the wordmark and the tagline. Usable without a
// window (screenshots, benchmarks).
//
// QPainter has no blur: blurred shapes are drawn as soft-edged gradients of the same reach, which reads
// the same at the sizes involved and keeps a frame cheap on the software renderer.

#include "ui/theme/app_skin.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

namespace tavro::app::ui::splash {

void paintSplash(QPainter &painter, QSizeF size, double t, const AppSkin &skin, const QString &tagline);

} // namespace tavro::app::ui::splash
