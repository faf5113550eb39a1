#pragma once

#include "core/Core.h"
#include "widgets/Floor.h"

#include <QDialog>
