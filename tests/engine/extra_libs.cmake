# The runs are shown on the window controls the wizard passes.
list(APPEND libs velko_ui)
# The game finder tests write a Lutris database of their own.
if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  list(APPEND libs SQLite::SQLite3)
endif()
