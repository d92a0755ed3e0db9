// The variant package in one include: type numbers, the dynamic value and reading it as a type.
#pragma once

#include "variant/any.h"
#include "variant/as.h"
#include "variant/type.h"
