// The fonts the application ships: every family a preset names is there, draws Vietnamese with its own
// face (no letter of a word taken from another family), and draws each weight with the face of that
// weight.

#include "core/logger.h"
#include "ui/fonts/app_fonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

namespace tavro::app::ui {
namespace {

struct FamilyCase {
    const char *skin;   // the name the skins use
    const char *usual;  // the name inside the font files
};

TEST(AppFonts, EachPresetFamilyDrawsVietnameseAndEveryWeightWithItsOwnFace) {
    const FontSetupReport report = registerAppFonts(QStringLiteral(TAVRO_FONTS_DIR), Logger());
    EXPECT_TRUE(report.missingFamilies.isEmpty()) << report.missingFamilies.join(QStringLiteral(", ")).toStdString();
    // Texts of the Vietnamese tables, with the letters that need the Vietnamese subset.
    const QString text = QStringLiteral("Trải nghiệm phát trực tuyến điện ảnh · Thoát khỏi TavroTV? · Danh sách của tôi · "
                                        "Truyền hình trực tiếp · ĐẶNG Ữ ỹ ỗ ằ");
    const FamilyCase families[] = {
        {"Inter", "Inter"},
        {"Newsreader", "Newsreader"},
        {"SpaceGrotesk", "Space Grotesk"},
        {"PlusJakartaSans", "Plus Jakarta Sans"},
        {"BricolageGrotesque", "Bricolage Grotesque"},
        {"BeVietnamPro", "Be Vietnam Pro"},
        {"JetBrainsMono", "JetBrains Mono"},
    };
    for (const FamilyCase &family : families) {
        SCOPED_TRACE(family.skin);
        for (const int weight : {400, 500, 700, 800}) {
            SCOPED_TRACE(weight);
            QFont font(QString::fromLatin1(family.skin));
            font.setPixelSize(20);
            font.setWeight(QFont::Weight(weight));
            const QRawFont face = QRawFont::fromFont(font);
            ASSERT_TRUE(face.isValid());
            EXPECT_EQ(face.familyName().compare(QString::fromUtf8(family.usual), Qt::CaseInsensitive), 0)
                << face.familyName().toStdString();
            EXPECT_EQ(face.weight(), weight) << face.styleName().toStdString();
            QString unsupported;
            for (const QChar c : text)
                if (!c.isSpace() && !face.supportsCharacter(c)) unsupported.append(c);
            EXPECT_TRUE(unsupported.isEmpty()) << unsupported.toStdString();
        }
    }
}

// The family a QFont of skin name `skin` is drawn with, in lower case.
QString drawnFamily(const char *skin) {
    QFont font(QString::fromLatin1(skin));
    font.setPixelSize(20);
    return QRawFont::fromFont(font).familyName().toLower();
}

TEST(AppFonts, AStartLoadsItsPresetsFamiliesAndAnotherPresetsComeWhenAskedFor) {
    const QString dir = QStringLiteral(TAVRO_FONTS_DIR);
    // A start in the broadcast deck preset: its family, Inter behind every family, and the icon font.
    const FontSetupReport first = registerAppFonts(dir, Logger(), {QStringLiteral("SpaceGrotesk")});
    EXPECT_TRUE(first.missingFamilies.isEmpty());
    EXPECT_GT(first.filesLoaded, 0);
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Space Grotesk")));
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Inter")));
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Material Icons")));
    EXPECT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Newsreader")));
    EXPECT_EQ(drawnFamily("SpaceGrotesk"), QStringLiteral("space grotesk"));
    // A family not loaded yet is drawn in Inter, not in some other font of the system.
    EXPECT_EQ(drawnFamily("Newsreader"), QStringLiteral("inter"));

    // Choosing the cinema program preset later brings its families, drawn with their own faces from then on.
    const FontSetupReport second =
        registerAppFonts(dir, Logger(), {QStringLiteral("Newsreader"), QStringLiteral("BeVietnamPro")});
    EXPECT_GT(second.filesLoaded, first.filesLoaded);
    EXPECT_EQ(drawnFamily("Newsreader"), QStringLiteral("newsreader"));
    EXPECT_EQ(drawnFamily("BeVietnamPro"), QStringLiteral("be vietnam pro"));
    EXPECT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Bricolage Grotesque")));

    // Asking again loads nothing twice; asking for everything loads the rest.
    EXPECT_EQ(registerAppFonts(dir, Logger(), {QStringLiteral("Newsreader")}).filesLoaded, second.filesLoaded);
    const FontSetupReport all = registerAppFonts(dir, Logger());
    EXPECT_TRUE(all.missingFamilies.isEmpty());
    EXPECT_EQ(drawnFamily("BricolageGrotesque"), QStringLiteral("bricolage grotesque"));
    const int files = int(QDir(dir).entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files).size());
    EXPECT_EQ(all.filesLoaded, files);
}

} // namespace
} // namespace tavro::app::ui
