#include "ProbeUnits.h"

namespace {
const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
}

const MessageSetRegistrar& BaseUnitBaseRegistrar() {
    return s_baseMessages;
}
