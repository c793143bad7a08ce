/*
 * Decrypts files of hex text with AES and a 16-byte key. SetKey expands the key into forward and
 * reversed round keys. DecryptBlock runs the table-driven equivalent inverse cipher on one 16-byte
 * block. DecryptFile reads the input line by line, turns each group of up to 32 uppercase hex
 * digits into a block and writes the block's text up to its first zero byte. The tables are
 * computed at compile time from GF(2^8) arithmetic and spot-checked. Both decryption methods
 * refuse to run until SetKey has succeeded.
 */
#include "cipher/Cipher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/FileOpen.h"
#include "messages/MessageSetRegistrar.h"

namespace {

// Keeps set 0 registered while this module's statics live, so g_msg exists for every code reported
// below.
const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

constexpr char OPERATION_NAME[] = "Decryption";
// A block is written as two hex digits per byte, so one piece of input holds 2 * BLOCK_SIZE
// characters.
constexpr size_t PIECE_DIGITS = 2 * Cipher::BLOCK_SIZE;

// FIPS-197 tables, computed by the compiler into constant data: the S-box (for the key expansion),
// the inverse S-box and the four tables of the equivalent inverse cipher's rounds.
struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    // decryption[t][x] is the InvMixColumns column of inverseSbox[x] rotated right by 8 * t bits,
    // so one lookup per state byte does InvSubBytes and InvMixColumns together.
    uint32_t decryption[4][256];
};

// Multiplies by x in GF(2^8): shift left, and when the top bit was set reduce with 0x1b; e.g. 0x80
// gives 0x00 ^ 0x1b = 0x1b.
constexpr uint8_t Xtime(uint8_t value) {
    return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) != 0 ? 0x1b : 0x00));
}

// Shift-and-add: for each set bit of b, the matching multiple of a is XORed in; e.g. 0x03 * 0x03 =
// 0x03 ^ 0x06 = 0x05.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = Xtime(a)) {
        if ((b & 1) != 0) {
            product ^= a;
        }
    }
    return product;
}

constexpr uint8_t Inverse(uint8_t value) {
    // value^254 is the multiplicative inverse in GF(2^8); 0 stays 0.
    uint8_t result = 1;
    uint8_t base = value;
    // Square-and-multiply over the bits of 254, so base runs through value^2, value^4, ... and
    // only the set bits enter the result.
    for (int exponent = 254; exponent != 0; exponent >>= 1, base = Multiply(base, base)) {
        if ((exponent & 1) != 0) {
            result = Multiply(result, base);
        }
    }
    return result;
}

// Callers pass counts 1 to 4, so neither shift reaches 8.
constexpr uint8_t RotateLeft(uint8_t value, int count) {
    return static_cast<uint8_t>((value << count) | (value >> (8 - count)));
}

// A zero count is handled apart because shifting a 32-bit word by 32 is undefined; MakeTables
// passes 0 for t = 0.
constexpr uint32_t RotateRight(uint32_t word, int count) {
    return count == 0 ? word : (word >> count) | (word << (32 - count));
}

constexpr AesTables MakeTables() {
    AesTables tables{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inverse = Inverse(static_cast<uint8_t>(x));
        // The affine step: the inverse XOR four left rotations of itself, then XOR 0x63.
        const uint8_t substituted =
            static_cast<uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                 RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
        tables.sbox[x] = substituted;
        // sbox is a permutation, so by the end of this loop every inverseSbox entry is filled; the
        // second loop reads them.
        tables.inverseSbox[substituted] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = tables.inverseSbox[x];
        // Coefficients 0x0e, 0x09, 0x0d, 0x0b from the top byte down; the four tables differ only
        // by rotation.
        const uint32_t word = static_cast<uint32_t>(Multiply(s, 0x0e)) << 24 |
                              static_cast<uint32_t>(Multiply(s, 0x09)) << 16 |
                              static_cast<uint32_t>(Multiply(s, 0x0d)) << 8 | Multiply(s, 0x0b);
        for (int t = 0; t < 4; ++t) {
            tables.decryption[t][x] = RotateRight(word, 8 * t);
        }
    }
    return tables;
}

// constexpr makes the compiler run MakeTables, so the static_asserts below check the tables before
// the program can be built.
constexpr AesTables TABLES = MakeTables();
constexpr uint8_t ROUND_CONSTANTS[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

static_assert(TABLES.sbox[0x00] == 0x63 && TABLES.sbox[0x53] == 0xed, "S-box differs from FIPS-197");
static_assert(TABLES.inverseSbox[0x00] == 0x52 && TABLES.inverseSbox[0xff] == 0x7d,
              "inverse S-box differs from FIPS-197");

// Index 0 is the most significant byte; e.g. Byte(0x11223344, 1) is 0x22.
uint8_t Byte(uint32_t word, int index) {
    return static_cast<uint8_t>(word >> (24 - 8 * index));
}

uint32_t SubWord(uint32_t word) {
    return static_cast<uint32_t>(TABLES.sbox[Byte(word, 0)]) << 24 |
           static_cast<uint32_t>(TABLES.sbox[Byte(word, 1)]) << 16 |
           static_cast<uint32_t>(TABLES.sbox[Byte(word, 2)]) << 8 | TABLES.sbox[Byte(word, 3)];
}

// InvMixColumns of one key word: the round tables undo the S-box that the lookup through sbox adds.
uint32_t InvMixColumn(uint32_t word) {
    uint32_t mixed = 0;
    for (int row = 0; row < 4; ++row) {
        // The tables were built from inverseSbox, so indexing with sbox[b] cancels it:
        // inverseSbox[sbox[b]] is b, giving the InvMixColumns of b itself.
        mixed ^= TABLES.decryption[row][TABLES.sbox[Byte(word, row)]];
    }
    return mixed;
}

// Big-endian: the bytes 0x01 0x02 0x03 0x04 give 0x01020304; StoreWord writes them back in the
// same order.
uint32_t LoadWord(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void StoreWord(uint32_t word, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = Byte(word, i);
    }
}

// Only 0-9 and uppercase A-F count; lowercase letters and every other character give -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte of the pair at `at`: digits accumulate until a non-digit or the end of the piece.
uint8_t PairValue(const char* piece, size_t length, size_t at) {
    unsigned value = 0;
    // At most two digits are taken, and a pair past the piece's end gives 0; e.g. "4A" gives 0x4A,
    // "4G" gives 0x04, and a piece of just "4" gives 0x04.
    for (size_t position = at; position < at + 2 && position < length; ++position) {
        const int digit = HexDigit(piece[position]);
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return static_cast<uint8_t>(value);
}

// Reads up to 32 characters, stopping after a line feed, as a text-mode stream gives them (a
// carriage return before a line feed is dropped). Returns the number of characters read.
size_t ReadPiece(FILE* input, char* piece) {
    size_t length = 0;
    // A line of 40 digits comes out as a piece of 32 characters and then one of 9 (8 digits and
    // the line feed); piece must hold PIECE_DIGITS + 1 characters for the terminating zero.
    while (length < PIECE_DIGITS) {
        int c = std::getc(input);
        if (c == EOF) {
            break;
        }
        if (c == '\r') {
            const int next = std::getc(input);
            if (next == '\n') {
                c = next;
            } else if (next != EOF) {
                // A carriage return not followed by a line feed is kept, and the character after
                // it is pushed back for the next read.
                std::ungetc(next, input);
            }
        }
        piece[length++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    piece[length] = '\0';
    return length;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

FileHandle Open(const char* name, const char* mode, int& failure) {
    // errno is cleared so that a failed open which sets no errno reports -1 instead of an older
    // value; failure is 0 on success.
    errno = 0;
    FileHandle file(FileOpen(name, mode));
    failure = file ? 0 : (errno != 0 ? errno : -1);
    return file;
}

}  // namespace

Cipher::Cipher() : m_keyed(false), m_encryptionKeys{}, m_decryptionKeys{} {}

Cipher::~Cipher() = default;

int Cipher::SetKey(const char* key, size_t length) {
    // A null or short key changes nothing: any earlier key stays in force. Only the first 16 bytes
    // are read, however long the key is.
    if (key == nullptr || length < KEY_SIZE) {
        g_msg->Error(MSG_EMPTY_KEY);
        return -1;
    }
    uint32_t words[4 * (ROUNDS + 1)];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
    for (int i = 0; i < 4; ++i) {
        words[i] = LoadWord(bytes + 4 * i);
    }
    // Each word is the one four places back XOR the previous word; every fourth word first has its
    // bytes rotated left by one (RotateRight by 24), substituted and XORed with the round constant
    // in its top byte.
    for (int i = 4; i < 4 * (ROUNDS + 1); ++i) {
        uint32_t temp = words[i - 1];
        if (i % 4 == 0) {
            temp = SubWord(RotateRight(temp, 24)) ^ static_cast<uint32_t>(ROUND_CONSTANTS[i / 4 - 1]) << 24;
        }
        words[i] = words[i - 4] ^ temp;
    }
    for (int round = 0; round <= ROUNDS; ++round) {
        for (int column = 0; column < 4; ++column) {
            const uint32_t word = words[4 * round + column];
            m_encryptionKeys[round][column] = word;
            // The equivalent inverse cipher runs the schedule backwards, its middle keys mixed.
            const bool middle = round > 0 && round < ROUNDS;
            m_decryptionKeys[ROUNDS - round][column] = middle ? InvMixColumn(word) : word;
        }
    }
    // Set only once both schedules are complete.
    m_keyed = true;
    return 0;
}

int Cipher::DecryptBlock(const uint8_t* input, uint8_t* output) const {
    if (!m_keyed) {
        g_msg->Error(MSG_KEY_NOT_INITIALIZED);
        return -50;
    }
    const auto& td = TABLES.decryption;
    uint32_t s[4];
    for (int column = 0; column < 4; ++column) {
        // The first AddRoundKey uses decryption key 0, which is the last key of the forward
        // schedule.
        s[column] = LoadWord(input + 4 * column) ^ m_decryptionKeys[0][column];
    }
    for (int round = 1; round < ROUNDS; ++round) {
        uint32_t t[4];
        for (int column = 0; column < 4; ++column) {
            // InvShiftRows: row r of column c comes from column c - r.
            t[column] = td[0][Byte(s[column], 0)] ^ td[1][Byte(s[(column + 3) % 4], 1)] ^
                        td[2][Byte(s[(column + 2) % 4], 2)] ^ td[3][Byte(s[(column + 1) % 4], 3)] ^
                        m_decryptionKeys[round][column];
        }
        std::memcpy(s, t, sizeof s);
    }
    // Last round: InvShiftRows and InvSubBytes through inverseSbox with no mixing, then the
    // original cipher key.
    for (int column = 0; column < 4; ++column) {
        const uint32_t word = static_cast<uint32_t>(TABLES.inverseSbox[Byte(s[column], 0)]) << 24 |
                              static_cast<uint32_t>(TABLES.inverseSbox[Byte(s[(column + 3) % 4], 1)]) << 16 |
                              static_cast<uint32_t>(TABLES.inverseSbox[Byte(s[(column + 2) % 4], 2)]) << 8 |
                              TABLES.inverseSbox[Byte(s[(column + 1) % 4], 3)];
        StoreWord(word ^ m_decryptionKeys[ROUNDS][column], output + 4 * column);
    }
    return 0;
}

// Returns -90 without a key, -91 or -92 for a null name, -93 or -94 when the input or output
// cannot be opened, and 0 otherwise, whatever the hex text holds.
int Cipher::DecryptFile(const char* inputName, const char* outputName) const {
    if (!m_keyed) {
        g_msg->Error(MSG_KEY_NOT_INITIALIZED);
        return -90;
    }
    if (inputName == nullptr) {
        g_msg->Error(MSG_INVALID_INPUT_FILE_NAME, OPERATION_NAME);
        return -91;
    }
    if (outputName == nullptr) {
        g_msg->Error(MSG_INVALID_OUTPUT_FILE_NAME, OPERATION_NAME);
        return -92;
    }
    int inputFailure = 0;
    int outputFailure = 0;
    FileHandle input = Open(inputName, "r", inputFailure);
    FileHandle output = Open(outputName, "w", outputFailure);
    if (!input) {
        g_msg->Error(MSG_CANNOT_OPEN_FILE, inputName, inputFailure);
        return -93;
    }
    if (!output) {
        g_msg->Error(MSG_CANNOT_OPEN_FILE, outputName, outputFailure);
        return -94;
    }
    g_msg->Info(MSG_DECRYPTING_FILE, inputName);

    char piece[PIECE_DIGITS + 1];
    uint8_t block[BLOCK_SIZE];
    uint8_t plain[BLOCK_SIZE + 1];
    for (size_t length = ReadPiece(input.get(), piece); length > 0; length = ReadPiece(input.get(), piece)) {
        // The line feed is removed before decoding and written back after it, so the output keeps
        // the input's lines; an empty line yields just a line feed.
        const bool lineFeed = piece[length - 1] == '\n';
        if (lineFeed) {
            --length;
        }
        if (length > 0) {
            // A short piece leaves its missing pairs as zero bytes.
            for (size_t i = 0; i < BLOCK_SIZE; ++i) {
                block[i] = PairValue(piece, length, 2 * i);
            }
            DecryptBlock(block, plain);
            // The extra zero byte keeps strlen inside the buffer; the block's text ends at its
            // first zero byte, so zero padding is never written.
            plain[BLOCK_SIZE] = 0;
            std::fwrite(plain, 1, std::strlen(reinterpret_cast<const char*>(plain)), output.get());
        }
        if (lineFeed) {
            std::fputc('\n', output.get());
        }
    }
    // Both files are closed here, before the result is returned.
    output.reset();
    input.reset();
    return 0;
}

// Even positions load the accumulator and flip between adding and subtracting; odd positions apply
// the element and emit the low byte. E.g. {100, 5, 200, 10, 0}: 100 + 5 gives character 105, then
// 200 - 10 gives character 190. A null table gives the empty text.
std::string BuildTextFromPairs(const int32_t* table) {
    std::string text;
    if (table == nullptr) {
        return text;
    }
    uint32_t accumulator = 0;
    bool add = false;
    // The first zero element ends the text, whether it falls on an even or an odd position.
    for (size_t position = 0; table[position] != 0; ++position) {
        const uint32_t element = static_cast<uint32_t>(table[position]);
        if (position % 2 == 0) {
            accumulator = element;
            add = !add;
        } else {
            accumulator = add ? accumulator + element : accumulator - element;
            text += static_cast<char>(accumulator & 0xFFu);
        }
    }
    return text;
}
