#include "widgets/Floor.h"

#include <QLabel>
