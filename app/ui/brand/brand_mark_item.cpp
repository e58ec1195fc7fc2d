/*
 * Draws the mark afresh from the item's current size and three colours, keeping no geometry
 * between paints.
 */
#include "ui/brand/brand_mark_item.h"

#include "ui/brand/brand_geometry.h"

namespace tavro::app::ui {

void BrandMarkItem::paint(QPainter *painter) {
    brand::paintVectorMark(*painter, width(), height(), Argb::fromQColor(m_start), Argb::fromQColor(m_end),
                           Argb::fromQColor(m_foreground));
}

} // namespace tavro::app::ui
