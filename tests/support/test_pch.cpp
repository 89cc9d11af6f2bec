// The translation unit that compiles the test suites' precompiled header (cmake/TestBuilds.cmake).
