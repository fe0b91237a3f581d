// A batch of key files, decided whole before the first draw and made key by key from the random source: the
// REK/IDKey files with their nonce files, then the JTAG key files. The maker asks before each key whether to go on,
// so whoever runs it can show progress and stop it between keys.
#pragma once

#include <functional>
#include <optional>

#include "core/SecurityFiles.h"
#include "core/TessarandLoader.h"
#include "framework/Text.h"

// The most keys of one kind a batch makes: a production line's run of chips, each with keys of its own.
inline constexpr int kMostKeysPerKind = 100000;

// A typed count: decimal digits only, from 1 to kMostKeysPerKind. Anything else (0, a larger number however many
// digits it has, a blank or another character) is refused whole, never read as a prefix or cut.
std::optional<int> ReadKeyCount(fw::TextView text);

struct KeyBatch {
    int rekCount = 0;  // REK/IDKey files with their nonce files; 0 makes none
    fw::Text rekFolder;
    int jtagCount = 0;
    fw::Text jtagFolder;
    bool enciphered = false;

    int Keys() const { return rekCount + jtagCount; }
};

struct KeyBatchResult {
    enum class End { Done, Cancelled, DrawFailed, WriteFailed } end = End::Done;
    int rekMade = 0;
    int jtagMade = 0;

    int Made() const { return rekMade + jtagMade; }
};

// Makes the batch, numbering each kind's files from 1. keepGoing is asked before each key's draw with the number of
// keys made so far; false stops the batch there (Cancelled). A failed draw stops before its files; a file that
// cannot be written stops after its own box (WriteFailed), a key and its nonce are written together or not at all.
KeyBatchResult MakeKeyBatch(const KeyBatch& batch, GenerateRandomFunction random, const Key16& builtinKey,
                            const std::function<bool(int made)>& keepGoing);
