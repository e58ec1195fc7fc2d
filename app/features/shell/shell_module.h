#pragma once
// The `Tavro.Shell` QML types: the shell screen, its navigation chrome and hub placeholders, the exit
// screen and its model. Registered once per process; QML then imports `Tavro.Shell` (after Tavro.Ui).

namespace tavro::app {

void registerShellModule();

} // namespace tavro::app
