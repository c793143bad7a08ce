# The bridge's tests are not built for Windows yet: they read the solver's "Sorry" boxes from the
# standard error stream, where only the Windows layer puts them, and run cases in forked children.
# The resource checks (tests/resources) read the Windows DLLs.
