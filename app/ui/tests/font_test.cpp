// The fonts the application ships: every family a preset names is there, draws Vietnamese with its own
// face (no letter of a word taken from another family), and draws each weight with the face of that
// weight.

#include "core/logger.h"
#include "ui/fonts/app_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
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

} // namespace
} // namespace tavro::app::ui
