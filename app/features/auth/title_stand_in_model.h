#pragma once
// The page a title of the AniList library opens while the application has no title page of its own: the
// title's poster, name and overview, and its AniList button (connect, add, or the entry's status with
// progress and score), which opens the link screen or the entry dialog.

#include "features/auth/account_page_model.h"
#include "features/auth/account_screens.h"

#include <optional>

namespace tavro::app {

// The AniList button's text for a linked title with an entry: "Watching · 3/12 · ★ 8.0" (the score part
// only above 0; a missing status counts as watching, a missing total shows "?").
QString anilistEntrySummary(const AniListMediaEntry &entry, std::optional<int> totalEpisodes,
                            const QString &languageCode);

class TitleStandInModel final : public AccountPageModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString overview READ overview CONSTANT)
    Q_PROPERTY(QString posterUrl READ posterUrl CONSTANT)
    Q_PROPERTY(QString anilistText READ anilistText NOTIFY changed)
    Q_PROPERTY(QString anilistIcon READ anilistIcon NOTIFY changed)
    Q_PROPERTY(bool onList READ onList NOTIFY changed)

public:
    TitleStandInModel(AccountScreens &screens, MediaItem item, QObject *parent = nullptr);
    ~TitleStandInModel() override;

    QString title() const { return m_item.title; }
    QString overview() const { return m_item.overview; }
    QString posterUrl() const { return m_item.posterUrl(); }
    QString anilistText() const;
    QString anilistIcon() const;
    bool onList() const;

    Q_INVOKABLE void pressAnilist();

Q_SIGNALS:
    void changed();

private:
    std::optional<AniListMediaEntry> entry() const;
    bool linked() const;

    AccountScreens &m_screens;
    MediaItem m_item;
    Subscription m_auth, m_list;
};

} // namespace tavro::app
