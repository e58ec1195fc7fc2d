#pragma once
// The in-app trailer page (qml/TrailerPlayerScreen.qml): a black page with a top bar (a back arrow and the
// title), the trailer's surface in a 16:9 box, and on televisions a key hint. The surface has the keys:
// OK (Select, Enter) plays or pauses; Left and Right, pressed or held, seek 10 s back (not before 0 s)
// or ahead; Back, Escape and Browser Back close the page. Every other key, and every release, is passed on.

#include "core/app_container.h"
#include "core/input/key_map.h"
#include "features/player/trailer/trailer_surface.h"

#include <QObject>

#include <memory>

namespace tavro::app {

inline constexpr auto kTrailerRouteName = "trailer";

class TrailerPlayerScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString videoKey READ videoKey CONSTANT)
    Q_PROPERTY(QObject *surface READ surface CONSTANT)
    Q_PROPERTY(bool showKeyboardHint READ showKeyboardHint CONSTANT)

public:
    static constexpr double kSeekStepSeconds = 10;

    // `isTelevision` is asked once (the device's form factor by default).
    TrailerPlayerScreenModel(AppContainer &container, QString videoKey, QString title, TrailerSurfaceBuilder surfaces,
                             std::function<bool()> isTelevision = {});
    ~TrailerPlayerScreenModel() override;

    QString title() const { return m_title; }
    QString videoKey() const { return m_videoKey; }
    QObject *surface() const { return m_surface.get(); }
    TrailerSurface *trailerSurface() const { return m_surface.get(); }
    bool showKeyboardHint() const { return m_showKeyboardHint; }

    // A key event of the surface; answers whether it was consumed.
    Q_INVOKABLE bool handleKey(int qtKey, int modifiers, bool press, bool autoRepeat);
    // The back arrow and the back keys: asks the page stack to close the page.
    Q_INVOKABLE void back();
    void togglePlayback();
    void seekBy(double seconds);

private:
    AppContainer &m_container;
    QString m_videoKey;
    QString m_title;
    std::shared_ptr<TrailerSurface> m_surface;
    bool m_showKeyboardHint = false;
    KeyMapper m_keys;
};

// The trailer page's route for `videoKey`.
PageRoute trailerRoute(AppContainer &container, const QString &videoKey, const QString &title,
                       TrailerSurfaceBuilder surfaces, std::function<bool()> isTelevision = {});

} // namespace tavro::app
