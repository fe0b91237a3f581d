/*
 * Keeps a replaced chip key both in memory and, enciphered, in the profile.
 */
#include "app/chip/ChipKeyStore.h"

#include "core/BuiltinKeys.h"
#include "core/Des.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "framework/Profile.h"

bool StoreChipKey(std::span<fw::Text> table, int entry, const fw::Text& keyHex) {
    // An entry outside the table changes nothing and reports success.
    if (entry < 0 || entry >= static_cast<int>(table.size())) return true;
    table[entry] = keyHex;
    // The table already holds the key, so this result only says whether the profile took it.
    return fw::WriteProfileString(u"Settings", fw::Format(u"Key%d", entry),
                                  DesCryptHex(kDesEncrypt, keyHex, g_strProfileKeyCipherKey));
}

fw::Text ProfileKeyWriteFailure() {
    return fw::Format(TranslateText(u"密钥没有写入配置文件%s：程序下次启动时读到的仍是旧密钥。"),
                      fw::GetProfilePath().c_str());
}
