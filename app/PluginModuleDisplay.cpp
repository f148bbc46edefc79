// Compiled into the VST3 module alone: its one display guard, made when the host loads the module,
// before the framework's message thread starts, and undone when the host unloads it.
#include "app/HeadlessHostDisplay.h"

namespace {

const HeadlessHostDisplay moduleDisplay;

}  // namespace
