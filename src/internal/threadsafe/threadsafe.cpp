// The containers are templates; this unit checks that the header stands on its own.
#include "internal/threadsafe/threadsafe.h"
