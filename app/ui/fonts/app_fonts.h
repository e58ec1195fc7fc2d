#pragma once
// The theme font families ship beside the application (data/fonts): loaded once at start-up, with the
// skins' family names ("SpaceGrotesk") mapped to the names inside the files ("Space Grotesk") and every
// family backed by the CJK fallback, so Chinese and Vietnamese text renders in every preset.

#include "core/logger.h"

#include <QString>
#include <QStringList>

namespace tavro::app::ui {

struct FontSetupReport {
    int filesLoaded = 0;
    QStringList missingFamilies;  // skin families with no font file; they render in the fallback
};

// Loads every font file in `directory` and registers the substitutions; later calls do nothing and return
// the first report.
FontSetupReport registerAppFonts(const QString &directory, const Logger &log);

// The substitution list of a skin family: the names its loaded files report, its usual name inside font
// files, then the CJK fallback.
QStringList substitutesFor(const QString &skinFamily, const QStringList &loadedNames = {});

} // namespace tavro::app::ui
