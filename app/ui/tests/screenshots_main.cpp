// Renders the splash at fixed times, the brand marks and a swatch page per preset and brightness to PNG
// files named ui_*.png, so the look can be reviewed without a display: tavro_ui_screenshots [output folder]
// (`make screenshots` runs it into build/release/screenshots).

#include "ui/brand/brand_geometry.h"
#include "ui/fonts/app_fonts.h"
#include "ui/l10n/app_localizations.h"
#include "ui/splash/splash_painter.h"
#include "ui/theme/app_skin.h"
#include "ui/theme/theme_controller.h"

#include "core/logger.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace tavro::app::ui;

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Gives names such as kineticHub_light. Both parts are needed: with the preset alone, the dark and
// light pages would overwrite each other's file.
QString skinName(const AppSkin &s) {
    return q(presetName(s.preset)) + (s.brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

// Sizes are in pixels, not points, so text set at fixed pixel positions in the pages below keeps
// its proportions whatever the screen's DPI.
QFont fontOf(std::string_view family, int px, QFont::Weight weight) {
    QFont f(q(family));
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// A failed write is printed and returned rather than ending the run; main gathers the results into
// its exit code. QImage takes the format from the .png suffix added here.
bool save(const QImage &image, const QDir &dir, const QString &name) {
    const QString path = dir.filePath(QStringLiteral("ui_") + name + QStringLiteral(".png"));
    const bool ok = image.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The point is the text baseline, not its top. The font is set first because the second part is
// placed by measuring the first part's advance in that same font.
void drawWordmark(QPainter &p, QPointF baseline, const AppSkin &s, int px) {
    p.setFont(fontOf(s.displayFont, px, QFont::Black));
    p.setPen(s.textPrimary.toQColor());
    p.drawText(baseline, QStringLiteral("Tavro"));
    const double w = p.fontMetrics().horizontalAdvance(QStringLiteral("Tavro"));
    p.setPen(s.accent.toQColor());
    p.drawText(baseline + QPointF(w, 0), QStringLiteral("TV"));
}

QImage brandSheet() {
    // Room for ten rows of 90 pixels and 20 to spare; an eleventh skin would be cut off at the
    // bottom.
    QImage image(1200, 10 * 90 + 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    int y = 10;
    for (const AppSkin &s : kSkins) {
        // The band starts 10 above y, so the first covers 0 to 90 and the next begins exactly
        // where it ends.
        p.fillRect(QRect(0, y - 10, 1200, 90), s.background.toQColor());
        for (int i = 0; i < 3; ++i) {
            // Sizes 24, 48 and 72, each centred on a 70 pixel line: the smallest sits 23 below y,
            // the largest 1 above it.
            const double size = 24 + 24 * i;
            p.save();
            p.translate(20 + i * 90, y + (70 - size) / 2);
            brand::paintVectorMark(p, size, size, s.accent, s.accentDeep, s.onAccent);
            p.restore();
        }
        drawWordmark(p, QPointF(300, y + 50), s, 40);
        p.setFont(fontOf(s.bodyFont, 13, QFont::DemiBold));
        p.setPen(s.textSecondary.toQColor());
        p.drawText(QPointF(560, y + 44), AppLocalizations(Language::en).splashTagline().toUpper() + QStringLiteral("  ·  ") +
                                              AppLocalizations(Language::vi).splashTagline().toUpper() + QStringLiteral("  ·  ") +
                                              AppLocalizations(Language::zh).splashTagline());
        y += 90;
    }
    return image;
}

QImage swatchPage(const AppSkin &s) {
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the whole page before anything else is drawn, since a new QImage starts with undefined
    // pixels.
    p.fillRect(image.rect(), s.background.toQColor());
    p.setFont(fontOf(s.displayFont, 36, QFont::Bold));
    p.setPen(s.textPrimary.toQColor());
    p.drawText(QPointF(40, 64), q(presetDisplayName(s.preset)) +
                                    (s.brightness == Brightness::dark ? QStringLiteral(" · dark") : QStringLiteral(" · light")));
    // Each name is both the label under its swatch and the key given to skinRole, so it must be
    // one that skinRole knows: the result is dereferenced directly. The loop's 16 has to match the
    // number of names.
    static constexpr const char *kRoles[] = {"background", "backgroundDeep", "surface", "surfaceRaised",
                                             "accent", "accentDeep", "accentBright", "onAccent",
                                             "success", "live", "highlight", "textPrimary",
                                             "textSecondary", "textMuted", "hairline", "focusRing"};
    for (int i = 0; i < 16; ++i) {
        // Eight swatches to a row: i = 10 falls in column 2 of the second row, at x 340, y 230.
        const QRectF cell(40 + (i % 8) * 150, 100 + (i / 8) * 130, 136, 80);
        const Argb colour = *skinRole(s, QString::fromLatin1(kRoles[i]));
        p.setPen(QPen(s.hairline.toQColor(), 1));
        p.setBrush(colour.toQColor());
        p.drawRoundedRect(cell, s.cardRadius, s.cardRadius);
        p.setFont(fontOf(kMonoFont, 11, QFont::Normal));
        p.setPen(s.textSecondary.toQColor());
        p.drawText(cell.bottomLeft() + QPointF(0, 16), QString::fromLatin1(kRoles[i]));
        // Eight hex digits with alpha first, zero-padded so that a small alpha keeps its place:
        // classic dark's hairline reads 1AFFFFFF.
        p.drawText(cell.bottomLeft() + QPointF(0, 30), QStringLiteral("%1").arg(colour.value, 8, 16, QLatin1Char('0')).toUpper());
    }
    // Type: display, body and mono in the skin's families, with CJK and Vietnamese through the fallbacks.
    p.setPen(s.textPrimary.toQColor());
    p.setFont(fontOf(s.displayFont, 30, QFont::Black));
    p.drawText(QPointF(40, 420), QStringLiteral("Display — Cinematic 影院级 Điện ảnh"));
    p.setFont(fontOf(s.bodyFont, 18, QFont::Normal));
    p.drawText(QPointF(40, 456), QStringLiteral("Body — Trải nghiệm phát trực tuyến điện ảnh · 影院级流媒体体验"));
    p.setFont(fontOf(kMonoFont, 16, QFont::Normal));
    p.setPen(s.textSecondary.toQColor());
    p.drawText(QPointF(40, 488), QStringLiteral("Mono — 01:23:45 / 02:10:00  1080p"));
    // Shapes: a card, a control, and a focused card with the skin's scale and ring.
    const QRectF card(40, 520, 200, 150);
    p.setBrush(s.surface.toQColor());
    // A QPen of width 0 still draws a one pixel line, so a skin without a card border needs NoPen.
    p.setPen(s.cardBorderWidth > 0 ? QPen(s.hairline.toQColor(), s.cardBorderWidth) : Qt::NoPen);
    p.drawRoundedRect(card, s.cardRadius, s.cardRadius);
    const QRectF control(280, 560, 180, 48);
    // Caps the radius at half the height: a skin value of 999 becomes 24 here, which gives a pill
    // shape.
    const double controlRadius = std::min(s.controlRadius, control.height() / 2);
    p.setBrush(s.accent.toQColor());
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(control, controlRadius, controlRadius);
    p.setPen(s.onAccent.toQColor());
    p.setFont(fontOf(s.bodyFont, 16, QFont::DemiBold));
    p.drawText(control, Qt::AlignCenter, QStringLiteral("Play"));
    p.save();
    const QRectF focused(520, 520, 200, 150);
    // Moves the origin to the card's centre and back around the scaling, so the card grows evenly
    // on all sides. At 1.08 its width goes from 200 to 216 and its centre stays put.
    p.translate(focused.center());
    p.scale(s.focusScale, s.focusScale);
    p.translate(-focused.center());
    // Painted before the card, which then covers its middle. Shifted down 4 and widened by 4, it
    // shows 4 pixels at each side and 8 below, before scaling.
    if (s.focusGlow) {
        p.setBrush(QColor(0, 0, 0, 60));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(focused.translated(0, 4).adjusted(-4, -4, 4, 4), s.cardRadius + 4, s.cardRadius + 4);
    }
    p.setBrush(s.surfaceRaised.toQColor());
    p.setPen(QPen(s.focusRing.toQColor(), s.focusBorderWidth));
    p.drawRoundedRect(focused, s.cardRadius, s.cardRadius);
    p.restore();
    return image;
}

} // namespace

int main(int argc, char **argv) {
    // Must come before QGuiApplication is constructed, which loads the platform plugin. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir dir;
    if (!dir.mkpath(outDir)) return 1;
    // Only after mkpath, which resolves a relative path against the current QDir; the other way
    // round would nest the folder inside itself.
    dir.setPath(outDir);
    tavro::app::Logger log;
    // Needs the application object, and has to precede the first drawing so that text finds its
    // families. Missing families are reported but don't change the exit code.
    const FontSetupReport fonts = registerAppFonts(QStringLiteral(TAVRO_FONTS_DIR), log);
    std::printf("fonts: %d file(s) loaded; missing: %s\n", fonts.filesLoaded,
                fonts.missingFamilies.isEmpty() ? "none" : qPrintable(fonts.missingFamilies.join(QStringLiteral(", "))));

    bool ok = true;
    const AppSkin &classic = AppSkin::of(AppThemePreset::classic, Brightness::dark);
    for (double t : {0.05, 0.15, 0.3, 0.42, 0.5, 0.6, 0.75, 0.9}) {
        QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        splash::paintSplash(p, image.size(), t, classic, AppLocalizations().splashTagline());
        // Ends painting before the image is saved, as the painter is still in scope.
        p.end();
        // The &= always evaluates save, so one failure doesn't stop the later images. Time 0.05
        // becomes splash_t005, and the padding keeps the files in time order.
        ok &= save(image, dir, QStringLiteral("splash_t%1").arg(int(t * 100), 3, 10, QLatin1Char('0')));
    }
    for (const AppSkin &s : {AppSkin::of(AppThemePreset::kineticHub, Brightness::light),
                             AppSkin::of(AppThemePreset::cinemaProgram, Brightness::dark)}) {
        QImage image(480, 800, QImage::Format_ARGB32_Premultiplied);  // compact portrait
        image.fill(Qt::black);
        QPainter p(&image);
        splash::paintSplash(p, image.size(), 0.6, s, AppLocalizations(Language::zh).splashTagline());
        p.end();
        ok &= save(image, dir, QStringLiteral("splash_t060_") + skinName(s));
    }
    ok &= save(brandSheet(), dir, QStringLiteral("brand_marks"));
    for (const AppSkin &s : kSkins) ok &= save(swatchPage(s), dir, QStringLiteral("swatches_") + skinName(s));
    return ok ? 0 : 1;
}
