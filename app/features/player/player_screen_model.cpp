#include "features/player/player_screen_model.h"

#include "core/stores/settings_notifier.h"
#include "features/player/session/player_helpers.h"

namespace tavro::app {

TvVideoPlayerScreenModel::TvVideoPlayerScreenModel(TvVideoPlayerScreen route, QObject *parent)
    : QObject(parent), m_route(std::move(route)) {}

TvVideoPlayerScreenModel::~TvVideoPlayerScreenModel() { dismiss(); }

void TvVideoPlayerScreenModel::dismiss() {
    if (!m_session) return;
    m_session->setHooks({});  // a start-up still finishing outlives this page
    m_session->dispose();
}

void TvVideoPlayerScreenModel::attach(const PlayerSessionServices &services) {
    if (m_session) return;
    m_settings = services.settings;
    if (services.container) m_log = services.container->log();
    m_session = TvVideoPlayerScreenState::create(m_route, services);
    TvVideoPlayerScreenState::Hooks hooks;
    hooks.focus = [this] { Q_EMIT focusRequested(); };
    m_session->setHooks(std::move(hooks));
    m_stateWatch = m_session->state().listen([this](const auto &, const auto &) { Q_EMIT stateChanged(); });
    m_valueWatch = m_session->playerValue().listen([this](const auto &, const auto &) { Q_EMIT valueChanged(); });
    m_surfaceWatch = m_session->surface().listen([this](const auto &, const auto &) {
        if (m_pictureShown) {
            m_pictureShown = false;
            Q_EMIT pictureShownChanged();
        }
        Q_EMIT videoPlayerChanged();
    });
    if (m_settings) {
        m_settingsWatch = m_settings->states().listenSelected(
            [](const AppSettings &s) { return s.subtitlesEnabled; },
            [this](const bool &, const bool &) { Q_EMIT stateChanged(); });
    }
    m_session->start();
    Q_EMIT stateChanged();
    Q_EMIT videoPlayerChanged();
}

QString TvVideoPlayerScreenModel::subtitle() const {
    if (m_session) {
        if (const auto episode = m_session->currentEpisode()) {
            const QString name = episode->name.trimmed();
            const QString numbers = QStringLiteral("S%1E%2").arg(episode->seasonNumber).arg(episode->episodeNumber);
            if (!name.isEmpty() && name.toLower() != QStringLiteral("episode %1").arg(episode->episodeNumber))
                return numbers + QStringLiteral(": ") + name;
            return numbers;
        }
    }
    return m_route.subtitle.value_or(QString());
}

QStringList TvVideoPlayerScreenModel::servers() const {
    QStringList labels;
    if (m_session) {
        const ui::AppLocalizations texts = m_session->texts();
        for (const PlaybackSource &source : m_session->sources()) labels.append(sourceDisplayLabel(texts, source));
    } else if (m_route.sources) {
        for (const PlaybackSource &source : *m_route.sources) labels.append(source.label);
    }
    return labels;
}

int TvVideoPlayerScreenModel::currentServer() const { return m_session ? m_session->current().currentSourceIndex : 0; }
bool TvVideoPlayerScreenModel::loading() const { return !m_session || m_session->current().isLoading; }
QString TvVideoPlayerScreenModel::errorMessage() const {
    return m_session ? m_session->current().errorMessage.value_or(QString()) : QString();
}
QString TvVideoPlayerScreenModel::toast() const {
    return m_session ? m_session->current().toastMessage.value_or(QString()) : QString();
}
QObject *TvVideoPlayerScreenModel::videoPlayer() const {
    return m_session ? m_session->surface().value().get() : nullptr;
}
bool TvVideoPlayerScreenModel::playing() const { return m_session && m_session->playerValue().value().isPlaying; }
qint64 TvVideoPlayerScreenModel::positionMs() const { return m_session ? m_session->playerValue().value().positionMs : 0; }
qint64 TvVideoPlayerScreenModel::durationMs() const { return m_session ? m_session->playerValue().value().durationMs : 0; }
QString TvVideoPlayerScreenModel::positionText() const { return formatDuration(positionMs()); }
QString TvVideoPlayerScreenModel::durationText() const { return formatDuration(durationMs()); }
QString TvVideoPlayerScreenModel::caption() const { return m_session ? m_session->playerValue().value().caption : QString(); }
bool TvVideoPlayerScreenModel::captionsEnabled() const { return !m_settings || m_settings->state().subtitlesEnabled; }

void TvVideoPlayerScreenModel::noteFirstFrame() {
    if (!m_session || m_pictureShown) return;
    m_pictureShown = true;
    const PlayerSessionState &state = m_session->current();
    const QList<PlaybackSource> &sources = m_session->sources();
    const int index = state.currentSourceIndex;
    m_log.debug(QStringLiteral("[PLAYER] first frame source=%1 position=%2")
                    .arg(index >= 0 && index < sources.size() ? sources[index].id : QStringLiteral("none"))
                    .arg(positionMs()));
    Q_EMIT pictureShownChanged();
}

void TvVideoPlayerScreenModel::retry() {
    if (m_session) m_session->retryPlayback();
}

void TvVideoPlayerScreenModel::togglePlayPause() {
    if (!m_session || !m_session->controller()) return;
    // Pausing from the remote keeps the place for next time.
    if (m_session->controller()->current().isPlaying) m_session->savePlaybackProgress();
    m_session->togglePlayPause();
}

bool TvVideoPlayerScreenModel::handleKey(int qtKey, int modifiers, bool press, bool autoRepeat) {
    const auto stroke = m_keys.map(qtKey, Qt::KeyboardModifiers(modifiers), press, autoRepeat);
    if (!stroke) return true;
    if (isBackKey(stroke->key)) return false;  // the page stack closes the player
    if (!m_session) return isActivationKey(stroke->key) || isArrowKey(stroke->key);
    if (isActivationKey(stroke->key)) {
        if (stroke->phase != KeyPhase::Down) return true;
        if (m_session->current().errorMessage) retry();
        else togglePlayPause();
        return true;
    }
    if (stroke->key == LogicalKey::MediaPlayPause && stroke->phase == KeyPhase::Down) {
        togglePlayPause();
        return true;
    }
    const bool left = stroke->key == LogicalKey::ArrowLeft;
    if ((left || stroke->key == LogicalKey::ArrowRight) && stroke->phase != KeyPhase::Up) {
        if (m_route.mediaType != QLatin1String("sports") && m_session->controller()) {
            const qint64 step = left ? -kSeekStepMs : kSeekStepMs;
            qint64 target = m_session->playerValue().value().positionMs + step;
            if (durationMs() > 0) target = std::min(target, durationMs());
            m_session->seekTo(std::max<qint64>(0, target));
        }
        return true;
    }
    return isArrowKey(stroke->key);
}

} // namespace tavro::app
