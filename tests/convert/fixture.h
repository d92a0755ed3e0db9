// A stand-in engine loaded in-process for each conversion test, with leaks and engine-side
// failures (wrong-type reads, double destroys) checked at the end.
#pragma once

#include "support/engine_session.h"

using EngineTest = support::EngineSession;
using support::AbortOf;
