#pragma once
// The player route that the launchers push. Until the television player arrives this is a stand-in page
// (qml/TvVideoPlayerScreen.qml): the title, the episode and the servers in launch order with the one that
// plays first marked; Back closes it. The launchers only depend on these two builders, so the real player
// replaces them without touching a caller.

#include "features/player/playback/launch_plans.h"

#include <QObject>
#include <QStringList>

namespace tavro::app {

// What the stand-in page shows.
class PlayerStandInModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    // The servers in the order the player tries them; the first is the chosen one.
    Q_PROPERTY(QStringList servers READ servers CONSTANT)
    Q_PROPERTY(QString chosenServer READ chosenServer CONSTANT)

public:
    PlayerStandInModel(QString title, QString subtitle, QString mediaType, QStringList servers, QObject *parent = nullptr)
        : QObject(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_mediaType(std::move(mediaType)),
          m_servers(std::move(servers)) {}

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString mediaType() const { return m_mediaType; }
    QStringList servers() const { return m_servers; }
    QString chosenServer() const { return m_servers.isEmpty() ? QString() : m_servers.first(); }

private:
    QString m_title;
    QString m_subtitle;
    QString m_mediaType;
    QStringList m_servers;
};

// An episode or a film from a title screen (EpisodeLaunch::buildPlayer).
PageRoute playerRoute(const EpisodeLaunchParams &params);
// A live channel or event (launchPlayback's builder).
PageRoute livePlayerRoute(const QString &title, const std::optional<QString> &subtitle, const QString &mediaType,
                          const QList<PlaybackSource> &sources);

} // namespace tavro::app
