#include "core/Core.h"

#include <QPainter>
