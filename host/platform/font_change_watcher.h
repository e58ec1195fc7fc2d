#pragma once
// Notices fonts being installed or removed while the program runs. The desktop has no "fonts changed"
// broadcast on X11, so the font folders themselves are watched: every folder fontconfig reads, with its
// subfolders, and for a folder that does not exist yet (the user's ~/.local/share/fonts usually) its
// nearest existing parent, so the folder is picked up when it is created.
//
// Installing fonts is a burst of file operations (a folder, several files, each written over time), and
// a folder watch sees a file appear, not its contents being written. One report follows a burst, once
// the changed folders have had no file modified for the quiet interval: a font still being copied would
// otherwise be scanned half-written, and fontconfig would cache the folder without it.

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ostrel::platform {

struct FontWatchLimits {
    int quietMs = 500;          // the changed folders must have been quiet this long ...
    int maxDelayMs = 10000;     // ... but a burst is reported at the latest this long after it began
    int maxDirectories = 2048;  // folders watched at most: inotify watches are a per-user resource
};

class FontChangeWatcher final : public QObject {
    Q_OBJECT
public:
    // `fontDirectories`: the folders fonts are read from, existing or not (absolute paths).
    explicit FontChangeWatcher(const QStringList &fontDirectories, FontWatchLimits limits = {},
                               QObject *parent = nullptr);

    QStringList watchedDirectories() const { return m_watcher.directories(); }

Q_SIGNALS:
    // Fonts were added to, changed in or removed from a font folder.
    void fontsChanged();

private:
    void onDirectoryChanged(const QString &path);
    void onQuiet();
    // Watches the existing font folders and the parents of the missing ones; returns the font folders
    // that exist now but did not at the last look.
    QSet<QString> refreshWatches();
    bool isFontDirectory(const QString &path) const;
    bool modifiedRecently(const QSet<QString> &directories) const;

    QStringList m_roots;
    FontWatchLimits m_limits;
    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QElapsedTimer m_burst;
    QSet<QString> m_fontDirectories;  // existing font folders at the last look
    QSet<QString> m_changed;          // folders changed since the last report
};

} // namespace ostrel::platform
