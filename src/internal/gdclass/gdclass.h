// Class descriptions, the builder game classes fill in describe(), the declared children a game
// header may describe apart from its class, and the one registrar that turns a description into
// the engine's class database.
#pragma once

#include "internal/convert/convert.h"
#include "internal/gdclass/children.h"
#include "internal/gdclass/describe.h"
#include "internal/gdclass/description.h"
#include "internal/gdclass/instance.h"
#include "internal/gdclass/native_values.h"
#include "internal/gdclass/registrar.h"
#include "internal/gdclass/types.h"
