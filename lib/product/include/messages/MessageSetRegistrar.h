#pragma once
// A static object that every source module reporting through a message set holds for that set.
// The first registrar constructed creates the catalogue; the last one destroyed deletes it.

#include "messages/MessageSets.h"
#include "messages/Msg.h"

class MessageSetRegistrar {
public:
    explicit MessageSetRegistrar(const MessageSetTable& table);
    ~MessageSetRegistrar();
    MessageSetRegistrar(const MessageSetRegistrar&) = delete;
    MessageSetRegistrar& operator=(const MessageSetRegistrar&) = delete;

    // The record this registrar's request created: only the first registrar of a set keeps one.
    const MsgSet* Set() const { return m_set; }

private:
    MsgSet* m_set;
};
