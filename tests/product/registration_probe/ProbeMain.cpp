// Prints one line per observation of the catalogue's life; MessageRegistrationTest reads them.
#include <cstdio>

#include "ProbeUnits.h"

namespace {

int KeptRecords(std::initializer_list<const MessageSetRegistrar*> registrars, const MsgSet* expected) {
    int kept = 0;
    for (const MessageSetRegistrar* registrar : registrars) {
        if (registrar->Set() != nullptr) {
            kept += registrar->Set() == expected ? 1 : 100;
        }
    }
    return kept;
}

// Constructed before every registrar and destroyed after all of them (GCC's init_priority).
struct LifetimeObserver {
    LifetimeObserver() {
        printf("before static initialisation: catalogue %s\n", g_msg ? "exists" : "absent");
    }
    ~LifetimeObserver() {
        printf("after static destruction: catalogue %s\n", g_msg ? "exists" : "absent");
        fflush(stdout);
    }
};
__attribute__((init_priority(101))) LifetimeObserver s_observer;

// A registrar of a set of its own, constructed before the registrars of the units and so
// destroyed after all of them.
const MsgEntry s_probeRows[] = {{0, "probe"}};
__attribute__((init_priority(102))) MessageSetRegistrar s_firstRegistrar(MessageSetTable{5, s_probeRows, 1});

// Destroyed after every other registrar, while the first one still lives.
struct LastRegistrarObserver {
    ~LastRegistrarObserver() {
        printf("while only the first registrar lives: catalogue %s\n", g_msg ? "exists" : "absent");
    }
};
__attribute__((init_priority(103))) LastRegistrarObserver s_lastRegistrarObserver;

}  // namespace

int main() {
    const Msg* catalogue = g_msg;
    printf("at entry: catalogue %s, set 0 %s, set 10 %s\n", catalogue ? "exists" : "absent",
           catalogue && catalogue->m_sets[0] ? "filled" : "empty",
           catalogue && catalogue->m_sets[10] ? "filled" : "empty");
    printf("set 0 kept by %d registrar(s), set 10 kept by %d registrar(s)\n",
           KeptRecords({&BaseUnitBaseRegistrar(), &BothUnitBaseRegistrar()}, catalogue->m_sets[0]),
           KeptRecords({&BothUnitLibraryRegistrar(), &LibraryUnitLibraryRegistrar()}, catalogue->m_sets[10]));
    printf("set 0 rows %d, set 10 rows %d\n", catalogue->m_sets[0]->m_count, catalogue->m_sets[10]->m_count);
    {
        const MessageSetRegistrar lateRegistrar(LIBRARY_MESSAGES);
        printf("late registrar keeps %s\n", lateRegistrar.Set() ? "a record" : "nothing");
    }
    printf("after a late registrar ends: catalogue %s\n", g_msg == catalogue ? "unchanged" : "changed");
    return 0;
}
