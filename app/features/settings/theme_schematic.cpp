/*
 * Turns a skin and a size into a flat list of coloured boxes and then paints that list.
 * schematicFor() picks one layout function by preset, and each appends to a shared Builder in
 * paint order, so later boxes cover earlier ones. paintSchematic() adds what surrounds them:
 * background, optional glow, rounded clip and outer frame. The QML item stores only a preset and a
 * brightness and builds the list anew for each paint.
 */
#include "features/settings/theme_schematic.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace tavro::app {

namespace {

QColor c(ui::Argb argb) { return argb.toQColor(); }
QColor alpha(ui::Argb argb, double a) { return argb.withAlpha(a).toQColor(); }

// Refers to the skin without owning it, so the skin must outlive the builder.
struct Builder {
    const ui::AppSkin &s;
    std::vector<SchematicShape> shapes;

    // The default border is an invalid QColor, which paintSchematic() reads as "no outline".
    void box(QRectF r, QColor fill, double radius = 0, QColor border = {}, double width = 0) {
        shapes.push_back({r, radius, fill, border, width});
    }
    // A hairline-bordered box.
    void framed(QRectF r, QColor fill, double radius) { box(r, fill, radius, c(s.hairline), 1); }
    // Ignores the height of `r`: the bar is 3 high, and the radius of 1.5 is half of that, which
    // rounds its ends fully.
    void dotBar(QRectF r) { box(QRectF(r.x(), r.y(), r.width(), 3), alpha(s.textMuted, 0.55), 1.5); }
};

// kPad is the inset of the whole layout from the edges; kGap separates neighbouring boxes of one
// row or column.
constexpr double kPad = 5;
constexpr double kGap = 3;

// Splits `length` (after the gaps) in parts of the given weights.
std::vector<double> split(double length, std::initializer_list<double> weights, double gap) {
    // The results leave the gaps out, so callers add them while stepping. Example: split(70, {3,
    // 2}, 4) has 66 to share and gives 39.6 and 26.4. A length smaller than the gaps gives zeros.
    // At least one weight is needed, and their sum must not be zero.
    double total = 0;
    for (double w : weights) total += w;
    const double usable = std::max(0.0, length - gap * double(weights.size() - 1));
    std::vector<double> out;
    for (double w : weights) out.push_back(usable * w / total);
    return out;
}

// Two presets share this frame: a rail on the left, and to its right two rows at 3:2. For a 120 x
// 80 miniature `inner` is 110 x 70 at (5, 5), so the classic rail ends at 21 and the right part
// starts at 25 and is 90 wide.
void classicOrKinetic(Builder &b, QRectF inner, bool kinetic) {
    const auto &s = b.s;
    const double railWidth = kinetic ? 14 : 16;
    const QRectF rail(inner.x(), inner.y(), railWidth, inner.height());
    b.box(rail, c(s.backgroundDeep), kinetic ? 3 : 2);
    const double barHeight = kinetic ? 7 : 6;
    b.box(QRectF(rail.x() + 3, rail.y() + 4, railWidth - 6, barHeight), c(s.accent), kinetic ? 3 : 2);
    // The bars start 4 and 11 below the accent block. Each is 3 high, so the space between them is
    // again 4.
    b.dotBar(QRectF(rail.x() + 3, rail.y() + 4 + barHeight + 4, railWidth - 6, 3));
    b.dotBar(QRectF(rail.x() + 3, rail.y() + 4 + barHeight + 11, railWidth - 6, 3));

    const QRectF right(rail.right() + 4, inner.y(), inner.right() - rail.right() - 4, inner.height());
    const auto rows = split(right.height(), {3, 2}, 4);
    const QRectF top(right.x(), right.y(), right.width(), rows[0]);
    const QRectF bottom(right.x(), top.bottom() + 4, right.width(), rows[1]);
    if (!kinetic) {
        // The clamp keeps the rounding visible for square skins and small enough for this block in
        // very round ones.
        b.box(top, c(s.surfaceRaised), std::clamp(s.cardRadius, 2.0, 6.0));
        // Positions from the bottom subtract the inset first and then the box's own height, here 5
        // and 6. The later blocks follow the same pattern.
        b.box(QRectF(top.x() + 5, top.bottom() - 5 - 6, 24, 6), c(s.accent), 2);
        // With a width of 90 the two gaps leave 84, so each card is 28 wide and x advances by 31.
        const auto cards = split(bottom.width(), {1, 1, 1}, kGap);
        double x = bottom.x();
        for (double w : cards) {
            b.box(QRectF(x, bottom.y(), w, bottom.height()), c(s.surface), 2);
            x += w + kGap;
        }
        return;
    }
    // From here on only the kinetic layout is built: two tiles at 5:4 in place of the single large
    // block.
    const auto tiles = split(top.width(), {5, 4}, 4);
    const QRectF large(top.x(), top.y(), tiles[0], top.height());
    const QRectF small(large.right() + 4, top.y(), tiles[1], top.height());
    b.framed(large, c(s.surfaceRaised), 6);
    b.box(QRectF(large.x() + 5, large.bottom() - 5 - 4, 14, 4), c(s.accent), 2);
    b.framed(small, c(s.surface), 6);
    b.box(QRectF(small.right() - 5 - 6, small.y() + 5, 6, 3), c(s.success), 1.5);
    const auto cards = split(bottom.width(), {1, 1, 1}, kGap);
    double x = bottom.x();
    for (double w : cards) {
        b.framed(QRectF(x, bottom.y(), w, bottom.height()), c(s.surface), 4);
        x += w + kGap;
    }
}

void cinemaProgram(Builder &b, QRectF inner) {
    const auto &s = b.s;
    const QRectF bar(inner.x(), inner.y(), inner.width(), 11);
    b.box(bar, c(s.surface));
    b.box(QRectF(bar.x(), bar.bottom() - 1, bar.width(), 1), c(s.hairline));
    b.box(QRectF(bar.x() + 3, bar.y() + 4, 14, 3), c(s.textPrimary));
    // Counted from the right edge: margin 3, the muted bar's 8, a gap of 3, then this bar's own
    // 10. It therefore ends 3 before the muted bar drawn next.
    b.box(QRectF(bar.right() - 3 - 8 - 3 - 10, bar.y() + 4.5, 10, 2), c(s.accent));
    b.box(QRectF(bar.right() - 3 - 8, bar.y() + 4.5, 8, 2), c(s.textMuted));
    const QRectF body(inner.x(), bar.bottom() + 4, inner.width(), inner.bottom() - bar.bottom() - 4);
    const auto columns = split(body.width(), {6, 4}, 4);
    const QRectF feature(body.x(), body.y(), columns[0], body.height());
    b.framed(feature, c(s.surfaceRaised), 2);
    // Sits above the accent block: inset 5, that block's height 5, a gap of 3 and its own height 3
    // put its top 16 above the bottom.
    b.box(QRectF(feature.x() + 5, feature.bottom() - 5 - 5 - 3 - 3, 26, 3), c(s.textPrimary));
    b.box(QRectF(feature.x() + 5, feature.bottom() - 5 - 5, 16, 5), c(s.accent));
    const QRectF column(feature.right() + 4, body.y(), columns[1], body.height());
    const auto boxes = split(column.height(), {1, 1}, kGap);
    b.framed(QRectF(column.x(), column.y(), column.width(), boxes[0]), c(s.surface), 0);
    b.framed(QRectF(column.x(), column.y() + boxes[0] + kGap, column.width(), boxes[1]), c(s.surface), 0);
}

void broadcastDeck(Builder &b, QRectF inner) {
    const auto &s = b.s;
    const QRectF bar(inner.x(), inner.y(), inner.width(), 11);
    b.box(bar, c(s.backgroundDeep));
    // The accent strip and the hairline lie inside the bar, so they have to be added after it.
    b.box(QRectF(bar.x(), bar.y(), bar.width(), 2), c(s.accent));
    b.box(QRectF(bar.x(), bar.bottom() - 1, bar.width(), 1), c(s.hairline));
    b.box(QRectF(bar.x() + 3, bar.y() + 5, 16, 3), alpha(s.textPrimary, 0.85));
    b.box(QRectF(bar.right() - 3 - 5, bar.y() + 4, 5, 5), c(s.success), 2.5);
    const QRectF body(inner.x(), bar.bottom() + 4, inner.width(), inner.bottom() - bar.bottom() - 4);
    const auto columns = split(body.width(), {4, 6}, 4);
    const QRectF queue(body.x(), body.y(), columns[0], body.height());
    const auto rows = split(queue.height(), {1, 1, 1}, kGap);
    double y = queue.y();
    for (size_t i = 0; i < rows.size(); ++i) {
        b.box(QRectF(queue.x(), y, queue.width(), rows[i]), c(s.surface));
        // Only the first row is marked, and the strip comes after its row because it overlaps the
        // row's left edge.
        if (i == 0) b.box(QRectF(queue.x(), y, 2.5, rows[i]), c(s.accent));
        y += rows[i] + kGap;
    }
    const QRectF monitor(queue.right() + 4, body.y(), columns[1], body.height());
    b.framed(monitor, c(s.surfaceRaised), 2);
    b.box(QRectF(monitor.x() + 5, monitor.bottom() - 5 - 4, 14, 4), c(s.accent), 1);
    b.box(QRectF(monitor.x() + 5 + 14 + 3, monitor.bottom() - 5 - 4, 10, 4), c(s.success), 1);
}

void ambientStage(Builder &b, QRectF inner) {
    const auto &s = b.s;
    b.box(QRectF(inner.center().x() - 23, inner.y(), 46, 7), alpha(s.surface, 0.78), 3.5);
    // The 11 is the pill's height of 7 plus a gap of 4, taken from the height as well as added to
    // the top.
    const QRectF body(inner.x(), inner.y() + 7 + 4, inner.width(), inner.height() - 11);
    const auto columns = split(body.width(), {5, 5}, 4);
    // Centres the pair as one block: a bar of 4, a gap of 4 and a button of 6 make 14, so the top
    // lies 7 above the middle. The button then starts 8 below the bar's top.
    const double lineY = body.center().y() - (4 + 4 + 6) / 2.0;
    // The bar shrinks once the column is narrower than 30; at 53, the column of a 120-wide
    // miniature, it keeps its full 28.
    b.box(QRectF(body.x() + 2, lineY, std::min(28.0, columns[0] - 2), 4), c(s.textPrimary), 2);
    b.box(QRectF(body.x() + 2, lineY + 8, std::min(18.0, columns[0] - 2), 6), c(s.accent), 3);
    b.box(QRectF(body.x() + columns[0] + 4, body.y(), columns[1], body.height()), c(s.surfaceRaised), 8);
}

} // namespace

Schematic schematicFor(const ui::AppSkin &skin, QSizeF size) {
    Schematic out;
    out.clipRadius = std::clamp(skin.cardRadius, 2.0, 12.0);
    out.background = c(skin.background);
    // A skin without card borders still gets an outline, taken faintly from its text colour.
    out.frame = skin.cardBorderWidth > 0 ? c(skin.hairline) : alpha(skin.textPrimary, 0.12);
    Builder b{skin, {}};
    // A side of 10 or less leaves an inner length of 0, not a negative one.
    const QRectF inner(kPad, kPad, std::max(0.0, size.width() - 2 * kPad), std::max(0.0, size.height() - 2 * kPad));
    switch (skin.preset) {
    case ui::AppThemePreset::classic: classicOrKinetic(b, inner, false); break;
    case ui::AppThemePreset::kineticHub: classicOrKinetic(b, inner, true); break;
    case ui::AppThemePreset::cinemaProgram: cinemaProgram(b, inner); break;
    case ui::AppThemePreset::broadcastDeck: broadcastDeck(b, inner); break;
    case ui::AppThemePreset::ambientStage:
        out.glow = true;
        out.glowColor = alpha(skin.accentBright, 0.48);
        ambientStage(b, inner);
        break;
    }
    out.shapes = std::move(b.shapes);
    return out;
}

void paintSchematic(QPainter &painter, const Schematic &schematic, QSizeF size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A pen 1 wide is centred on its path, so the half-pixel inset makes the frame cover whole
    // pixels and stay inside the item.
    const QRectF box(0.5, 0.5, size.width() - 1, size.height() - 1);
    QPainterPath clip;
    clip.addRoundedRect(box, schematic.clipRadius, schematic.clipRadius);
    painter.setClipPath(clip);
    painter.fillRect(QRectF(QPointF(0, 0), size), schematic.background);
    if (schematic.glow) {
        // Alignment (0.35, −0.35) and radius 1.1 of the box's half-extent.
        const QPointF centre(size.width() / 2 * (1 + 0.35), size.height() / 2 * (1 - 0.35));
        // For 120 x 80 the centre is (81, 26) and the radius 44. The shorter side sets the radius,
        // so the glow stays a circle.
        QRadialGradient glow(centre, 1.1 * std::min(size.width(), size.height()) / 2);
        glow.setColorAt(0, schematic.glowColor);
        // A radial gradient continues its last colour past the radius, so ending on the background
        // colour leaves the rest of the fill as it was.
        glow.setColorAt(1, schematic.background);
        painter.fillRect(QRectF(QPointF(0, 0), size), glow);
    }
    for (const SchematicShape &shape : schematic.shapes) {
        // Set for every shape, as the pen would otherwise carry over from the shape before.
        painter.setPen(shape.border.isValid() ? QPen(shape.border, shape.borderWidth) : QPen(Qt::NoPen));
        painter.setBrush(shape.fill);
        if (shape.radius > 0)
            painter.drawRoundedRect(shape.rect, shape.radius, shape.radius);
        else
            painter.drawRect(shape.rect);
    }
    // The clip follows the same path as the frame and would cut off the outer half of its line, so
    // it has to go first.
    painter.setClipping(false);
    painter.setPen(QPen(schematic.frame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, schematic.clipRadius, schematic.clipRadius);
    painter.restore();
}

ThemeSchematicItem::ThemeSchematicItem(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ThemeSchematicItem::setPreset(int preset) {
    // Clamping comes before the comparison, so an out-of-range value is stored as the nearest
    // preset, and repeating it emits nothing.
    preset = std::clamp(preset, 0, int(ui::AppThemePreset::kineticHub));
    if (preset == m_preset) return;
    m_preset = preset;
    // `changed` serves QML bindings only; the repaint has to be asked for separately with
    // update().
    Q_EMIT changed();
    update();
}

void ThemeSchematicItem::setDark(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    Q_EMIT changed();
    update();
}

void ThemeSchematicItem::paint(QPainter *painter) {
    const ui::AppSkin &skin = ui::AppSkin::of(ui::AppThemePreset(m_preset), m_dark ? ui::Brightness::dark : ui::Brightness::light);
    const QSizeF size(width(), height());
    paintSchematic(*painter, schematicFor(skin, size), size);
}

} // namespace tavro::app
