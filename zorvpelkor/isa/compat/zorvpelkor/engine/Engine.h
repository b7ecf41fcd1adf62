#pragma once

// Programs written against the Unicorn-based engine's header build against
// this engine when this folder comes first on their include path.
#include "zorvpelkor/isa/Engine.h"
