# The manager's tests are not built for Windows yet: they run their cases in forked children and
# link a recording double of the bus libraries that a Windows DLL cannot import from the test
# program. The resource checks (tests/resources) read the Windows DLL.
