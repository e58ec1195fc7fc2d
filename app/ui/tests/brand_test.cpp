/*
 * Checks the brand mark at three levels: the numbers from brand_geometry, the pixels
 * paintVectorMark puts into an image, and the QML lockup in a live scene. Each test builds its own
 * image or scene, so they can run in any order. The expected values are worked out for the sizes
 * passed in, so a change of proportions in the geometry has to be carried over here.
 */
#include "ui/brand/brand_geometry.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tavro::app::ui {
namespace {

// A canvas twice as high as wide shows which side each measure follows. The holes are 12 × 14,
// from 0.12 of the width and 0.07 of the height, and the bottom ones end at 166 + 14 = 180, as far
// from the edge as the top ones start.
TEST(BrandMark, VectorGeometry) {
    const auto m = brand::vectorMarkGeometry(100, 200);
    EXPECT_DOUBLE_EQ(m.frameRadius, 24);
    EXPECT_DOUBLE_EQ(m.perforationRadius, 2.5);
    EXPECT_EQ(m.perforations[0], QRectF(22, 20, 12, 14));
    EXPECT_EQ(m.perforations[2], QRectF(66, 20, 12, 14));
    EXPECT_EQ(m.perforations[4], QRectF(44, 166, 12, 14));
    EXPECT_NEAR(m.triangle[0].x(), 39.32, 1e-9);
    EXPECT_NEAR(m.triangle[0].y(), 56, 1e-9);
    EXPECT_NEAR(m.triangle[1].x(), 72.95, 1e-9);
    EXPECT_NEAR(m.triangle[1].y(), 100, 1e-9);
    EXPECT_NEAR(m.triangle[2].y(), 144, 1e-9);
}

TEST(BrandMark, PaintsFrameHolesAndTriangleInTheGivenColours) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so that it has finished with the image before pixels are read.
        QPainter p(&image);
        brand::paintVectorMark(p, 100, 100, Argb{0xFFE50914}, Argb{0xFFB81D24}, Argb{0xFFFFFFFF});
    }
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);                   // outside the rounded corner
    EXPECT_EQ(image.pixel(55, 50), 0xFFFFFFFFu);               // inside the triangle
    EXPECT_GE(qRed(image.pixel(10, 50)), 0xB8);  // between the gradient start and end...
    EXPECT_GT(qRed(image.pixel(10, 50)), qRed(image.pixel(90, 90)));  // ...darker towards the end
    // The first hole spans x 22 to 34 and y 10 to 17 at this size, so the sample lies well inside
    // it, away from smoothed edges.
    const QRgb hole = image.pixel(28, 13);
    EXPECT_GT(qGreen(hole), 0x09);  // foreground at 0.28 over the accent
    EXPECT_LT(qGreen(hole), 0xFF);
}

TEST(BrandMark, GlowAndLockupMeasures) {
    EXPECT_EQ(brand::markGlow(40, 1.5).alpha, 1);
    EXPECT_EQ(brand::markGlow(40, 0).alpha, 0);
    EXPECT_EQ(brand::markGlow(40, -1).alpha, 0);
    EXPECT_DOUBLE_EQ(brand::markGlow(40, 0.5).blurRadius, 26);
    EXPECT_DOUBLE_EQ(brand::markGlow(40, 0.5).spread, 1.6);
    // The tagline size is 0.34 of the wordmark size, held between 10 and 14: 20 would give 6.8 and
    // 50 would give 17, while 35 gives 11.9 untouched.
    EXPECT_EQ(brand::lockupMeasures(40, 20, true, true).taglineFontSize, 10);
    EXPECT_EQ(brand::lockupMeasures(40, 50, true, true).taglineFontSize, 14);
    EXPECT_NEAR(brand::lockupMeasures(40, 35, true, true).taglineFontSize, 11.9, 1e-9);
    EXPECT_EQ(brand::lockupMeasures(40, 50, true, false).taglineGap, 0);
    // The gap is 0.22 of the wordmark size, and 0 when the last argument is false.
    EXPECT_DOUBLE_EQ(brand::lockupMeasures(40, 50, true, true).taglineGap, 11);
    EXPECT_DOUBLE_EQ(brand::lockupMeasures(40, 50, true, true).markGap, 12.8);
    EXPECT_DOUBLE_EQ(brand::lockupMeasures(40, 50, false, true).markGap, 11.2);
    EXPECT_TRUE(brand::usesPicture(AppThemePreset::classic, true));
    EXPECT_FALSE(brand::usesPicture(AppThemePreset::classic, false));
    EXPECT_FALSE(brand::usesPicture(AppThemePreset::kineticHub, true));
}

TEST(BrandViews, LockupAndMarkFollowTheSkin) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            width: 600; height: 300
            TavroTvBrandLockup {
                objectName: "lockup"
                markSize: 40; wordmarkSize: 20; tagline: "Cinematic Streaming"; vertical: true
                color_: "white"
            }
            TavroTvBrandLockup { objectName: "bare"; y: 150; markSize: 40; wordmarkSize: 50 }
        })"));
    QQuickItem *lockup = scene.item(QStringLiteral("lockup"));
    ASSERT_TRUE(lockup);
    // Looks exactly two levels below the lockup, so wrapping the tagline in another item would
    // make this return null.
    auto taglineOf = [&](QQuickItem *root) -> QQuickItem * {
        for (QQuickItem *c : root->childItems())
            for (QQuickItem *cc : c->childItems())
                if (cc->objectName() == QStringLiteral("lockupTagline")) return cc;
        return nullptr;
    };
    QQuickItem *tagline = taglineOf(lockup);
    ASSERT_TRUE(tagline);
    EXPECT_EQ(tagline->property("text").toString(), QStringLiteral("CINEMATIC STREAMING"));
    EXPECT_EQ(tagline->property("color").value<QColor>().rgba(), 0x9EFFFFFFu);  // white at 0.62
    // The same limits as in the measures test: wordmark size 20 gives the lower one here, and 50
    // the upper one below.
    EXPECT_EQ(lockup->property("taglineSize").toDouble(), 10);
    QQuickItem *bare = scene.item(QStringLiteral("bare"));
    EXPECT_FALSE(taglineOf(bare)->isVisible());
    EXPECT_EQ(bare->property("taglineSize").toDouble(), 14);

    // Classic has no picture shipped: the vector mark shows, in the skin's colours, and follows a change.
    QQuickItem *mark = lockup->childItems().at(0);
    EXPECT_FALSE(mark->property("pictureShown").toBool());
    QQuickItem *painter = nullptr;
    for (QQuickItem *c : mark->childItems())
        if (c->inherits("tavro::app::ui::BrandMarkItem")) painter = c;
    ASSERT_TRUE(painter);
    EXPECT_TRUE(painter->isVisible());
    EXPECT_EQ(painter->property("gradientStart").value<QColor>().rgba(), 0xFFE50914u);
    scene.runtime().theme().setTheme(AppThemePreset::kineticHub, Brightness::dark);
    // Read straight after the theme change with no frame in between, so the colours must follow at
    // once rather than on the next paint.
    EXPECT_EQ(painter->property("gradientStart").value<QColor>().rgba(), 0xFF2E6BFFu);
    EXPECT_EQ(painter->property("gradientEnd").value<QColor>().rgba(), 0xFF1A4CD1u);
}

} // namespace
} // namespace tavro::app::ui
