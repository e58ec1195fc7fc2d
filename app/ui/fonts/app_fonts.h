#pragma once
// The theme font families ship beside the application (data/fonts), with the skins' family names
// ("SpaceGrotesk") mapped to the names inside the files ("Space Grotesk") and every family backed by Inter
// and the CJK fallback, so Chinese and Vietnamese text renders in every preset. A start loads only the
// families its preset draws with (reading a font file costs a few milliseconds); another preset's
// families are loaded when it is chosen.

#include "core/logger.h"

#include <QString>
#include <QStringList>

namespace tavro::app::ui {

struct FontSetupReport {
    int filesLoaded = 0;
    QStringList missingFamilies;  // skin families with no font file; they render in the fallback
};

// Loads every font file in `directory` that is not loaded yet and registers the substitutions. The report
// counts every file loaded so far.
FontSetupReport registerAppFonts(const QString &directory, const Logger &log);

// Loads the files of the skin families `skinFamilies` (for example a skin's display, body and mono
// families), of Inter, which stands in for every family, and of no skin family (the icon font), unless
// they are loaded already. Every family's substitutions are registered at the first call, so a family
// loaded later is drawn with its own face from then on. GUI thread only.
FontSetupReport registerAppFonts(const QString &directory, const Logger &log, const QStringList &skinFamilies);

// The substitution list of a skin family: the names its loaded files report, its usual name inside font
// files, then the CJK fallback.
QStringList substitutesFor(const QString &skinFamily, const QStringList &loadedNames = {});

} // namespace tavro::app::ui
