#pragma once
// The application's own reader of extended M3U playlists, used when the engine is absent or its parser
// fails. One pass over the lines in time linear in the text; it never fails on content (what it cannot
// read it skips). The playlist's size is bounded by the HTTP client's body limit before it gets here.

#include "core/models/iptv_channel.h"

#include <QList>
#include <QString>

namespace tavro::app {

QList<IptvChannel> parseM3uPlaylist(const QString &text);

} // namespace tavro::app
