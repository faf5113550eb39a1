#pragma once

#include "core/Core.h"
#include "widgets/Twips.h"

#include <QWidget>
