#pragma once
// Choosing one audio rendition of an HLS master playlist before the player sees it: the preferred
// languages, the renditions the playlist offers, the choice by language, and the rewrite that keeps only
// the chosen rendition (marked DEFAULT and AUTOSELECT) with the URIs made absolute, so the playlist can
// be served from the local proxy. Pure text functions.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::app {

struct HlsAudioTrack {
    int index = 0;
    QString language;
    QString name;
    bool isDefault = false;

    // What the player shows for the track in its audio choices.
    QString displayLabel() const;
    friend bool operator==(const HlsAudioTrack &, const HlsAudioTrack &) = default;
};

// The title's original language, the app's language, the device's language (normalised, empty ones and
// "en" dropped, each once), then "en".
QStringList preferredAudioLanguages(const std::optional<QString> &appLanguage,
                                    const std::optional<QString> &originalLanguage,
                                    const std::optional<QString> &deviceLanguage);

QList<HlsAudioTrack> parseHlsAudioTracks(const QString &playlist);

std::optional<int> chooseAudioLanguageIndex(const QStringList &codes, const QStringList &preferredLanguages);
std::optional<int> chooseInitialHlsAudioTrackIndex(const QList<HlsAudioTrack> &tracks,
                                                   const QStringList &preferredLanguages);

// Nothing when the playlist has fewer than two audio renditions or the languages choose none.
std::optional<QString> rewriteHlsAudio(const QString &playlist, const QStringList &preferredLanguages,
                                       const QString &playlistUri);
// Nothing when the playlist has fewer than two audio renditions or `index` is not one of them.
std::optional<QString> rewriteHlsAudioAtIndex(const QString &playlist, int index, const QString &playlistUri);

// Every URI line resolved against the playlist's URI; tags untouched.
QString absolutizeHlsUris(const QString &playlist, const QString &playlistUri);

} // namespace tavro::app
