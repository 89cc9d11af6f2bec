// Whether the test runs under Wine rather than on Windows itself, for the few behaviours where
// the two differ (under_wine_win.cpp, under_wine_posix.cpp).
#pragma once

bool runningUnderWine();
