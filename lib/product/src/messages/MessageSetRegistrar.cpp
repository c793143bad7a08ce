#include "messages/MessageSetRegistrar.h"

namespace {

// Number of live registrars; zero-initialised before any static constructor runs.
int32_t s_registrarCount;

}  // namespace

MessageSetRegistrar::MessageSetRegistrar(const MessageSetTable& table) {
    if (s_registrarCount++ == 0) {
        g_msg = new Msg();
    }
    m_set = Msg::registerSet(table.setId, table.rows, table.count);
}

MessageSetRegistrar::~MessageSetRegistrar() {
    if (--s_registrarCount == 0) {
        delete g_msg;
        g_msg = nullptr;
    }
    delete m_set;
}
