# The runs are shown on the window controls the wizard passes.
list(APPEND libs velko_ui)
