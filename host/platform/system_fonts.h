#pragma once
// The system fonts as the UI engine sees them. Qt reads fontconfig's font list once, when it first needs
// fonts, and offers no way to read it again; fonts installed later are handed to it one file at a time
// as application fonts, which is what it offers for fonts that appear while it runs. A font removed while
// the program runs stays listed until the next start (its file is gone, so text falls back when it is
// drawn anew).

#include <QSet>
#include <QString>
#include <QStringList>

namespace ostrel::platform {

// The folders fontconfig reads fonts from: the configured ones, existing or not, and the subfolders of
// those it has scanned.
QStringList fontconfigFontDirectories();

class SystemFonts {
public:
    // Remembers the font files of fontconfig's current configuration, the one the UI engine reads its
    // font list from.
    SystemFonts();

    // Reads fontconfig's font list afresh from the font folders and registers the font files that
    // appeared since the last look with the UI engine. Returns the families registered, sorted.
    QStringList reload();

private:
    QSet<QString> m_known;
};

} // namespace ostrel::platform
