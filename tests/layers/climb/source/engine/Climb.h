#pragma once

#include "../seed/Base.h"
#include "../generator/Search.h"
