// Reports alternately to the standard output and the standard error stream, then ends without
// a flush of its own.

#include <unistd.h>

#include "messages/MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

}  // namespace

int main() {
    g_msg->Info(MSG_LOADING_LIBRARY_FILE, "first.hvx");
    g_msg->Error(MSG_CANNOT_PARSE_LIBRARY, "second.hvx");
    g_msg->Info(MSG_DECRYPTING_FILE, "third.hvx");
    g_msg->Error(MSG_CANNOT_OPEN_FILE, "fourth.hvx", 13);
    _exit(0);
}
