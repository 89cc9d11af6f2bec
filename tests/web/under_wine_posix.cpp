#include "under_wine.h"

bool runningUnderWine() { return false; }
