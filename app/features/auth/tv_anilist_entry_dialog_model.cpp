/*
 * Keeps an editable copy of one list entry and hands it to the shared list notifier when the user
 * saves or removes it. The constructor brings the stored values into range, and the steppers then
 * change the copy one step at a time without touching the list. Saving and removal run as
 * coroutines that set m_saving first, which locks the controls, and close the page when the
 * request returns or throws a standard exception.
 */
#include "features/auth/tv_anilist_entry_dialog_model.h"

#include "core/async.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavro::app {

int AnilistEntrySteps::maximumProgress(std::optional<int> totalEpisodes) {
    // A total of 0 or below is treated like a missing one, so progress can still be raised.
    return totalEpisodes && *totalEpisodes >= 1 ? *totalEpisodes : kUnknownTotalMaximum;
}

double AnilistEntrySteps::stepScore(double score, double change) {
    // std::round rounds halves away from zero.
    return std::clamp(std::round((score + change) * 2) / 2, 0.0, 10.0);
}

QString AnilistEntrySteps::scoreText(double score) { return QString::number(score, 'f', 1); }

QString AnilistEntrySteps::progressText(int progress, std::optional<int> totalEpisodes) {
    if (totalEpisodes && *totalEpisodes >= 1)
        return QString::number(progress) + QStringLiteral(" / ") + QString::number(*totalEpisodes);
    return QString::number(progress);
}

// The initializers depend on the declaration order of the members: m_existing and
// m_maximumProgress must be ready before the status, progress and score are derived from them. A
// stored progress of 15 with a total of 12 starts at 12, and that clamped value is what a save
// sends.
TvAnilistEntryDialogModel::TvAnilistEntryDialogModel(AppContainer &container, AnilistListNotifier &list,
                                                     const ui::LocalizationState &l10n, MediaItem media,
                                                     std::optional<int> totalEpisodes,
                                                     std::optional<AniListMediaEntry> existing, QObject *parent)
    : AccountPageModel(container.navigator(), parent),
      m_container(container),
      m_list(list),
      m_l10n(l10n),
      m_media(std::move(media)),
      m_totalEpisodes(totalEpisodes),
      m_existing(std::move(existing)),
      m_maximumProgress(AnilistEntrySteps::maximumProgress(totalEpisodes)),
      m_status(m_existing && m_existing->status ? *m_existing->status : AniListListStatus::current),
      m_progress(std::clamp(m_existing ? m_existing->progress.value_or(0) : 0, 0, m_maximumProgress)),
      m_score(std::clamp(m_existing ? m_existing->score.value_or(0.0) : 0.0, 0.0, 10.0)) {
    connect(&l10n, &ui::LocalizationState::changed, this, &TvAnilistEntryDialogModel::labelsChanged);
}

TvAnilistEntryDialogModel::~TvAnilistEntryDialogModel() = default;

QStringList TvAnilistEntryDialogModel::statusLabels() const {
    QStringList labels;
    for (AniListListStatus status : kAniListListStatuses)
        labels.append(anilistStatusLabel(status, m_l10n.localeName()));
    return labels;
}

int TvAnilistEntryDialogModel::statusIndex() const {
    // The index counts positions in kAniListListStatuses, the same order that statusLabels() and
    // selectStatus() use, so the three must keep sharing that array.
    return int(std::find(kAniListListStatuses.begin(), kAniListListStatuses.end(), m_status) -
               kAniListListStatuses.begin());
}

void TvAnilistEntryDialogModel::selectStatus(int index) {
    if (m_saving || closed() || index < 0 || index >= int(kAniListListStatuses.size())) return;
    m_status = kAniListListStatuses[size_t(index)];
    Q_EMIT changed();
}

void TvAnilistEntryDialogModel::stepProgress(int delta) {
    if (closed() || delta == 0) return;
    // The can...() checks also cover m_saving, which is why it isn't tested separately here.
    if (delta < 0 ? !canLowerProgress() : !canRaiseProgress()) return;
    // Only the sign of delta counts: a delta of 5 still adds one episode.
    m_progress = std::clamp(m_progress + (delta < 0 ? -1 : 1), 0, m_maximumProgress);
    Q_EMIT changed();
}

void TvAnilistEntryDialogModel::stepScore(int direction) {
    if (closed() || direction == 0) return;
    if (direction < 0 ? !canLowerScore() : !canRaiseScore()) return;
    m_score = AnilistEntrySteps::stepScore(m_score, direction < 0 ? -0.5 : 0.5);
    Q_EMIT changed();
}

void TvAnilistEntryDialogModel::save() {
    if (m_saving || closed()) return;
    fireAndForget(saveEntry(), m_container.log(), QStringLiteral("[anilist] entry save"));
}

void TvAnilistEntryDialogModel::remove() {
    // Without an existing entry there is nothing to remove, which matches canRemove().
    if (m_saving || closed() || !m_existing) return;
    fireAndForget(removeEntry(), m_container.log(), QStringLiteral("[anilist] entry removal"));
}

void TvAnilistEntryDialogModel::dismiss() {
    if (m_saving) return;
    closePage();
}

QCoro::Task<> TvAnilistEntryDialogModel::saveEntry() {
    // Taken before the wait so that the code after it can tell whether the page is still open
    // before it uses any member.
    const Guard open = guard();
    // This is not set back on the way out, because a page that is still open goes on to
    // closePage().
    m_saving = true;
    Q_EMIT changed();
    // The values are copied into the coroutine's own frame, so the request doesn't depend on this
    // model's members if the page goes away during the wait.
    AnilistListNotifier &list = m_list;
    const MediaItem media = m_media;
    const int progress = m_progress;
    const AniListListStatus status = m_status;
    const double score = m_score;
    try {
        // The score is always sent, 0 included.
        (void)co_await list.updateEntry(media, media.id, progress, status, score);
    } catch (const std::exception &error) {
        // The logger is reached through a member, hence the check of the guard first.
        if (open) m_container.log().debug(QStringLiteral("[anilist] entry save failed: ") + QString::fromUtf8(error.what()));
    }
    if (!open) co_return;
    // Calls closePage() directly, since dismiss() refuses while m_saving is set.
    closePage();
}

QCoro::Task<> TvAnilistEntryDialogModel::removeEntry() {
    const Guard open = guard();
    m_saving = true;
    Q_EMIT changed();
    AnilistListNotifier &list = m_list;
    // Only the id is needed here, and it is copied for the same reason as the values in
    // saveEntry().
    const qint64 mediaId = m_media.id;
    try {
        (void)co_await list.removeEntry(mediaId);
    } catch (const std::exception &error) {
        if (open) m_container.log().debug(QStringLiteral("[anilist] entry removal failed: ") + QString::fromUtf8(error.what()));
    }
    if (!open) co_return;
    closePage();
}

} // namespace tavro::app
