#include "widgets/Floor.h"

#include "win/Win.h"
