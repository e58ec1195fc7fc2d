/*
 * Drives one trailer surface from key events and builds the route that shows it. The constructor
 * settles on a surface, handleKey() turns keys into calls on that surface or on the page stack,
 * and the destructor closes it. Playback state is not kept here: toggling and seeking ask the
 * surface first.
 */
#include "features/player/trailer/trailer_screen_model.h"

#include "ui/focus/back_event_gate.h"

namespace tavro::app {

TrailerPlayerScreenModel::TrailerPlayerScreenModel(AppContainer &container, QString videoKey, QString title,
                                                   TrailerSurfaceBuilder surfaces, std::function<bool()> isTelevision)
    : m_container(container), m_videoKey(std::move(videoKey)), m_title(std::move(title)) {
    if (!surfaces) surfaces = defaultTrailerSurface();
    m_surface = surfaces(m_videoKey);
    if (!m_surface) m_surface = defaultTrailerSurface()(m_videoKey);
    m_showKeyboardHint = isTelevision ? isTelevision() : ui::DeviceFormFactor::isTelevision();
}

TrailerPlayerScreenModel::~TrailerPlayerScreenModel() {
    if (m_surface) m_surface->close();
}

bool TrailerPlayerScreenModel::handleKey(int qtKey, int modifiers, bool press, bool autoRepeat) {
    const auto stroke = m_keys.map(qtKey, Qt::KeyboardModifiers(modifiers), press, autoRepeat);
    if (!stroke || stroke->phase == KeyPhase::Up) return false;
    const LogicalKey key = stroke->key;
    if (key == LogicalKey::Select || key == LogicalKey::Enter || key == LogicalKey::NumpadEnter) {
        // Only the first press toggles; a repeat from a held key would otherwise flip between play
        // and pause. The arrows above all accept repeats, so holding one keeps seeking.
        if (stroke->phase != KeyPhase::Down) return false;
        togglePlayback();
        return true;
    }
    if (key == LogicalKey::ArrowLeft || key == LogicalKey::ArrowRight) {
        seekBy(key == LogicalKey::ArrowLeft ? -kSeekStepSeconds : kSeekStepSeconds);
        return true;
    }
    if (isBackKey(key)) {
        if (stroke->phase != KeyPhase::Down) return false;
        back();
        return true;
    }
    return false;
}

void TrailerPlayerScreenModel::back() { m_container.navigator().closePage(this); }

void TrailerPlayerScreenModel::togglePlayback() {
    // Every state but playing leads to play(), so buffering and ended do too.
    if (m_surface->state() == TrailerPlaybackState::playing) m_surface->pause();
    else m_surface->play();
}

void TrailerPlayerScreenModel::seekBy(double seconds) {
    // At 4 s, a step back gives -6 and is raised to 0. A step ahead has no upper limit here.
    m_surface->seekTo(std::max(0.0, m_surface->currentTime() + seconds));
}

PageRoute trailerRoute(AppContainer &container, const QString &videoKey, const QString &title,
                       TrailerSurfaceBuilder surfaces, std::function<bool()> isTelevision) {
    PageRoute route;
    route.name = QLatin1String(kTrailerRouteName);
    route.component = QUrl(QStringLiteral("qrc:/tavro/trailer/TrailerPlayerScreen.qml"));
    // The model, and with it the surface, is made now, before the route is pushed.
    route.viewModel = std::make_shared<TrailerPlayerScreenModel>(container, videoKey, title, std::move(surfaces),
                                                                 std::move(isTelevision));
    return route;
}

} // namespace tavro::app
