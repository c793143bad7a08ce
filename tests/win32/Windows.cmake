# On Windows the file tests run against the real kernel32 (under Wine here), so the layer's
# semantics are checked against a second implementation of the API.
carsim_add_gtest(win32_file_test SOURCES FileApiTest.cpp)
