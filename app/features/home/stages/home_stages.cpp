#include "features/home/stages/home_stages.h"

#include "features/home/stages/cinema_stage.h"
#include "features/home/stages/ambient_stage.h"
#include "features/home/stages/deck_stage.h"
#include "features/home/stages/kinetic_stage.h"

namespace tavro::app {

HomeStageModel *createHomeStage(ui::AppThemePreset preset, HomeStageServices services, HomeStageActions actions,
                                QObject *parent) {
    using P = ui::AppThemePreset;
    switch (preset) {
    case P::cinemaProgram: return new TvHomeCinemaStageModel(services, std::move(actions), parent);
    case P::broadcastDeck: return new TvHomeDeckStageModel(services, std::move(actions), parent);
    case P::ambientStage: return new TvHomeAmbientStageModel(services, std::move(actions), parent);
    case P::kineticHub: return new TvHomeKineticStageModel(services, std::move(actions), parent);
    case P::classic: return nullptr;
    }
    return nullptr;
}

} // namespace tavro::app
