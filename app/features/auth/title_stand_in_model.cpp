/*
 * Backs a title page whose AniList button changes with the account and list state. The button's
 * text, icon and press action are worked out on each call from that shared state and the fixed
 * media item, so nothing derived is stored here. Changes of account, list or language only emit
 * changed(), after which bound properties read the getters again.
 */
#include "features/auth/title_stand_in_model.h"

#include "core/async.h"

namespace tavro::app {

QString anilistEntrySummary(const AniListMediaEntry &entry, std::optional<int> totalEpisodes,
                            const QString &languageCode) {
    QString text = anilistStatusLabel(entry.status.value_or(AniListListStatus::current), languageCode);
    text += QStringLiteral(" · ") + QString::number(entry.progress.value_or(0)) + QLatin1Char('/') +
            (totalEpisodes ? QString::number(*totalEpisodes) : QStringLiteral("?"));
    if (entry.score && *entry.score > 0) text += QStringLiteral(" · ★ ") + QString::number(*entry.score, 'f', 1);
    return text;
}

TitleStandInModel::TitleStandInModel(AccountScreens &screens, MediaItem item, QObject *parent)
    : AccountPageModel(screens.container().navigator(), parent), m_screens(screens), m_item(std::move(item)) {
    // The old and new states passed in go unused, since the getters fetch the current value
    // themselves.
    m_auth = screens.anilistAuth().listen([this](const AniListAuthState &, const AniListAuthState &) { Q_EMIT changed(); });
    m_list = screens.anilistList().state().listen([this](const AniListListState &, const AniListListState &) {
        Q_EMIT changed();
    });
    connect(&screens.l10n(), &ui::LocalizationState::changed, this, &TitleStandInModel::changed);
}

TitleStandInModel::~TitleStandInModel() = default;

bool TitleStandInModel::linked() const { return m_screens.anilistAuth().value().isLinked(); }

std::optional<AniListMediaEntry> TitleStandInModel::entry() const {
    // While unlinked there is no entry, whatever the list state holds, so onList() is false as
    // well.
    if (!linked()) return std::nullopt;
    return m_screens.anilistList().value().entryFor(m_item.id);
}

bool TitleStandInModel::onList() const { return entry().has_value(); }

QString TitleStandInModel::anilistText() const {
    const ui::AppLocalizations &t = m_screens.l10n().current();
    if (!linked()) return t.anilistConnect();
    const auto current = entry();
    if (!current) return t.anilistTitleAdd();
    return anilistEntrySummary(*current, current->totalEpisodes, t.localeName());
}

QString TitleStandInModel::anilistIcon() const {
    if (!linked()) return QStringLiteral("link");
    // An unlinked account has returned by now, so a false onList() here means a linked account
    // without this title.
    return onList() ? QStringLiteral("playlist_add_check") : QStringLiteral("playlist_add");
}

void TitleStandInModel::pressAnilist() {
    if (closed() || covered()) return;
    AppContainer &container = m_screens.container();
    if (!linked()) {
        m_screens.openAnilistLink();
        return;
    }
    // An absent entry gives the dialog neither a total nor existing values, which makes it start
    // at zero progress and offer no removal.
    const auto current = entry();
    fireAndForget(m_screens.editAnilistEntry(m_item, current ? current->totalEpisodes : std::nullopt, current),
                  container.log(), QStringLiteral("[anilist] entry dialog"));
}

} // namespace tavro::app
