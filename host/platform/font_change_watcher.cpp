#include "platform/font_change_watcher.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace ostrel::platform {

namespace {

QString cleanAbsolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The closest folder above `path` that exists; empty when even the root cannot be reached.
QString nearestExistingParent(QString path) {
    while (true) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return {};
        if (QFileInfo(parent).isDir()) return parent;
        path = parent;
    }
}

} // namespace

FontChangeWatcher::FontChangeWatcher(const QStringList &fontDirectories, FontWatchLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits) {
    for (const QString &directory : fontDirectories) {
        if (directory.isEmpty()) continue;
        const QString clean = cleanAbsolute(directory);
        if (!m_roots.contains(clean)) m_roots.append(clean);
    }
    m_quiet.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FontChangeWatcher::onDirectoryChanged);
    connect(&m_quiet, &QTimer::timeout, this, &FontChangeWatcher::onQuiet);
    refreshWatches();
}

bool FontChangeWatcher::isFontDirectory(const QString &path) const {
    for (const QString &root : m_roots)
        if (path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/")) return true;
    return false;
}

QSet<QString> FontChangeWatcher::refreshWatches() {
    QSet<QString> fontDirectories;
    QSet<QString> wanted;
    const auto full = [&] { return wanted.size() >= m_limits.maxDirectories; };
    for (const QString &root : m_roots) {
        if (full()) break;
        if (!QFileInfo(root).isDir()) {
            const QString parent = nearestExistingParent(root);
            if (!parent.isEmpty()) wanted.insert(parent);
            continue;
        }
        // fontconfig lists the subfolders it scanned as font folders of their own: walked once.
        if (fontDirectories.contains(root)) continue;
        fontDirectories.insert(root);
        wanted.insert(root);
        // Subfolders reached through links are left out: a link back up the tree would never end.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && !full()) {
            const QString directory = QDir::cleanPath(it.next());
            fontDirectories.insert(directory);
            wanted.insert(directory);
        }
    }

    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &directory : watched)
        if (!wanted.contains(directory)) gone.append(directory);
    if (!gone.isEmpty()) m_watcher.removePaths(gone);
    QStringList added;
    for (const QString &directory : std::as_const(wanted))
        if (!watched.contains(directory)) added.append(directory);
    if (!added.isEmpty()) m_watcher.addPaths(added);

    QSet<QString> appeared = fontDirectories - m_fontDirectories;
    m_fontDirectories = std::move(fontDirectories);
    return appeared;
}

void FontChangeWatcher::onDirectoryChanged(const QString &path) {
    if (m_changed.isEmpty() && !m_quiet.isActive()) m_burst.start();
    m_changed.insert(path);
    m_quiet.start(m_limits.quietMs);
}

bool FontChangeWatcher::modifiedRecently(const QSet<QString> &directories) const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &directory : directories) {
        const QFileInfoList entries =
            QDir(directory).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            // A time in the future (a clock set back, a network share) counts as recent.
            if (entry.lastModified().toUTC().msecsTo(now) < m_limits.quietMs) return true;
        }
    }
    return false;
}

void FontChangeWatcher::onQuiet() {
    // The parents of missing folders are watched too; a change there matters only when a font folder
    // appeared in it.
    QSet<QString> changed = refreshWatches();
    for (const QString &path : std::as_const(m_changed))
        if (isFontDirectory(path)) changed.insert(path);
    if (changed.isEmpty()) {
        m_changed.clear();
        return;
    }
    // Kept in the burst: a folder that appeared is not reported as new by the next look.
    m_changed = changed;
    if (m_burst.elapsed() < m_limits.maxDelayMs && modifiedRecently(changed)) {
        m_quiet.start(m_limits.quietMs);
        return;
    }
    m_changed.clear();
    Q_EMIT fontsChanged();
}

} // namespace ostrel::platform
