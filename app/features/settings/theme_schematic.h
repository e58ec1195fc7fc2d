#pragma once
// The theme miniature: a schematic of a preset's layout drawn only in that preset's skin colours, one
// silhouette per preset (QML type `ThemeSchematic { preset; dark }`). The shapes are a plain function of
// the skin and the size, so they are tested without a window.

#include "ui/theme/app_skin.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>

#include <vector>

class QPainter;

namespace tavro::app {

struct SchematicShape {
    QRectF rect;
    double radius = 0;
    QColor fill;
    QColor border;  // invalid: none
    double borderWidth = 0;
    bool operator==(const SchematicShape &) const = default;
};

struct Schematic {
    double clipRadius = 0;
    QColor background;
    QColor frame;
    // ambientStage only: a radial glow centred at (0.35, −0.35) of the box, radius 1.1, from `glow` to
    // the background.
    bool glow = false;
    QColor glowColor;
    std::vector<SchematicShape> shapes;
};

Schematic schematicFor(const ui::AppSkin &skin, QSizeF size);
void paintSchematic(QPainter &painter, const Schematic &schematic, QSizeF size);

class ThemeSchematicItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int preset READ preset WRITE setPreset NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)

public:
    explicit ThemeSchematicItem(QQuickItem *parent = nullptr);
    int preset() const { return m_preset; }
    void setPreset(int preset);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    int m_preset = 0;
    bool m_dark = true;
};

} // namespace tavro::app
