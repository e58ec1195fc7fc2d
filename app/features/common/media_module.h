#pragma once
// The `Tavro.Media` QML module: the shared pieces that show titles on every screen — TvNetworkImage (the
// one image path), TvMovieCard, TvTop10Card, TvMovieRow, MediaRowErrorState, TvRetryButton, TvSpinner,
// MediaIcon — and the `Media` singleton (image sources, format words). QML imports it after Tavro.Ui.

#include "features/common/image/image_loader.h"

class QQmlEngine;

namespace tavro::app {

// Registers the types (once per process) and installs the image provider of `loader` on `engine`;
// `loader` must outlive the engine.
void registerMediaModule(QQmlEngine &engine, ImageLoader &loader);

} // namespace tavro::app
