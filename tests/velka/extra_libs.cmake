# The CLI tests run the built velka executable.
target_compile_definitions(velka_tests PRIVATE VELKA_EXE="$<TARGET_FILE:velka>")
add_dependencies(velka_tests velka)
