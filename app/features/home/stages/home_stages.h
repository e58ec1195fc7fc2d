#pragma once
// The stage of each themed preset.

#include "features/home/stages/home_stage.h"

namespace tavro::app {

// The view model of the preset's stage, or null for the classic preset (which has no stage).
HomeStageModel *createHomeStage(ui::AppThemePreset preset, HomeStageServices services, HomeStageActions actions,
                                QObject *parent);

} // namespace tavro::app
