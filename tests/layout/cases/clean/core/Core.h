#pragma once

#include "core/Other.h"

#include <QString>
