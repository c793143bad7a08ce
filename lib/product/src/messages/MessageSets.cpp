#include "messages/MessageSets.h"

// Rows are in index order; a row's id is what the printed line shows, not its index.

const MsgEntry g_baseMessageRows[BASE_MESSAGE_COUNT] = {
    {0, "ERROR  "},
    {1, "WARNING"},
    {2, "INFO   "},
    {3, "INTERNAL ERROR"},
    {4, "(in module '%s' at line '%d')\n"},
    {100, "*** program terminated unexpectedly - core dumped ***"},
    {101, "Memory allocation failure."},
    {102, "Assertion failure in module '%s' at line %d - Abort.\n Condition: '%s'."},
    {103, "Unexpected code reached in module '%s' at line %d.\n Program will abort."},
    {110, "*** Program terminating."},
    {111, "*** Program terminating."},
    {200, "\n\tThread Stack if full\n\tIncrease value used in Create"},
    {201,
     "\n\tStack if full (more than %ldb in use)\n\tulimit -s maximum size of stack segment (in "
     "kbytes)\n\tallows to resize stack, current limit is %ldb "},
    {300, "Error number %d undefined on %s."},
    {301, "Path doesn't exist."},
    {302, "Write permission denied.\nCannnot write the file \"%s\"."},
    {303, "The file \"%s\" already exists."},
    {304, "Too many links.\nCannot treat the file \"%s\"."},
    {305, "Not enough rooms.\nCannot treat the file \"%s\"."},
    {306, "Parent directory is in read-only mode.\nCannot treat the file \"%s\"."},
    {307, "Path \"%s\" not found."},
    {308, "The file named by \"%s\" doesn't exist. "},
    {309, "Cannot copy the file \"%s\" onto the file \"%s\". "},
    {310, "Cannot open the file \"%s\".\n%s"},
    {311, "The absolute path corresponding to \"%s\" is too long."},
    {312, "The file \"%s\" already exists and cannot be overwritten."},
    {313, "Cannot get the tmp path of the system. Error code: %d."},
    {314, "Cannot create a tmp file name. Error code: %d."},
    {315, "File sharing violation on %s."},
    {400, "DefaultWatchDog => infinite loop if no other background process"},
    {401, ""},  // not used by this system
    {402, ""},  // not used by this system
    {403, ""},  // not used by this system
    {404, ""},  // not used by this system
    {405, ""},  // not used by this system
    {406, ""},  // not used by this system
    {407, ""},  // not used by this system
    {408, ""},  // not used by this system
    {409, ""},  // not used by this system
    {410, ""},  // not used by this system
    {411, ""},  // not used by this system
    {412, ""},  // not used by this system
    {413, ""},  // not used by this system
    {414, ""},  // not used by this system
    {600, "Cannot find the display host name."},
    {601, "Cannot start the command line \"%s\".\nError code returned: %d."},
    {602, "Cannot create a fork."},
    {603, "Cannot end the process with the id: %d."},
    {604, "Cannot get a valid name of the current host."},
    {700, "Key has not been initialized."},
    {701, "Empty key. Please provide a valid key."},
    {702, "Incorrect key length. Allowed lengths are 16, 24 or 32 bytes."},
    {703, "Incorect block length. Allowed lengths are 16, 24 or 32 bytes."},
    {704, "Incorrect data size (%d). Not a multiple of a block size (%d)."},
    {705, "Not a valid input file name for %s."},
    {706, "Not a valid output file name for %s."},
    {707, "Cannot open the file %s. Error code: %d."},
    {708, "Encrypting file %s..."},
    {709, "Decrypting file %s..."},
    {800, "Error in the string conversion: %d."},
    {801, "Empty string to convert."},
    {802, "No encoding charset have been defined to convert the string."},
};

const MsgEntry g_libraryMessageRows[LIBRARY_MESSAGE_COUNT] = {
    {100, "Cannot parse the Halvoro library %s."},
    {101, "XML parser message error on line %d : %s."},
    {102, "DTD validation failed on file %s."},
    {103, "Empty library %s."},
    {104, "Cannot get a valid contents of the library %s."},
    {105, "Cannot find the reference module %ld."},
    {106, ""},  // not used by this system
    {107, "Cannot decrypt the library file %s."},
    {108, "Cannot get a valid library file."},
    {109, "Cannot get a valid SHM Key for the module %s."},
    {110, "Cannot get a valid library installation path for the module %s."},
    {111, "Cannot get a valid command to launch the tool %s (%s)."},
    {112, "Cannot get a valid command to open the tool %s (%s)."},
    {113, "Cannot get a valid list of allowed data types for the module %s."},
    {114,
     "Maximum levels (%d) in the modules hierarchy has been reached.\nPlease correct the Halvoro library to "
     "have %d levels at a maximum."},
    {115, "Cannot get a valid list of allowed port directions for the module %s."},
    {116, "Cannot get a valid list of allowed co-simulation modes for the module %s."},
    {117, "Wrong type %s for property %s."},
    {118, "Cannot load the library file %s."},
    {119, "Wrong platform type: %s."},
    {120, "Exception catched in function: %s."},
    {200, "Cannot load the user library %s."},
    {201, "Loading the default library file %s..."},
    {300, "Loading library file %s..."},
};
