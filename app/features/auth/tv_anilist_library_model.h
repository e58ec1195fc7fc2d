#pragma once
// The AniList library's view model (`TvAnilistLibraryScreen`): the linked account's anime list, one list
// status at a time, as a grid of cells with the watched progress and the score; "+1 Ep" marks the next
// episode watched, a cell opens its title, Refresh reloads the whole list. Without a linked account the
// screen offers the link screen instead. The list state loads and refreshes itself; this model only
// follows it and adds the forced refresh.
//
// QML creates it with the run's account screens (`TvAnilistLibraryModel { screens: … }`); the library
// hub mounts the screen as a tab.

#include "features/auth/anilist_entry_list_model.h"
#include "features/auth/account_screens.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>

namespace tavro::app {

// The texts of the library, as plain functions of the language.
struct AnilistLibraryTexts {
    // 8.0 → "8", 7.5 → "7.5", 7.25 → "7.3" (one decimal, rounded, when there is a fraction).
    static QString formatScore(double score);
    // "Ep 3 / 12"; a missing progress counts as 0, a missing total shows "?".
    static QString progressText(const ui::AppLocalizations &l10n, std::optional<int> progress,
                                std::optional<int> totalEpisodes);
    // "1 Title", "3 Titles", "3 nội dung", "3 部作品".
    static QString countText(const ui::AppLocalizations &l10n, int count);
    // The grid's columns for the first-column rule: the width divided by 278, rounded up, at least 1.
    static int columnCount(double width);
};

class TvAnilistLibraryModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *screens READ screensObject WRITE setScreensObject NOTIFY screensChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY changed)
    Q_PROPERTY(QString viewerName READ viewerName NOTIFY changed)
    Q_PROPERTY(int selectedStatus READ selectedStatus NOTIFY changed)
    Q_PROPERTY(QStringList statusLabels READ statusLabels NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "spinner", "empty" or "grid".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QObject *entries READ entries CONSTANT)

public:
    explicit TvAnilistLibraryModel(QObject *parent = nullptr);
    explicit TvAnilistLibraryModel(AccountScreens &screens, QObject *parent = nullptr);
    ~TvAnilistLibraryModel() override;

    QObject *screensObject() const { return m_screens; }
    void setScreensObject(QObject *screens);

    bool linked() const;
    QString viewerName() const;
    int selectedStatus() const { return m_selected; }
    AniListListStatus status() const { return kAniListListStatuses[size_t(m_selected)]; }
    QStringList statusLabels() const;
    QString countText() const;
    bool loading() const;
    QString body() const;
    QString emptyText() const;
    AnilistEntryListModel *entries() const { return m_entries; }
    // The entries of the selected status as the grid shows them (none while not linked).
    const QList<AniListMediaEntry> &shownEntries() const { return m_shown; }

    // A status tab: shows that status (nothing is loaded).
    Q_INVOKABLE void selectStatus(int index);
    // The Refresh button: the whole list, forced; nothing while a load runs.
    Q_INVOKABLE void refresh();
    // "+1 Ep" of the cell at `row`.
    Q_INVOKABLE void scrobbleNext(int row);
    // The poster card of the cell at `row`: the title's page.
    Q_INVOKABLE void openDetail(int row);
    // "Connect AniList" of the unlinked layout: the link screen (its answer is not awaited).
    Q_INVOKABLE void openLink();
    Q_INVOKABLE int columnCount(double width) const { return AnilistLibraryTexts::columnCount(width); }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void screensChanged();
    void changed();

private:
    void attach();
    void rebuild();
    const AniListMediaEntry *entryAt(int row) const;

    QPointer<AccountScreens> m_screens;
    AnilistEntryListModel *m_entries;
    QList<AniListMediaEntry> m_shown;
    int m_selected = 0;
    bool m_complete = true;
    Subscription m_auth, m_list;
    QMetaObject::Connection m_language;
};

} // namespace tavro::app
