#pragma once
// The two message sets of the product library and the codes its modules report.

#include <cstdint>

#include "messages/Msg.h"

// A static set table as a registrar hands it to the catalogue. Constant-initialised, so it is
// usable from any other static initialiser.
struct MessageSetTable {
    uint32_t setId;
    const MsgEntry* rows;
    int32_t count;
};

inline constexpr int32_t BASE_MESSAGE_COUNT = 62;
inline constexpr int32_t LIBRARY_MESSAGE_COUNT = 24;
extern const MsgEntry g_baseMessageRows[BASE_MESSAGE_COUNT];
extern const MsgEntry g_libraryMessageRows[LIBRARY_MESSAGE_COUNT];

// Set 0: kind words, file, cipher and conversion texts.
inline constexpr MessageSetTable BASE_MESSAGES{0, g_baseMessageRows, BASE_MESSAGE_COUNT};
// Set 10: reading, loading and validating the module library.
inline constexpr MessageSetTable LIBRARY_MESSAGES{10, g_libraryMessageRows, LIBRARY_MESSAGE_COUNT};

// Codes (set number * 10000 + row index) of the rows the system reports.
enum MsgCode : int32_t {
    MSG_ERROR_NUMBER_UNDEFINED = 13,
    MSG_PATH_DOESNT_EXIST = 14,
    MSG_FILE_ALREADY_EXISTS = 16,
    MSG_PATH_NOT_FOUND = 20,
    MSG_FILE_CANNOT_BE_OVERWRITTEN = 25,
    MSG_CANNOT_GET_TMP_PATH = 26,
    MSG_CANNOT_CREATE_TMP_FILE_NAME = 27,
    MSG_FILE_SHARING_VIOLATION = 28,
    MSG_KEY_NOT_INITIALIZED = 49,
    MSG_EMPTY_KEY = 50,
    MSG_INVALID_INPUT_FILE_NAME = 54,
    MSG_INVALID_OUTPUT_FILE_NAME = 55,
    MSG_CANNOT_OPEN_FILE = 56,
    MSG_DECRYPTING_FILE = 58,

    MSG_CANNOT_PARSE_LIBRARY = 100000,
    MSG_XML_PARSER_ERROR = 100001,
    MSG_EMPTY_LIBRARY = 100003,
    MSG_NO_VALID_LIBRARY_CONTENTS = 100004,
    MSG_REFERENCE_MODULE_NOT_FOUND = 100005,
    MSG_CANNOT_DECRYPT_LIBRARY = 100007,
    MSG_NO_VALID_LIBRARY_FILE = 100008,
    MSG_NO_VALID_SHM_KEY = 100009,
    MSG_NO_VALID_INSTALLATION_PATH = 100010,
    MSG_NO_VALID_LAUNCH_COMMAND = 100011,
    MSG_NO_VALID_OPEN_COMMAND = 100012,
    MSG_NO_VALID_DATA_TYPES = 100013,
    MSG_MAXIMUM_MODULE_LEVELS = 100014,
    MSG_NO_VALID_PORT_DIRECTIONS = 100015,
    MSG_NO_VALID_COSIMULATION_MODES = 100016,
    MSG_WRONG_PROPERTY_TYPE = 100017,
    MSG_CANNOT_LOAD_LIBRARY_FILE = 100018,
    MSG_WRONG_PLATFORM_TYPE = 100019,
    MSG_EXCEPTION_CATCHED = 100020,
    MSG_CANNOT_LOAD_USER_LIBRARY = 100021,
    MSG_LOADING_LIBRARY_FILE = 100023,
};
