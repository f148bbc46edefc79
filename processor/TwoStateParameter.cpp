/*
 * Derives the normalised reading from the switch's boolean state.
 */
#include "processor/TwoStateParameter.h"

// A raw 0.7 returns 1.
float TwoStateParameter::getValue() const { return get() ? 1.0f : 0.0f; }
