# Environment of every test that runs a Windows program under Wine: a prefix of the project's
# own, made once by the wine_prefix fixture, and a quiet Wine.
set(QUORV_WINE_ENV
    "WINEPREFIX=${QUORV_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

function(quorv_add_wine_prefix_fixture)
  if(TEST wine_prefix)
    return()
  endif()
  add_test(NAME wine_prefix
           COMMAND ${CMAKE_COMMAND} -DPREFIX=${QUORV_WINEPREFIX} -P ${PROJECT_SOURCE_DIR}/cmake/MakeWinePrefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
endfunction()
