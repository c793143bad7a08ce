#include "ProbeUnits.h"

namespace {
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);
}

const MessageSetRegistrar& LibraryUnitLibraryRegistrar() {
    return s_libraryMessages;
}
