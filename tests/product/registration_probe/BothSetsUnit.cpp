#include "ProbeUnits.h"

namespace {
const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);
}  // namespace

const MessageSetRegistrar& BothUnitBaseRegistrar() {
    return s_baseMessages;
}
const MessageSetRegistrar& BothUnitLibraryRegistrar() {
    return s_libraryMessages;
}
