# The Windows layer is not part of the Windows build: Windows has the API itself.
