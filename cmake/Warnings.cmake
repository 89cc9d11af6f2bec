# Warnings are errors in every build: one place sets them for every target.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                    -Wunused -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion
                    -Wformat=2 -Wimplicit-fallthrough -Werror)
