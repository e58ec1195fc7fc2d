/*
 * Shows the linked user's AniList entries for one selected status as rows of a grid. Account, list
 * and language changes, as well as a new selection, all lead to rebuild(), which refills m_shown
 * and the row model together so that a row number means the same entry in both. Row actions look
 * the entry up in m_shown and pass it to the list notifier or the screens object. Without a
 * screens object the getters fall back to empty or default values and the actions do nothing.
 */
#include "features/auth/tv_anilist_library_model.h"

#include "core/async.h"

#include <cmath>

namespace tavro::app {

QString AnilistLibraryTexts::formatScore(double score) {
    // Whole scores lose their decimal: 8.0 becomes "8", while 7.5 stays "7.5".
    if (std::fmod(score, 1.0) != 0) return QString::number(score, 'f', 1);
    return QString::number(qint64(score));
}

QString AnilistLibraryTexts::progressText(const ui::AppLocalizations &l10n, std::optional<int> progress,
                                          std::optional<int> totalEpisodes) {
    return l10n.text(ui::TextKey::anilistLibraryProgress,
                     {QString::number(progress.value_or(0)),
                      totalEpisodes ? QString::number(*totalEpisodes) : QStringLiteral("?")});
}

QString AnilistLibraryTexts::countText(const ui::AppLocalizations &l10n, int count) {
    // English has a singular form for one; Vietnamese and Chinese have one form.
    return l10n.text(count == 1 ? ui::TextKey::anilistLibraryCountOne : ui::TextKey::anilistLibraryCountOther,
                     {QString::number(count)});
}

int AnilistLibraryTexts::columnCount(double width) {
    // Written as a negation so that NaN, like zero and negative widths, gives one column.
    if (!(width > 0)) return 1;
    // Rounding up keeps each column at 278 or narrower once the width reaches 278: 1112 gives 4
    // columns of 278, and 1113 gives 5.
    return std::max(1, int(std::ceil(width / 278.0)));
}

TvAnilistLibraryModel::TvAnilistLibraryModel(QObject *parent)
    : QObject(parent), m_entries(new AnilistEntryListModel(this)) {}

// With the screens known from the start, this attaches at once instead of waiting for
// componentComplete().
TvAnilistLibraryModel::TvAnilistLibraryModel(AccountScreens &screens, QObject *parent)
    : QObject(parent), m_screens(&screens), m_entries(new AnilistEntryListModel(this)) {
    attach();
}

TvAnilistLibraryModel::~TvAnilistLibraryModel() = default;

void TvAnilistLibraryModel::setScreensObject(QObject *screens) {
    // An object of another type casts to null and is handled like clearing the property.
    auto *typed = qobject_cast<AccountScreens *>(screens);
    if (typed == m_screens) return;
    m_screens = typed;
    Q_EMIT screensChanged();
    // Before completion the pointer is only stored, and componentComplete() attaches once the
    // initial properties are set.
    if (m_complete) attach();
}

void TvAnilistLibraryModel::componentComplete() {
    m_complete = true;
    attach();
}

void TvAnilistLibraryModel::attach() {
    // The old subscriptions and the language connection go first, so that repeated calls neither
    // rebuild twice for one change nor keep listening to the previous screens object.
    m_auth.reset();
    m_list.reset();
    QObject::disconnect(m_language);
    if (m_screens) {
        m_auth = m_screens->anilistAuth().listen([this](const AniListAuthState &, const AniListAuthState &) { rebuild(); });
        m_list = m_screens->anilistList().state().listen(
            [this](const AniListListState &, const AniListListState &) { rebuild(); });
        m_language = connect(&m_screens->l10n(), &ui::LocalizationState::changed, this, &TvAnilistLibraryModel::rebuild);
    }
    // Runs even without screens, which empties the grid after the object was taken away.
    rebuild();
}

bool TvAnilistLibraryModel::linked() const { return m_screens && m_screens->anilistAuth().value().isLinked(); }

QString TvAnilistLibraryModel::viewerName() const {
    if (!linked()) return {};
    return m_screens->anilistAuth().value().viewer->name;
}

QStringList TvAnilistLibraryModel::statusLabels() const {
    QStringList labels;
    // Labels are also available before the screens object is set, in English.
    const QString language = m_screens ? m_screens->l10n().localeName() : QStringLiteral("en");
    for (AniListListStatus s : kAniListListStatuses) labels.append(anilistStatusLabel(s, language));
    return labels;
}

QString TvAnilistLibraryModel::countText() const {
    if (!m_screens) return {};
    return AnilistLibraryTexts::countText(m_screens->l10n().current(), int(m_shown.size()));
}

bool TvAnilistLibraryModel::loading() const { return m_screens && m_screens->anilistList().value().isLoading; }

QString TvAnilistLibraryModel::body() const {
    // Entries win over loading, so a refresh with rows on display keeps the grid and the spinner
    // appears only when there is nothing to show.
    if (!m_shown.isEmpty()) return QStringLiteral("grid");
    return loading() ? QStringLiteral("spinner") : QStringLiteral("empty");
}

QString TvAnilistLibraryModel::emptyText() const {
    if (!m_screens) return {};
    // value() returns an empty string for an index outside the list instead of failing.
    return statusLabels().value(m_selected) + QStringLiteral(" — ") +
           AnilistLibraryTexts::countText(m_screens->l10n().current(), 0);
}

void TvAnilistLibraryModel::rebuild() {
    QList<AnilistEntryCell> cells;
    // Cleared first so that an unlinked account leaves no entries behind for the row actions.
    m_shown.clear();
    if (linked()) {
        m_shown = m_screens->anilistList().value().entriesWithStatus(status());
        const ui::AppLocalizations &t = m_screens->l10n().current();
        cells.reserve(m_shown.size());
        for (const AniListMediaEntry &entry : m_shown) {
            AnilistEntryCell cell;
            cell.mediaId = entry.mediaId;
            cell.title = entry.media.title;
            cell.posterUrl = entry.media.posterUrl();
            cell.progressText = AnilistLibraryTexts::progressText(t, entry.progress, entry.totalEpisodes);
            // A missing or zero score leaves the cell's score text at its default.
            if (entry.score && *entry.score > 0) cell.scoreText = AnilistLibraryTexts::formatScore(*entry.score);
            cells.append(std::move(cell));
        }
    }
    // m_shown is already filled here, so handlers of changed() see a count and body that match the
    // new rows.
    m_entries->setRows(std::move(cells));
    Q_EMIT changed();
}

// The pointer refers into m_shown and holds only until the next rebuild(), so use it at once and
// don't store it.
const AniListMediaEntry *TvAnilistLibraryModel::entryAt(int row) const {
    if (row < 0 || row >= m_shown.size()) return nullptr;
    return &m_shown[row];
}

void TvAnilistLibraryModel::selectStatus(int index) {
    // Selecting the current status again is ignored, which spares a full reset of the rows.
    if (index < 0 || index >= int(kAniListListStatuses.size()) || index == m_selected) return;
    m_selected = index;
    rebuild();
}

void TvAnilistLibraryModel::refresh() {
    // A refresh that is already loading is not started a second time.
    if (!m_screens || !linked() || loading()) return;
    fireAndForget(m_screens->anilistList().refresh(true), m_screens->container().log(),
                  QStringLiteral("[anilist] library refresh"));
}

void TvAnilistLibraryModel::scrobbleNext(int row) {
    const AniListMediaEntry *entry = entryAt(row);
    if (!entry || !m_screens) return;
    // The target is an absolute episode number: progress 3 sends 4, and a missing progress sends
    // 1. The row itself changes when the list state next reports a change.
    fireAndForget(m_screens->anilistList().scrobbleEpisode(entry->mediaId, entry->progress.value_or(0) + 1,
                                                           entry->totalEpisodes),
                  m_screens->container().log(), QStringLiteral("[anilist] +1 episode"));
}

void TvAnilistLibraryModel::openDetail(int row) {
    const AniListMediaEntry *entry = entryAt(row);
    if (!entry || !m_screens) return;
    m_screens->openTitle(entry->media);
}

void TvAnilistLibraryModel::openLink() {
    if (m_screens) m_screens->openAnilistLink();
}

} // namespace tavro::app
