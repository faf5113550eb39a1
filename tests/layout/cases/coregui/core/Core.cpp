#include "core/Core.h"

#include "win/Win.h"
